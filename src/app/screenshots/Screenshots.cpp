// Draws every window of the application to PNG files, in the light and the
// dark palette, so that anyone can review the look without a desktop.
//
//   orvanto-screenshots <output folder>

#include "app/screenshots/Riprese.hpp"

#include <QApplication>
#include <QDir>
#include <QStyleFactory>

#include <cstdio>
#include <cstdlib>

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
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    const QDir cartella(QString::fromLocal8Bit(argv[1]));
    if (!cartella.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "%s: cannot make the folder\n", argv[1]);
        return 1;
    }
    bool riuscito = true;
    for (const auto& ripresa : orvanto::riprese())
        for (bool scuro : {false, true})
            riuscito = salva(ripresa, scuro, cartella) && riuscito;
    return riuscito ? 0 : 1;
}
