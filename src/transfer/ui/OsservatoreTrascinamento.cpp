#include "transfer/ui/OsservatoreTrascinamento.hpp"

#include "platform/dispatch/WorkQueue.hpp"
#include "platform/input/EventTap.hpp"

#include <atomic>

namespace orvanto {

struct OsservatoreTrascinamento::Stato {
    std::shared_ptr<EventTap> puntatore;
    WorkQueue* principale = nullptr;
    Gestore gestore;
    // Touched on the input queue only.
    bool giu = false;
    // A move is on its way to the main queue: later ones fold into it.
    std::atomic<bool> motoInViaggio{false};
};

namespace {

void consegna(const std::weak_ptr<OsservatoreTrascinamento::Stato>& debole, OsservatoreTrascinamento::Gesto gesto) {
    auto stato = debole.lock();
    if (!stato) return;
    stato->principale->async([debole, gesto] {
        auto stato = debole.lock();
        if (!stato) return;
        if (gesto == OsservatoreTrascinamento::Gesto::trascinato) stato->motoInViaggio.store(false);
        const auto puntatore = stato->puntatore->pointer();
        if (puntatore) stato->gestore(gesto, QPoint(puntatore->x, puntatore->y));
    });
}

} // namespace

std::unique_ptr<OsservatoreTrascinamento> OsservatoreTrascinamento::installa(RawInput& input,
                                                                             std::shared_ptr<EventTap> puntatore,
                                                                             WorkQueue& principale, Gestore gestore) {
    auto stato = std::make_shared<Stato>();
    stato->puntatore = std::move(puntatore);
    stato->principale = &principale;
    stato->gestore = std::move(gestore);
    std::weak_ptr<Stato> debole = stato;
    auto iscrizione = input.subscribe([debole](const RawEvent& evento) {
        const bool tasto1 = evento.detail == 1 && !(evento.flags & RawEvent::pointerEmulated);
        auto stato = debole.lock();
        if (!stato) return;
        switch (evento.kind) {
        case RawEvent::Kind::buttonPress:
            if (!tasto1) return;
            stato->giu = true;
            consegna(debole, Gesto::premuto);
            return;
        case RawEvent::Kind::buttonRelease:
            if (!tasto1) return;
            stato->giu = false;
            consegna(debole, Gesto::rilasciato);
            return;
        case RawEvent::Kind::motion:
            if (stato->giu && !stato->motoInViaggio.exchange(true)) consegna(debole, Gesto::trascinato);
            return;
        default:
            return;
        }
    });
    if (!iscrizione) return nullptr;
    std::unique_ptr<OsservatoreTrascinamento> osservatore(new OsservatoreTrascinamento);
    osservatore->stato_ = std::move(stato);
    osservatore->iscrizione_ = std::move(iscrizione);
    return osservatore;
}

OsservatoreTrascinamento::~OsservatoreTrascinamento() = default;

} // namespace orvanto
