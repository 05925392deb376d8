#include "foundation/ui/SimboliDiSistema.hpp"

#include "platform/resources/Resources.hpp"

#include <QIcon>
#include <QPainter>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace orvanto::SimboliDiSistema {
namespace {

struct Nomi {
    std::string_view simbolo;
    std::array<const char*, 2> nelTema; // freedesktop names, best first
};

// The symbols of the windows and their names in icon themes.
constexpr Nomi nomi[] = {
    // Themes draw these otherwise (a "?" in a box, a flag, a speaker, a bare
    // check mark): our own drawing comes first.
    {"questionmark", {nullptr, nullptr}},
    {"globe", {nullptr, nullptr}},
    {"waveform", {nullptr, nullptr}},
    {"checkmark.circle.fill", {nullptr, nullptr}},
    {"xmark.circle.fill", {nullptr, nullptr}},
    {"exclamationmark.circle.fill", {nullptr, nullptr}},
    // The pairing and control windows' symbols: themes lack most of them, so
    // all are ours and look alike.
    {"arrow.left", {nullptr, nullptr}},
    {"arrow.right", {nullptr, nullptr}},
    {"bolt.fill", {nullptr, nullptr}},
    {"checkmark.shield", {nullptr, nullptr}},
    {"chevron.down", {nullptr, nullptr}},
    {"chevron.right", {nullptr, nullptr}},
    {"exclamationmark.circle", {nullptr, nullptr}},
    {"gearshape", {nullptr, nullptr}},
    {"hand.raised.fill", {nullptr, nullptr}},
    {"keyboard", {nullptr, nullptr}},
    {"lock", {nullptr, nullptr}},
    {"xmark", {nullptr, nullptr}},
    // The device symbols of the screen windows: one family of drawings.
    {"display", {nullptr, nullptr}},
    {"iphone", {nullptr, nullptr}},
    {"ipad.landscape", {nullptr, nullptr}},
    {"laptopcomputer", {nullptr, nullptr}},
    {"desktopcomputer", {nullptr, nullptr}},
    {"macmini", {nullptr, nullptr}},
    {"macstudio", {nullptr, nullptr}},
    {"macpro.gen3", {nullptr, nullptr}},
    {"arrow.clockwise", {"view-refresh-symbolic", nullptr}},
    {"arrow.down", {"folder-download-symbolic", "go-down-symbolic"}},
    {"checkmark", {"object-select-symbolic", nullptr}},
    {"exclamationmark.triangle.fill", {"dialog-warning-symbolic", nullptr}},
    {"info.circle", {"help-about-symbolic", nullptr}},
    {"lock.fill", {"changes-prevent-symbolic", "system-lock-screen-symbolic"}},
    {"lock.open", {"changes-allow-symbolic", nullptr}},
};

const Nomi* cerca(std::string_view simbolo) {
    for (const Nomi& voce : nomi)
        if (voce.simbolo == simbolo) return &voce;
    return nullptr;
}

// Without a desktop that names one, Qt looks only in "hicolor", which has no
// symbolic icons: Adwaita comes next, and the XDG icon folders are searched.
void preparaTema() {
    static const bool fatto = [] {
        if (QIcon::fallbackThemeName().isEmpty() || QIcon::fallbackThemeName() == QLatin1String("hicolor"))
            QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
        QStringList cartelle = QIcon::themeSearchPaths();
        const char* dati = std::getenv("XDG_DATA_DIRS");
        const QString elenco = dati && *dati ? QString::fromLocal8Bit(dati) : QStringLiteral("/usr/local/share:/usr/share");
        for (const QString& cartella : elenco.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
            const QString icone = cartella + QStringLiteral("/icons");
            if (!cartelle.contains(icone)) cartelle.append(icone);
        }
        QIcon::setThemeSearchPaths(cartelle);
        return true;
    }();
    (void)fatto;
}

std::optional<QImage> disegna(const QIcon& icona, int lato) {
    if (icona.isNull()) return std::nullopt;
    const QImage disegno = icona.pixmap(QSize(lato, lato), 1.0).toImage();
    if (disegno.isNull()) return std::nullopt;
    QImage quadrato(QSize(lato, lato), QImage::Format_ARGB32_Premultiplied);
    quadrato.fill(Qt::transparent);
    QPainter painter(&quadrato);
    painter.drawImage((lato - disegno.width()) / 2, (lato - disegno.height()) / 2, disegno);
    return quadrato;
}

} // namespace

std::optional<QImage> immagine(std::string_view nome, int lato) {
    const Nomi* voce = cerca(nome);
    if (!voce || lato <= 0) return std::nullopt;
    preparaTema();
    for (const char* nelTema : voce->nelTema) {
        if (!nelTema || !QIcon::hasThemeIcon(QString::fromLatin1(nelTema))) continue;
        if (auto disegno = disegna(QIcon::fromTheme(QString::fromLatin1(nelTema)), lato)) return disegno;
    }
    const std::filesystem::path nostro = Resources::root() / "icons" / "symbols" / (std::string(nome) + ".svg");
    std::error_code errore;
    if (!std::filesystem::is_regular_file(nostro, errore)) return std::nullopt;
    return disegna(QIcon(QString::fromStdString(nostro.string())), lato);
}

} // namespace orvanto::SimboliDiSistema
