#include "app/screenshots/RipreseRigaSchermo.hpp"

#include "foundation/ui/PulsanteSimbolo.hpp"
#include "platform/defaults/Defaults.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/dispatch/ManualClock.hpp"
#include "screen/TestMotoreSchermo.hpp"
#include "screen/ui/SCRolePickerRow.hpp"

#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace orvanto {
namespace {

using namespace std::chrono_literals;

// What a scene keeps alive: the engine on its own queue and clock, and the
// row on the window's background. Never shown itself.
struct BancoRigaSchermo final : QWidget {
    ManualClock orologio;
    MainQueue principale{orologio};
    std::shared_ptr<Defaults> deposito = Defaults::suite("schermo-riprese");
    TestMotoreSchermo motore{principale, *deposito};
    bool permesso = true;
    std::unique_ptr<QWidget> riquadro;
};

DispositivoSchermo schermo(const char* nome, const char* tipo, const char* modello, TipoCollegamento link,
                           const char* codice) {
    DispositivoSchermo d;
    d.nome = nome;
    d.servizio = std::string(nome) + "._orvanto";
    d.dispositivo = tipo;
    d.modello = modello;
    d.codice = codice;
    d.percorso = Percorso{"", "", "", link, "10.0.0.7"};
    return d;
}

const DispositivoSchermo studio = schermo("Studio di Anna", "mac", "MacStudio", TipoCollegamento::thunderbolt, "A1");
const DispositivoSchermo portatile =
    schermo("Portatile di Marco", "mac", "MacBookPro", TipoCollegamento::wifi, "B2");

// The row at the start window's card width over an engine prepared by
// `prepara`; with `tendina`, the popover its light opens instead.
Scena riga(const std::function<void(TestMotoreSchermo&)>& prepara, bool permesso = true, bool tendina = false) {
    auto banco = std::make_unique<BancoRigaSchermo>();
    banco->permesso = permesso;
    banco->motore.impostaStato(StatoSchermo::inAscolto());
    prepara(banco->motore);
    banco->principale.drain();

    SCRolePickerRow::Ambiente a;
    a.motore = &banco->motore;
    a.principale = &banco->principale;
    a.verificaPermesso = [b = banco.get()] { return b->permesso; };
    a.richiediPermesso = a.verificaPermesso;
    banco->riquadro = std::make_unique<QWidget>();
    banco->riquadro->setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(banco->riquadro.get());
    layout->setContentsMargins(12, 12, 12, 12);
    auto* fascia = new SCRolePickerRow(std::move(a));
    layout->addWidget(fascia);
    // As wide as the start window's card, or as its texts need, and as tall
    // as its lines need there.
    const int larghezza = std::max(604, banco->riquadro->minimumSizeHint().width());
    banco->riquadro->resize(larghezza, std::max(banco->riquadro->sizeHint().height(), banco->riquadro->layout()->totalHeightForWidth(larghezza)));
    QWidget* soggetto = banco->riquadro.get();
    if (tendina) {
        banco->riquadro->show();
        fascia->spiaPermesso()->click();
        soggetto = fascia->tendina();
    }
    return {std::move(banco), soggetto};
}

} // namespace

std::vector<Ripresa> ripreseRigaSchermo() {
    return {
        {"screen-row-off", [] { return riga([](TestMotoreSchermo& m) { m.impostaStato(StatoSchermo::spento()); }); }},
        {"screen-row-in-use",
         [] {
             return riga([](TestMotoreSchermo& m) {
                 m.impostaTrovati({studio, portatile});
                 m.impostaRichiesta(studio.servizio, std::nullopt, false, 0);
                 m.impostaSessione(studio.nome, true, TipoCollegamento::thunderbolt);
             });
         }},
        {"screen-row-returning",
         [] {
             return riga([](TestMotoreSchermo& m) {
                 m.impostaTrovati({portatile});
                 m.impostaRitorno(studio);
             });
         }},
        {"screen-row-light", [] { return riga([](TestMotoreSchermo& m) { m.impostaTrovati({studio}); }, false); }},
        {"screen-row-light-popover",
         [] { return riga([](TestMotoreSchermo& m) { m.impostaTrovati({studio}); }, false, true); }},
    };
}

} // namespace orvanto
