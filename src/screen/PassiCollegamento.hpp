#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orvanto {

// The list of connection steps of a screen session and the bar that shows
// it. The bar itself is not built yet: this keeps the list's state, with
// its rules, and logs every call, so that the engines can drive it and
// their tests can read it.
class PassiCollegamento {
public:
    enum class Lato { schermo, estende };
    enum class StepState { pending, inProgress, completed, failed };

    // The no-sender error the receiver shows, with its three actions.
    struct Errore {
        bool filtri = false;
        int secondi = 0;
        std::function<void()> diagnosi;
        std::function<void()> annulla;
        std::function<void()> riprova;
    };

    explicit PassiCollegamento(Lato lato);
    virtual ~PassiCollegamento() = default;

    // The bar stays hidden until a step fails.
    bool nascostaFinoAUnErrore = false;
    // Run by the bar's exit command.
    std::function<void()> suEsci;

    // A fresh list with these titles, every step pending.
    virtual void mostra(std::vector<std::string> titoli);
    // Ignored after an error or once connected, and for an index out of range.
    virtual void segna(int indice, StepState stato);
    // The step's detail text, shown when it fails; an index out of range is ignored.
    virtual void impostaTesto(int indice, std::string testo);
    // The list is connected; its bar closes after `secondi`.
    virtual void collegato(double secondi);
    virtual void chiudi();
    virtual void rivela();
    // The display the bar keeps off (0: none).
    virtual void schermoEscluso(std::uint32_t display);
    // Shows the no-sender error and keeps it as the last error.
    virtual void mostraErrore(bool filtri, int secondi, std::function<void()> diagnosi,
                              std::function<void()> annulla, std::function<void()> riprova);
    virtual void nascondi();
    virtual void ripetiUltimoErrore();

    Lato lato() const { return lato_; }
    const std::vector<std::string>& titoli() const { return titoli_; }
    // Pending for an index out of range.
    StepState stato(int indice) const;
    // Empty for an index out of range.
    std::string testo(int indice) const;
    bool connesso() const { return connesso_; }
    // Whether a step failed or an error is shown since the last `mostra`.
    bool inErrore() const { return inErrore_; }
    bool chiusa() const { return chiusa_; }
    std::uint32_t displayEscluso() const { return escluso_; }
    const std::optional<Errore>& ultimoErrore() const { return ultimoErrore_; }

private:
    bool valido(int indice) const { return indice >= 0 && indice < static_cast<int>(stati_.size()); }

    Lato lato_;
    std::vector<std::string> titoli_;
    std::vector<StepState> stati_;
    std::vector<std::string> testi_;
    bool connesso_ = false;
    bool inErrore_ = false;
    bool chiusa_ = false;
    std::uint32_t escluso_ = 0;
    std::optional<Errore> ultimoErrore_;
};

} // namespace orvanto
