// Draws every window of the application to PNG files, in the light and the
// dark palette, so that anyone can review the look without a desktop.
//
//   orvanto-screenshots [--punti <size>] <output folder>
//
// --punti draws them with the desktop's font at that size in points. With
// QT_QPA_PLATFORM=xcb they are drawn on the X server of DISPLAY.

#include "app/screenshots/Riprese.hpp"

#include <QApplication>
#include <QDir>
#include <QStyleFactory>
#include <QTemporaryFile>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool salva(const orvanto::Ripresa& ripresa, bool scuro, const QDir& cartella) {
    auto foto = orvanto::scatta(ripresa, scuro);
    if (!foto) {
        std::fprintf(stderr, "%s: nothing to draw\n", ripresa.nome);
        return false;
    }
    const QString file =
        cartella.filePath(QStringLiteral("%1-%2.png")
                              .arg(QString::fromUtf8(ripresa.nome))
                              .arg(scuro ? QStringLiteral("dark") : QStringLiteral("light")));
    const bool scritta = foto->immagine.save(file);
    if (scritta)
        std::printf("%s\n", qPrintable(file));
    else
        std::fprintf(stderr, "%s: cannot write\n", qPrintable(file));
    foto->scena.soggetto->close();
    return scritta;
}

} // namespace

int main(int argc, char** argv) {
    double punti = 0;
    if (argc == 4 && std::strcmp(argv[1], "--punti") == 0) punti = std::atof(argv[2]);
    if (argc != 2 && punti <= 0) {
        std::fprintf(stderr, "usage: %s [--punti <size>] <output folder>\n", argv[0]);
        return 2;
    }
    const char* uscita = argv[argc - 1];
    // On an X server when asked (windows then shown as its window manager
    // frames them), else offscreen on the small laptop's screen.
    QTemporaryFile schermo;
    const char* piattaforma = std::getenv("QT_QPA_PLATFORM");
    if (!piattaforma || std::strcmp(piattaforma, "xcb") != 0)
        ::setenv("QT_QPA_PLATFORM", qPrintable(orvanto::piattaformaRiprese(schermo)), 1);
    QApplication application(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    if (punti > 0) orvanto::caratteriDelDesktop(punti);
    const QDir cartella(QString::fromLocal8Bit(uscita));
    if (!cartella.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "%s: cannot make the folder\n", uscita);
        return 1;
    }
    bool riuscito = true;
    for (const auto& ripresa : orvanto::riprese())
        for (bool scuro : {false, true})
            riuscito = salva(ripresa, scuro, cartella) && riuscito;
    return riuscito ? 0 : 1;
}
