#include "app/screenshots/RipreseFasciaSpecchio.hpp"

#include "foundation/ui/PulsanteSimbolo.hpp"
#include "mirror/MotoreSpecchio.hpp"
#include "mirror/ui/SPRolePickerRow.hpp"
#include "platform/defaults/Defaults.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/dispatch/ManualClock.hpp"
#include "screen/TestMotoreSchermo.hpp"

#include <QVBoxLayout>
#include <algorithm>
#include <memory>
#include <string>

namespace orvanto {
namespace {

using Permesso = MotoreSpecchio::PermessoMancante;

// What a scene keeps alive: both engines on their own queue and clock, and
// the band on the window's background. Never shown itself.
struct BancoFasciaSpecchio final : QWidget {
    ManualClock orologio;
    MainQueue principale{orologio};
    std::shared_ptr<Defaults> deposito = Defaults::suite("specchio-riprese");
    TestMotoreSchermo schermo{principale, *deposito};
    MotoreSpecchio specchio{principale};
    std::vector<DispositivoUSB> collegati;
    std::unique_ptr<QWidget> riquadro;
};

// The band at the start window's card width over `collegati`, the first
// `specchiati` of them mirrored; with `tendina`, the popover its light opens.
Scena fascia(std::vector<DispositivoUSB> collegati, std::size_t specchiati = 0,
             Permesso permesso = Permesso::nessuno, bool tendina = false) {
    auto banco = std::make_unique<BancoFasciaSpecchio>();
    banco->collegati = std::move(collegati);
    banco->specchio.sorgenteCollegati = [b = banco.get()] { return b->collegati; };
    banco->specchio.aggiorna();
    for (std::size_t i = 0; i < specchiati; ++i)
        banco->specchio.apri(banco->collegati[i].id, banco->collegati[i].nome);
    banco->principale.drain();

    SPRolePickerRow::Ambiente a;
    a.specchio = &banco->specchio;
    a.schermo = &banco->schermo;
    a.principale = &banco->principale;
    a.permessoMancante = [permesso] { return permesso; };
    banco->riquadro = std::make_unique<QWidget>();
    banco->riquadro->setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(banco->riquadro.get());
    layout->setContentsMargins(12, 12, 12, 12);
    auto* band = new SPRolePickerRow(std::move(a));
    layout->addWidget(band);
    const int larghezza = std::max(604, banco->riquadro->minimumSizeHint().width());
    banco->riquadro->resize(larghezza, std::max(banco->riquadro->sizeHint().height(),
                                                banco->riquadro->layout()->totalHeightForWidth(larghezza)));
    QWidget* soggetto = banco->riquadro.get();
    if (tendina) {
        banco->riquadro->show();
        band->spiaPermesso()->click();
        soggetto = band->tendina();
    }
    return {std::move(banco), soggetto};
}

const DispositivoUSB anna{"usb-1", "iPhone di Anna"};
const DispositivoUSB luca{"usb-2", "iPad di Luca"};
const DispositivoUSB marta{"usb-3", "iPhone di Marta"};

} // namespace

std::vector<Ripresa> ripreseFasciaSpecchio() {
    return {
        {"mirror-band-empty", [] { return fascia({}); }},
        {"mirror-band-one", [] { return fascia({anna}); }},
        {"mirror-band-three",
         [] {
             return fascia({luca, anna, marta}, 1);
         }},
        {"mirror-band-light-camera", [] { return fascia({anna}, 0, Permesso::fotocamera); }},
        {"mirror-band-light-sound", [] { return fascia({anna}, 0, Permesso::microfono); }},
        {"mirror-band-popover", [] { return fascia({anna}, 0, Permesso::fotocamera, true); }},
    };
}

} // namespace orvanto
