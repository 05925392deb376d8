#pragma once

#include "connector/installers/VoceDesktop.hpp"
#include "foundation/ui/Colori.hpp"

#include <QColor>
#include <QLabel>
#include <QWidget>

#include <optional>
#include <string>
#include <string_view>

class QVBoxLayout;

// The small views the assistants window builds its sections from.
namespace orvanto {

inline QString qtesto(const std::string& testo) { return QString::fromStdString(testo); }

// A plain-text label that wraps and whose height follows its width.
class TestoACapo : public QLabel {
    Q_OBJECT

public:
    TestoACapo(const std::string& testo, Colori::Ruolo colore);
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int larghezza) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // The width its text is laid out to before it has one of its own.
    void larghezzaMassima(int larghezza);

private:
    int larghezzaMassima_ = 0;
};

// A status pill: 11-pt medium text in its colour on that colour at 15 %,
// rounded to half its height; hidden while it has no text.
class Pillola : public QLabel {
    Q_OBJECT

public:
    Pillola();
    void mostra(const std::string& testo, Colori::Ruolo colore);
    Colori::Ruolo colore() const { return colore_; }

protected:
    void paintEvent(QPaintEvent* evento) override;
    bool event(QEvent* evento) override;

private:
    Colori::Ruolo colore_ = Colori::etichettaSecondaria;
};

// A row's 28 × 28 icon: a white symbol on a rounded colour, or an
// application's own icon without one.
class Icona : public QWidget {
    Q_OBJECT

public:
    Icona(std::string_view simbolo, QColor sfondo);
    // The application's icon when it is installed, else `simbolo` on gray.
    static Icona* app(const std::optional<VoceDesktop>& voce, std::string_view simbolo);
    QSize sizeHint() const override { return {28, 28}; }

protected:
    void paintEvent(QPaintEvent* evento) override;

private:
    explicit Icona(QPixmap immagine);

    QPixmap immagine_;
    std::optional<QColor> sfondo_;
};

// A rounded, bordered box of rows with a line between each two.
class Riquadro : public QWidget {
    Q_OBJECT

public:
    Riquadro();
    void aggiungi(QWidget* riga);
    void svuota();
    // Its rows, in order.
    std::vector<QWidget*> righe() const;

protected:
    void paintEvent(QPaintEvent* evento) override;

private:
    QVBoxLayout* pila_;
};

// The colours of the macOS-drawn icons, the same in light and dark.
namespace ColoriIcona {
inline const QColor blu{0, 122, 255};
inline const QColor viola{175, 82, 222};
inline const QColor indaco{88, 86, 214};
inline const QColor verde{52, 199, 89};
inline const QColor arancione{255, 149, 0};
inline const QColor verdeAcqua{48, 176, 199};
inline const QColor grigio{142, 142, 147};
inline const QColor nero{0, 0, 0};
} // namespace ColoriIcona

} // namespace orvanto
