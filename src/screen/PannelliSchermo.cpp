#include "screen/PannelliSchermo.hpp"

#include "foundation/Frase.hpp"
#include "foundation/L10n.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/log/Log.hpp"
#include "screen/SalutoSchermo.hpp"

#include <chrono>
#include <utility>

namespace orvanto::PannelliSchermo {
namespace {

// Stand in for the windowing layer where none is installed (tests of the
// engines, a build without windows): state is kept, nothing is shown.
class VistaBarraAssente final : public VistaBarra {
public:
    void impostaTitolo(const std::string&) override {}
    void mostraRiga(const Riga&, bool) override {}
    int mostraScheda(const Scheda&, bool) override { return BarraCollegamento::altezzaRiga; }
    void impostaTestoRiga(const std::string&) override {}
    void impostaCroce(bool) override {}
    void lineaVisibile(bool) override {}
    void disegnaLinea(double) override {}
    std::vector<SchermoVisibile> schermi() const override { return {}; }
    Rettangolo cornice() const override { return {}; }
    void impostaCornice(const Rettangolo&, bool) override {}
    bool visibile() const override { return false; }
    void porta(bool) override {}
    void nascondi() override {}
    void dissolvi(double, std::function<void()> fine) override { fine(); }
    void annuncia(const std::string&, bool) override {}
};

class VistaAvvisoAssente final : public VistaAvviso {
public:
    void costruisci(const Contenuto&) override {}
    void aggiorna(const std::string&, double, int) override {}
    void mostra() override {}
    void nascondi() override {}
    bool visibile() const override { return false; }
};

WorkQueue& codaPannelli() { return coda ? *coda : MainQueue::shared(); }

std::shared_ptr<BarraCollegamento> nuovaBarra(const std::string& nome) {
    auto vista = creaVistaBarra ? creaVistaBarra() : nullptr;
    if (!vista) vista = std::make_unique<VistaBarraAssente>();
    return std::make_shared<BarraCollegamento>(nome, std::move(vista), codaPannelli());
}

void chiudiBarraCorrente() {
    if (auto vecchia = std::exchange(barra, nullptr)) vecchia->chiudi(false);
}

void mostraCifreFinestra(const std::string& nome, const std::string& codice, int secondi, Decisione decisione) {
    if (finestraCifre.mostraCifre)
        finestraCifre.mostraCifre(nome, codice, secondi, std::move(decisione));
    else
        scrivi("Le cifre per " + citazione(nome) + " non hanno una finestra dove mostrarsi");
}

void chiudiTuttoVero() {
    chiudiBarraCorrente();
    if (auto vecchio = std::exchange(avviso, nullptr)) vecchio->chiudi();
    if (finestraCifre.chiudiCifre) finestraCifre.chiudiCifre();
    if (suChiudiTutto) suChiudiTutto();
}

void mostraCifreVero(const std::string& nome, const std::string& codice, int secondi, Decisione decisione) {
    chiudiTutto();
    if (suCifre)
        suCifre(nome, codice, secondi, std::move(decisione));
    else
        mostraCifreFinestra(nome, codice, secondi, std::move(decisione));
}

void mostraCifreInAttesaVero(const std::string& nome, const std::string& codice) {
    chiudiTutto();
    mostraCifreFinestra(nome, codice, SalutoSchermo::secondiPerDecidere, nullptr);
}

void mostraArrivoVero(const std::string& nome, int secondi, Azione suAnnulla, Azione suConferma) {
    chiudiTutto();
    barra = nuovaBarra(nome);
    std::weak_ptr<BarraCollegamento> debole = barra;
    barra->avviaConto(
        secondi,
        [suAnnulla = std::move(suAnnulla)] {
            chiudiTutto();
            if (suAnnulla) suAnnulla();
        },
        [debole, suConferma = std::move(suConferma)] {
            if (auto confermata = debole.lock()) {
                confermata->mostraCollegamento(L10n::text("launchwindow.step.connecting"));
                sorvegliaBarra(confermata);
            }
            if (suConferma) suConferma();
        });
}

void mostraConnessioneInCorsoVero(const std::string& nome, const std::optional<std::string>& altro, int secondi,
                                  Azione suAnnulla, Azione suChiudi) {
    chiudiTutto();
    auto prima = [](Azione poi) {
        return [poi = std::move(poi)] {
            chiudiTutto();
            if (poi) poi();
        };
    };
    auto vista = creaVistaAvviso ? creaVistaAvviso() : nullptr;
    if (!vista) vista = std::make_unique<VistaAvvisoAssente>();
    avviso = std::make_shared<AvvisoConnessioneInCorso>(nome, altro, secondi, prima(std::move(suAnnulla)),
                                                        prima(std::move(suChiudi)), std::move(vista), codaPannelli());
    avviso->mostra();
}

void chiusoDallAltroVero(const std::string& nome) {
    if (!barra) return;
    if (!barra->presa) {
        chiudiBarraCorrente();
        return;
    }
    if (!barra->visibile()) return;
    if (barra->stato() == BarraCollegamento::Stato::errore)
        barra->restaSola = true;
    else if (barra->stato() == BarraCollegamento::Stato::collegamento)
        barra->mostraAnnullato(L10n::format("sc.esito.annullato", {nome}), L10n::text("common.button.close"));
}

void chiudiBarraLiberaVero() {
    if (barra && !barra->presa) chiudiBarraCorrente();
}

} // namespace

void ripristina() {
    mostraCifre = mostraCifreVero;
    mostraCifreInAttesa = mostraCifreInAttesaVero;
    mostraArrivo = mostraArrivoVero;
    mostraConnessioneInCorso = mostraConnessioneInCorsoVero;
    chiudiTutto = chiudiTuttoVero;
    chiusoDallAltro = chiusoDallAltroVero;
    chiudiBarraLibera = chiudiBarraLiberaVero;
}

// Defined here with their operations, not set at start-up: whoever calls a
// slot links this file, so no slot is ever empty.
std::function<void(const std::string&, const std::string&, int, Decisione)> mostraCifre = mostraCifreVero;
std::function<void(const std::string&, const std::string&)> mostraCifreInAttesa = mostraCifreInAttesaVero;
std::function<void(const std::string&, int, Azione, Azione)> mostraArrivo = mostraArrivoVero;
std::function<void(const std::string&, const std::optional<std::string>&, int, Azione, Azione)>
    mostraConnessioneInCorso = mostraConnessioneInCorsoVero;
std::function<void()> chiudiTutto = chiudiTuttoVero;
std::function<void(const std::string&)> chiusoDallAltro = chiusoDallAltroVero;
std::function<void()> chiudiBarraLibera = chiudiBarraLiberaVero;

std::shared_ptr<BarraCollegamento> barraPer(const std::string& nome) {
    if (barra && !barra->presa && barra->stato() == BarraCollegamento::Stato::collegamento) {
        barra->presa = true;
        return barra;
    }
    chiudiBarraCorrente();
    barra = nuovaBarra(nome);
    barra->presa = true;
    return barra;
}

void chiudiBarra(const std::shared_ptr<BarraCollegamento>& barraLasciata) {
    if (!barraLasciata) return;
    barraLasciata->chiudi(false);
    if (barra == barraLasciata) barra.reset();
}

void sorvegliaBarra(const std::shared_ptr<BarraCollegamento>& sorvegliata) {
    codaPannelli().asyncAfter(std::chrono::seconds(SalutoSchermo::secondiPerDecidere),
                              [debole = std::weak_ptr(sorvegliata)] {
                                  const auto b = debole.lock();
                                  if (!b || b != barra || b->presa ||
                                      b->stato() != BarraCollegamento::Stato::collegamento)
                                      return;
                                  scrivi("La barra del collegamento con " + citazione(b->nome) +
                                         " si chiude: dopo il sì nessuna sessione l'ha presa in " +
                                         std::to_string(SalutoSchermo::secondiPerDecidere) + " s");
                                  chiudiBarraCorrente();
                              });
}

std::shared_ptr<AvvisoConnessioneInCorso> avvisoVisibile() { return avviso && avviso->visibile() ? avviso : nullptr; }

void scrivi(const std::string& testo) { Log::line("Schermo", testo); }

} // namespace orvanto::PannelliSchermo
