#include "foundation/ui/LockdownAiutante.hpp"

#include "foundation/ui/LockdownLucchetto.hpp"
#include "foundation/ui/Nuvoletta.hpp"

namespace orvanto::Lockdown {

Aiutante& Aiutante::condiviso() {
    static Aiutante aiutante;
    return aiutante;
}

QPointer<QWidget> Aiutante::mostra(QWidget* ancora, std::unique_ptr<Tendina> contenuto) {
    if (tendina_) tendina_->close();
    // A child of the anchor's window, so that it goes when that window goes.
    auto* popover = new Nuvoletta(ancora, contenuto.release());
    popover->mostraSotto(*ancora);
    tendina_ = popover;
    return tendina_;
}
void Aiutante::premuto(QWidget* mittente) {
    if (auto* lucchetto = dynamic_cast<Lucchetto*>(mittente)) {
        mostra(mittente, std::make_unique<Tendina>(lucchetto->chiaveTitolo(), lucchetto->chiaveCorpo(),
                                                   "lock.fill", lucchetto->tinta()));
        return;
    }
    mostra(mittente, tendinaPredefinita());
}

void Aiutante::premutaInfo(QWidget* mittente) {
    mostra(mittente, tendinaInfo());
}

} // namespace orvanto::Lockdown
