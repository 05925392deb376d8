#pragma once

#include "diagnostics/InvioFeedback.hpp"

#include <QWidget>

#include <array>
#include <optional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace orvanto {

class GDPulsanteInvio;
class Rotella;

// The guide's feedback form: the kind, the text, name and mail, the send
// button and the note of how the last send went.
class GDFeedbackFormView final : public QWidget {
  public:
    explicit GDFeedbackFormView(QWidget* parent = nullptr);

    InvioFeedback::Modulo moduloCorrente() const;
    // Refreshes hint, lines, signature and the enabled controls from the form.
    void aggiornaInvio();
    // The state note for `esito`; none hides it.
    void mostraStato(std::optional<InvioFeedback::Esito> esito, bool conRisposta);
    void avviaInvio();

  private:
    void mostraEsito(InvioFeedback::Esito esito, bool conRisposta);

    std::array<QPushButton*, 3> tipi_{};
    QPlainTextEdit* testo_;
    QLabel* suggerimento_;
    QLabel* lungo_;
    QLineEdit* nome_;
    QLineEdit* mail_;
    QLabel* mailStorta_;
    QLabel* parte_;
    GDPulsanteInvio* invia_;
    Rotella* rotella_;
    QWidget* posto_;
    QVBoxLayout* postoPila_;
    bool occupato_ = false;
};

} // namespace orvanto
