#include "control/Appunti.hpp"

#include "foundation/L10n.hpp"
#include "foundation/Testo.hpp"
#include "platform/dispatch/WorkQueue.hpp"

#include <algorithm>
#include <chrono>

namespace orvanto {

namespace {
constexpr auto intervallo = std::chrono::milliseconds(500);
}

Appunti::Appunti(Collegamenti collegamenti)
    : c_(collegamenti), ultimoConteggio_(c_.appunti.changeCount()), vivo_(std::make_shared<Appunti*>(this)) {}

Appunti::~Appunti() = default;

void Appunti::avvia() {
    if (orologio_) return;
    ultimoConteggio_ = c_.appunti.changeCount();
    orologio_.emplace(c_.principale, intervallo, [vivo = std::weak_ptr(vivo_)] {
        if (auto io = vivo.lock()) (*io)->controlla();
    });
}

void Appunti::ferma() {
    orologio_.reset();
    scrittoDaNoi_.reset();
    // A read under way answers a watch that is over.
    ++giro_;
}

bool Appunti::attivo() const { return orologio_.has_value(); }

bool Appunti::contiene(std::string_view tipo, const std::vector<std::string>& tipi) {
    return std::find(tipi.begin(), tipi.end(), tipo) != tipi.end();
}

void Appunti::controlla() {
    const std::uint64_t conteggio = c_.appunti.changeCount();
    // One read at a time: the change is still there when it is answered.
    if (conteggio == ultimoConteggio_ || leggendo_) return;
    ultimoConteggio_ = c_.appunti.changeCount();
    leggendo_ = true;
    Clipboard::Request richiesta{massimo, {std::string(tipoRiservato), std::string(tipoPasseggero)}};
    c_.appunti.read(std::move(richiesta),
                    [vivo = std::weak_ptr(vivo_), giro = giro_, &principale = c_.principale](Clipboard::Offer trovato) {
                        principale.async([vivo, giro, trovato = std::move(trovato)]() mutable {
                            auto io = vivo.lock();
                            if (!io) return;
                            (*io)->leggendo_ = false;
                            if (giro == (*io)->giro_) (*io)->esamina(std::move(trovato));
                        });
                    });
}

void Appunti::esamina(Clipboard::Offer trovato) {
    if (trovato.secret || contiene(tipoRiservato, trovato.types) || contiene(tipoPasseggero, trovato.types)) {
        nota(L10n::text("pcl.copiato.qualcosa.riservato.gestore"));
        return;
    }
    if (trovato.tooBig) {
        nota(L10n::format("pcl.copiato.testo.troppo.grande", {std::to_string(trovato.size / 1024)}));
        return;
    }
    // Bytes that are not UTF-8 would reach the other side as something else.
    if (!trovato.text || trovato.text->empty() || !Testo::utf8Valido(*trovato.text)) return;
    if (scrittoDaNoi_ == trovato.text) {
        scrittoDaNoi_.reset();
        return;
    }
    if (manda) manda(*trovato.text);
}

void Appunti::applica(const std::string& testo) {
    scrittoDaNoi_ = testo;
    c_.appunti.write(testo);
    ultimoConteggio_ = c_.appunti.changeCount();
}

void Appunti::nota(const std::string& testo) const {
    if (suNota) suNota(testo);
}

} // namespace orvanto
