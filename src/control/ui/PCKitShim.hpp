#pragma once
// Stand-in for the shared kit until it lands; removed at the merge.
#include "foundation/L10n.hpp"
#include "foundation/ui/Caratteri.hpp"
#include "foundation/ui/Colori.hpp"
#include "foundation/ui/Tinta.hpp"

#include <QFontDatabase>
#include <QLabel>
#include <QPainter>
#include <QWidget>

namespace orvanto {

enum class PCLogTone { normal, warning, bad };

inline QColor coloreDelTono(PCLogTone tono, const QPalette& palette) {
    const bool buio = Colori::scuro(palette);
    switch (tono) {
    case PCLogTone::warning:
        return buio ? QColor::fromRgbF(1.0f, 0.83f, 0.15f) : QColor::fromRgbF(0.7f, 0.37f, 0.0f);
    case PCLogTone::bad:
        return buio ? QColor::fromRgbF(1.0f, 0.41f, 0.38f) : QColor::fromRgbF(0.84f, 0.0f, 0.08f);
    default:
        return Colori::colore(Colori::etichetta, palette);
    }
}

namespace PCColor {
inline QColor capFill(const QPalette& p) { return Colori::scuro(p) ? QColor(255, 255, 255, 28) : QColor(0, 0, 0, 13); }
} // namespace PCColor

namespace PCFont {
inline QFont log() {
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPixelSize(11);
    return f;
}
inline QFont digit() {
    QFont f = Caratteri::sistema(40, QFont::DemiBold);
    return f;
}
inline QFont sectionHeader() { return Caratteri::sistema(11, QFont::DemiBold); }
inline QFont hint() { return Caratteri::sistema(11); }
inline QFont button() { return Caratteri::sistema(12); }
inline QFont body() { return Caratteri::sistema(13); }
inline QFont detail() { return Caratteri::sistema(11.5); }
inline QFont bandTitle() { return Caratteri::sistema(12.5, QFont::DemiBold); }
inline QFont pill() { return Caratteri::sistema(10.5, QFont::Medium); }
} // namespace PCFont

inline std::string testoPC(std::string_view chiave) { return L10n::text(chiave); }

inline QLabel* makeLabel(const QString& testo, const QFont& font, Colori::Ruolo colore) {
    auto* l = new QLabel(testo);
    l->setTextFormat(Qt::PlainText);
    l->setFont(font);
    Tinta::testo(l, colore);
    return l;
}

class PCCardView : public QWidget {
  public:
    explicit PCCardView(qreal raggio = 9, QWidget* parent = nullptr) : QWidget(parent), raggio_(raggio) {}

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(Colori::colore(Colori::separatore, palette()), 0.5));
        p.setBrush(palette().color(QPalette::Base));
        p.drawRoundedRect(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25), raggio_, raggio_);
    }
    qreal raggio_;
};

class PCPillView : public QLabel {
  public:
    enum class Kind { allowed, denied, neutral };
    PCPillView(const QString& testo, Kind kind) : QLabel(testo), kind_(kind) { setTextFormat(Qt::PlainText); setFont(PCFont::pill()); setContentsMargins(8, 3, 8, 3); }
    Kind kind() const { return kind_; }
    Kind kind_;
};

} // namespace orvanto
