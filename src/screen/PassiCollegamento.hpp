#pragma once

#include "screen/VistaBarra.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orvanto {

class BarraCollegamento;
class MotoreSchermo;

// The connection steps a role walks through while its session is being
// made, shown on the one connection bar: the step in progress, the share of
// completed steps, success, and the failure of a step with its commands.
class PassiCollegamento {
public:
    enum class Lato { schermo, estende };
    enum class StepState { pending, inProgress, completed, failed };

    // The receiver's error for a sender that never came, as it was asked.
    struct ErroreNessunMittente {
        bool filtri = false;
        int secondi = 0;
        std::function<void()> diagnosi;
        std::function<void()> annulla;
        std::function<void()> riprova;
    };

    // The screen engine whose state names the other side and the link;
    // installed by the application, none in tests that do not set it.
    static inline std::function<MotoreSchermo*()> motore;

    explicit PassiCollegamento(Lato lato);
    ~PassiCollegamento();
    PassiCollegamento(const PassiCollegamento&) = delete;
    PassiCollegamento& operator=(const PassiCollegamento&) = delete;

    // The bar stays off screen until a step fails, an error shows or `rivela`.
    bool nascostaFinoAUnErrore = false;
    // The user asks to leave: the cross while connecting, or a failure's close.
    std::function<void()> suEsci;

    void mostra(std::vector<std::string> etichette);
    void segna(int indice, StepState stato);
    void impostaTesto(int indice, std::string testo);
    void collegato(double chiudiDopo = 1.5);
    void chiudi();
    void mostraErrore(bool bloccato, int secondi, std::function<void()> diagnostica, std::function<void()> annulla,
                      std::function<void()> riprova);
    void nascondi();
    void ripetiUltimoErrore();
    void rivela();
    void impostaSchermoEscluso(std::uint32_t display);
    std::string nomeAltro() const;
    std::string testoInCorso() const;

    // A catalogue text split into its message and its error-code line, when
    // its last line is one.
    static std::pair<std::string, std::optional<std::string>> dividiTesto(const std::string& testo);
    static std::string testoNessunMittente(bool bloccato, int secondi);

    Lato lato() const { return lato_; }
    const std::vector<std::string>& titoli() const { return etichette_; }
    // The last mark of a step; pending for an index out of range.
    StepState stato(int indice) const;
    // Empty for an index out of range.
    std::string testo(int indice) const;
    int fatti() const { return fatti_; }
    int inCorso() const { return inCorso_; }
    bool connesso() const { return collegati_; }
    bool inErrore() const { return inErrore_; }
    // The role let its bar go (`chiudi`) since the list last showed.
    bool chiusa() const { return chiusa_; }
    std::uint32_t displayEscluso() const { return schermoEscluso_; }
    const std::optional<ErroreNessunMittente>& erroreNessunMittente() const { return erroreNessunMittente_; }
    const std::shared_ptr<BarraCollegamento>& barra() const { return barra_; }

private:
    void prendiBarra();
    void fallisci(std::optional<std::string> testo);
    void mostraFallimento(std::optional<std::string> dettaglio, std::optional<std::string> nota,
                          std::vector<ComandoBarra> comandi);
    bool valido(int indice) const { return indice >= 0 && indice < static_cast<int>(etichette_.size()); }
    template <class Fare> std::function<void()> debole(Fare fare);

    Lato lato_;
    std::shared_ptr<BarraCollegamento> barra_;
    std::vector<std::string> etichette_;
    std::map<int, std::string> testi_;
    std::vector<StepState> stati_;
    int fatti_ = 0;
    int inCorso_ = 0;
    bool inErrore_ = false;
    bool collegati_ = false;
    bool chiusa_ = false;
    std::uint32_t schermoEscluso_ = 0;
    std::function<void()> ultimoErrore_;
    std::optional<ErroreNessunMittente> erroreNessunMittente_;
    // The other side's name as last read from the engine: a session that
    // ended or failed is still named on its bar once the engine let it go.
    mutable std::optional<std::string> nomeVisto_;
    std::shared_ptr<PassiCollegamento*> vivo_;
};

} // namespace orvanto
