#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include <string>
#include <vector>

class QPalette;
class QVBoxLayout;

namespace orvanto {

// What is new in release 4.0 and in 4.0.1: a scrolling page of coloured
// sections built from localisation keys. Opened only on request; closing it
// destroys it, so the next opening builds it afresh, centred.
class NoteVersioneWindow : public QWidget {
public:
    // An accent with its light and dark values, resolved when drawn.
    struct Accento {
        QColor scuro;
        QColor chiaro;
        QColor per(const QPalette& palette) const;
    };
    static const Accento coloreBlu;
    static const Accento coloreNotte;
    static const Accento coloreVerde;
    static const Accento coloreArancio;

    static void mostra();

    static QWidget* targhetta(const QString& testo);
    // What describes a feature not built yet (`disponibile` false) says so.
    static QWidget* riquadro(const QString& testo, const Accento& accento, bool disponibile = true);
    static QWidget* riga(const QString& titolo, const QString& corpo, const Accento& accento, bool separatore,
                         bool disponibile = true);
    static void sezione(QVBoxLayout* pila, const QString& titolo, const Accento& accento,
                        const std::vector<std::string>& voci);
    static QWidget* piede();
    // The footer's text with a mailto: link on the address when the text
    // holds it verbatim; plain text otherwise.
    static QWidget* piede(const QString& testo, const QString& indirizzo);

private:
    NoteVersioneWindow();
};

} // namespace orvanto
