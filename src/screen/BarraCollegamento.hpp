#pragma once

#include "platform/dispatch/DispatchTimer.hpp"
#include "screen/LineaCollegamento.hpp"
#include "screen/VistaBarra.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvanto {

class WorkQueue;

// The floating bar that leads from a request to the running screen session:
// a countdown, the connecting line, success, an error card or a cancelled
// card. Every delayed action acts only for the `giro` it was scheduled in.
class BarraCollegamento {
public:
    enum class Stato { conto, collegamento, riuscito, errore, annullato, chiusa };
    using Comando = ComandoBarra;

    static constexpr int larghezza = 420;
    static constexpr int altezzaRiga = 56;
    static constexpr int distanzaDallAlto = 16;

    BarraCollegamento(std::string nome, std::unique_ptr<VistaBarra> vista, WorkQueue& coda);
    ~BarraCollegamento();
    BarraCollegamento(const BarraCollegamento&) = delete;
    BarraCollegamento& operator=(const BarraCollegamento&) = delete;

    const std::string nome;
    // Set by the panels' keeper: the connection steps took the bar / it stays
    // on screen in its error after they let it go.
    bool presa = false;
    bool restaSola = false;

    Stato stato() const { return stato_; }
    std::uint32_t schermoEscluso() const { return schermoEscluso_; }
    void impostaSchermoEscluso(std::uint32_t display);
    void impostaSuAnnulla(std::function<void()> suAnnulla);
    LineaCollegamento& linea() { return linea_; }
    const VistaBarra& vista() const { return *vista_; }
    int giro() const { return giro_; }

    void avviaConto(int secondi, std::function<void()> suAnnulla, std::function<void()> suConferma);
    void mostraCollegamento(const std::string& testo, double frazione = 0);
    void aggiornaCollegamento(std::optional<std::string> testo, std::optional<double> frazione);
    void mostraRiuscito(const std::string& testo, double chiudiDopo);
    void mostraErrore(const std::string& titolo, std::optional<std::string> dettaglio, std::optional<std::string> nota,
                      std::optional<Comando> laterale, std::vector<Comando> comandi);
    void mostraAnnullato(const std::string& titolo, const std::string& titoloChiudi);
    void chiudi(bool animato);
    void posiziona(bool animato);
    void riporta();
    bool visibile() const { return vista_->visibile(); }
    void nascondi() { vista_->nascondi(); }

    // The frame the bar takes among `schermi`; none without a screen.
    static std::optional<Rettangolo> bersaglio(const std::vector<SchermoVisibile>& schermi, std::uint32_t escluso,
                                               int altezza);

private:
    void entra(Stato stato);
    VistaBarra::Riga riga(std::string testo);
    void mostraScheda(VistaBarra::Scheda scheda);
    std::string testoConto() const;
    void scattoConto();
    void confermaConto();
    void annullaConto();
    void premutoAnnulla();
    Comando comando(Comando c);
    void portaAvanti();
    void annuncia(const std::string& testo, bool importante);
    void ripetiAnnuncio();
    // Runs `fare` after `secondi` while the bar lives and `giro` holds.
    void dopo(double secondi, std::function<void(BarraCollegamento&)> fare);

    std::unique_ptr<VistaBarra> vista_;
    WorkQueue& coda_;
    Stato stato_ = Stato::chiusa;
    std::uint32_t schermoEscluso_ = 0;
    std::function<void()> suAnnulla_;
    LineaCollegamento linea_;
    int altezza_ = altezzaRiga;
    std::string testoRiga_;
    int giro_ = 0;
    bool daDire_ = false;
    std::optional<DispatchTimer> orologio_;
    int totale_ = 5;
    double trascorsi_ = 0;
    bool contoDeciso_ = false;
    std::function<void()> suAnnullaConto_;
    std::function<void()> suConfermaConto_;
    std::shared_ptr<BarraCollegamento*> vivo_;
};

} // namespace orvanto
