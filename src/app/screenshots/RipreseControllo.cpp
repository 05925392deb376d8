#include "app/screenshots/RipreseControllo.hpp"

#include "control/ui/BancoControllo.hpp"
#include "control/ui/PCControlWindowController.hpp"
#include "control/ui/PCDecidedBandView.hpp"
#include "control/ui/PCPermissionsSheetController.hpp"
#include "control/ui/PCRolePickerRow.hpp"
#include "foundation/ui/LockdownAiutante.hpp"
#include "foundation/ui/PulsanteSimbolo.hpp"

#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace orvanto {
namespace {

using namespace std::chrono_literals;

MacDaComandare mac(std::string nome, std::string servizio, TipoCollegamento tipo) {
    MacDaComandare m;
    m.nome = std::move(nome);
    m.servizio = std::move(servizio);
    m.candidati = {Candidato{tipo, "169.254.7.2"}};
    return m;
}

// What a scene keeps alive: the engine on its own queue and clock, the
// permission's answer, and the window or row pictured. Never shown itself.
struct Banco : QWidget, BancoControllo {
    explicit Banco(bool permessoConcesso) { concesso = permessoConcesso; }

    std::unique_ptr<PCControlWindowController> finestra;
    std::unique_ptr<QWidget> riga;
};

void decisioniEsempio() {
    AutorizzazioniControllo::dimenticaTutte();
    AutorizzazioniControllo::ricorda(std::vector<std::uint8_t>(32, 1), "Portatile di Anna",
                                     DecisioneControllo::consentito);
    AutorizzazioniControllo::ricorda(std::vector<std::uint8_t>(32, 2), "Studio di Bruno",
                                     DecisioneControllo::bloccato);
}

// The control window on an engine prepared by `prepara`, then `dopo` on the
// window once it shows.
Scena finestraControllo(const std::function<void(TestMotoreControllo&)>& prepara,
                        const std::function<QWidget*(Banco&)>& dopo = {}, bool concesso = true) {
    decisioniEsempio();
    auto banco = std::make_unique<Banco>(concesso);
    banco->motore->impostaAcceso(true);
    prepara(*banco->motore);
    banco->principale.drain();
    banco->finestra = std::make_unique<PCControlWindowController>(banco->ambiente());
    banco->principale.drain();
    banco->motore->registra("Pronto: porta il cursore al bordo destro", Tono::normale);
    banco->motore->registra("Nessuna risposta da Studio di Bruno", Tono::avviso);
    banco->principale.drain();
    QWidget* soggetto = dopo ? dopo(*banco) : banco->finestra.get();
    return {std::move(banco), soggetto};
}

void trovati(TestMotoreControllo& m, int quanti) {
    std::vector<MacDaComandare> elenco = {mac("Portatile di Anna", "Portatile di Anna", TipoCollegamento::thunderbolt),
                                          mac("Studio di Bruno", "Studio di Bruno", TipoCollegamento::ethernet)};
    elenco.resize(static_cast<std::size_t>(quanti));
    m.impostaTrovati(elenco);
}

Scena rigaControllo(const std::function<void(TestMotoreControllo&)>& prepara, bool concesso, bool tendina) {
    auto banco = std::make_unique<Banco>(concesso);
    prepara(*banco->motore);
    banco->principale.drain();
    auto riquadro = std::make_unique<QWidget>();
    riquadro->setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(riquadro.get());
    layout->setContentsMargins(12, 12, 12, 12);
    auto* riga = new PCRolePickerRow(banco->ambiente(), [] {});
    layout->addWidget(riga);
    // As wide as the start window's card, or as its texts need, and as tall
    // as its lines need there.
    const int larghezza = std::max(600, riquadro->minimumSizeHint().width());
    riquadro->resize(larghezza, std::max(riquadro->sizeHint().height(), riquadro->layout()->totalHeightForWidth(larghezza)));
    QWidget* soggetto = riquadro.get();
    banco->riga = std::move(riquadro);
    if (tendina) {
        banco->riga->show();
        riga->spiaPermesso()->click();
        soggetto = riga->tendina();
    }
    return {std::move(banco), soggetto};
}

} // namespace

std::vector<Ripresa> ripreseControllo() {
    using S = StatoPonte;
    return {
        {"control-window-searching",
         [] { return finestraControllo([](TestMotoreControllo& m) { m.impostaStato(S::inAscolto(51000)); }); }},
        {"control-window-found",
         [] {
             return finestraControllo([](TestMotoreControllo& m) {
                 trovati(m, 2);
                 m.impostaStato(S::inAscolto(51000));
             });
         }},
        {"control-window-pairing-waiting",
         [] {
             return finestraControllo(
                 [](TestMotoreControllo& m) {
                     trovati(m, 1);
                     m.impostaStato(S::inCorso("Portatile di Anna"));
                     m.impostaCodice("482913");
                 },
                 [](Banco& b) {
                     b.scorri(600ms);
                     b.scorri(3s);
                     return b.finestra.get();
                 });
         }},
        {"control-window-answering",
         [] {
             return finestraControllo([](TestMotoreControllo& m) { m.impostaStato(S::inAscolto(51000)); },
                                      [](Banco& b) {
                                          b.finestra->mostraRichiesta("Studio di Bruno",
                                                                      std::vector<std::uint8_t>(32, 3), "771204",
                                                                      [](bool) {});
                                          b.scorri(5s);
                                          return b.finestra.get();
                                      });
         }},
        {"control-window-controlling",
         [] {
             return finestraControllo([](TestMotoreControllo& m) {
                 trovati(m, 1);
                 m.impostaStato(S::collegato("Portatile di Anna", true));
             });
         }},
        {"control-window-away",
         [] {
             return finestraControllo([](TestMotoreControllo& m) {
                 trovati(m, 1);
                 m.impostaDiLa(true);
                 m.impostaBordo(BordoDiUscita::sinistro);
                 m.impostaStato(S::collegato("Portatile di Anna", true));
             });
         }},
        {"control-window-obeying",
         [] {
             return finestraControllo([](TestMotoreControllo& m) {
                 m.impostaContatori(1284, 1279);
                 m.impostaStato(S::collegato("Studio di Bruno", false));
             });
         }},
        {"control-window-off", [] { return finestraControllo([](TestMotoreControllo& m) { m.impostaStato(S::spento()); }); }},
        {"control-window-nocable",
         [] { return finestraControllo([](TestMotoreControllo& m) { m.impostaStato(S::senzaCavo()); }); }},
        {"control-window-paused",
         [] {
             return finestraControllo([](TestMotoreControllo& m) {
                 m.impostaSospesoPerSchermo(true);
                 m.impostaStato(S::spento());
             });
         }},
        {"control-window-warning",
         [] {
             return finestraControllo([](TestMotoreControllo& m) { m.impostaStato(S::inAscolto(51000)); }, {}, false);
         }},
        {"control-window-sheet",
         [] {
             return finestraControllo([](TestMotoreControllo& m) { m.impostaStato(S::inAscolto(51000)); },
                                      [](Banco& b) -> QWidget* {
                                          b.finestra->show();
                                          b.finestra->gestisciDecisioni();
                                          return b.finestra->foglioPermessi();
                                      });
         }},
        {"control-row-searching",
         [] { return rigaControllo([](TestMotoreControllo& m) { m.impostaStato(S::inAscolto(51000)); }, true, false); }},
        {"control-row-found",
         [] {
             return rigaControllo(
                 [](TestMotoreControllo& m) {
                     trovati(m, 2);
                     m.impostaStato(S::inAscolto(51000));
                 },
                 true, false);
         }},
        {"control-row-commanding",
         [] {
             return rigaControllo(
                 [](TestMotoreControllo& m) {
                     trovati(m, 1);
                     m.impostaStato(S::collegato("Portatile di Anna", true));
                 },
                 true, false);
         }},
        {"control-row-off",
         [] { return rigaControllo([](TestMotoreControllo& m) { m.impostaStato(S::spento()); }, true, false); }},
        {"control-row-nocable-light",
         [] { return rigaControllo([](TestMotoreControllo& m) { m.impostaStato(S::senzaCavo()); }, false, false); }},
        {"control-row-popover",
         [] { return rigaControllo([](TestMotoreControllo& m) { m.impostaStato(S::inAscolto(51000)); }, false, true); }},
    };
}

} // namespace orvanto
