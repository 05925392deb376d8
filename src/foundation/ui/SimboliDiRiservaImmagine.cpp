#include "foundation/ui/SimboliDiRiservaImmagine.hpp"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QIcon>
#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>

namespace orvanto::SimboliDiRiserva {
namespace {

// An icon of the theme, under the names themes give it, and the character
// drawn when the theme has none, so that a bare system still shows something.
struct IconaDiSistema {
    std::array<const char*, 2> nomiNelTema;
    const char* carattere;
    bool isTemplate;
};

const IconaDiSistema* iconaDiSistema(std::string_view nome) {
    static const std::pair<std::string_view, IconaDiSistema> icone[] = {
        {"changes-prevent", {{"changes-prevent", "object-locked"}, "🔒", true}},
        {"changes-allow", {{"changes-allow", "object-unlocked"}, "🔓", true}},
        {"folder", {{"folder", "inode-directory"}, "📁", false}},
    };
    for (const auto& [chiave, icona] : icone) {
        if (chiave == nome) return &icona;
    }
    return nullptr;
}

// Images keep their default resolution: text measured or drawn on an image
// of another resolution leaves Qt's shared font caches at that resolution,
// and every later menu then measures at one size and draws at another.
QImage vuota(QSize size) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// A font whose size on `image` is `pixels` pixels, whatever its resolution.
QFont carattere(double pixels, QFont::Weight peso, const QImage& image) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    const int dpi = image.logicalDpiY() > 0 ? image.logicalDpiY() : 96;
    font.setPointSizeF(pixels * 72.0 / dpi);
    font.setWeight(peso);
    return font;
}

int lato(double misura) {
    return std::max(1, static_cast<int>(std::ceil(std::max(1.0, misura))));
}

// The text in black at the origin, on an image of its measured size.
QImage disegnaTesto(const QString& text, double misura, QFont::Weight peso) {
    QImage probe = vuota(QSize(1, 1));
    const QFont font = carattere(misura, peso, probe);
    QSizeF measured = QFontMetricsF(font, &probe).size(Qt::TextSingleLine, text);
    QImage image = vuota(QSize(lato(measured.width()), lato(measured.height())));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(QRectF(QPointF(0, 0), measured), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
    return image;
}

// `source` scaled to fit a side × side square and centred in it.
QImage quadrato(const QImage& source, int side) {
    QImage image = vuota(QSize(side, side));
    QImage scaled = source.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QPainter painter(&image);
    painter.drawImage((side - scaled.width()) / 2, (side - scaled.height()) / 2, scaled);
    return image;
}

std::optional<Immagine> disegnaSistema(std::string_view nome, double misura, QFont::Weight peso) {
    const IconaDiSistema* icona = iconaDiSistema(nome);
    if (!icona) return std::nullopt;
    int side = lato(misura);
    for (const char* nomeNelTema : icona->nomiNelTema) {
        QIcon icon = QIcon::fromTheme(QString::fromUtf8(nomeNelTema));
        if (icon.isNull()) continue;
        QImage pixmap = icon.pixmap(QSize(side, side), 1.0).toImage();
        if (!pixmap.isNull()) return Immagine{quadrato(pixmap, side), icona->isTemplate, {}};
    }
    return Immagine{quadrato(disegnaTesto(QString::fromUtf8(icona->carattere), misura, peso), side), icona->isTemplate, {}};
}

} // namespace

std::optional<Immagine> immagine(std::string_view nome, const QString& accessibilityDescription, double misura,
                                 QFont::Weight peso) {
    std::optional<Voce> found = voce(nome);
    if (!found) return std::nullopt;
    std::optional<Immagine> result;
    if (found->caso == Voce::sistema) {
        result = disegnaSistema(found->testo, misura, peso);
    } else {
        QString text = QString::fromUtf8(found->testo.data(), static_cast<qsizetype>(found->testo.size()));
        result = Immagine{disegnaTesto(text, misura, peso), true, {}};
    }
    if (result) result->accessibilityDescription = accessibilityDescription;
    return result;
}

} // namespace orvanto::SimboliDiRiserva
