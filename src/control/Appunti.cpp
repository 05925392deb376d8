#include "control/Appunti.hpp"

#include "foundation/L10n.hpp"
#include "foundation/Testo.hpp"
#include "platform/dispatch/WorkQueue.hpp"

#include <algorithm>

namespace orvanto {

namespace {

// The note's sizes, in the KB the user reads: the text's rounded up, so
// that it never reads as within the limit, and the limit rounded down to a
// tenth.
std::string kbPerEccesso(std::size_t byte) {
    return std::to_string((byte + 1023) / 1024);
}

std::string limiteInKb() {
    const std::size_t decimi = Appunti::massimo * 10 / 1024;
    return std::to_string(decimi / 10) + "." + std::to_string(decimi % 10);
}

} // namespace

Appunti::Appunti(Collegamenti collegamenti)
    : c_(collegamenti), ultimoConteggio_(c_.appunti.changeCount()), vivo_(std::make_shared<Appunti*>(this)) {
    c_.appunti.onChange([vivo = std::weak_ptr(vivo_), &principale = c_.principale] {
        principale.async([vivo] {
            if (auto io = vivo.lock(); io && (*io)->attivo_) (*io)->controlla();
        });
    });
}

Appunti::~Appunti() { c_.appunti.onChange({}); }

void Appunti::avvia() {
    if (attivo_) return;
    ultimoConteggio_ = c_.appunti.changeCount();
    attivo_ = true;
}

void Appunti::ferma() {
    attivo_ = false;
    scrittoDaNoi_.reset();
    // A read under way answers a watch that is over.
    ++giro_;
}

bool Appunti::attivo() const { return attivo_; }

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
                            if (auto io = vivo.lock()) {
                                (*io)->leggendo_ = false;
                                if (giro == (*io)->giro_) (*io)->esamina(std::move(trovato));
                            }
                            // A change told while this read was under way;
                            // the watch may be gone since.
                            if (auto io = vivo.lock(); io && (*io)->attivo_) (*io)->controlla();
                        });
                    });
}

void Appunti::esamina(Clipboard::Offer trovato) {
    if (trovato.secret || contiene(tipoRiservato, trovato.types) || contiene(tipoPasseggero, trovato.types)) {
        nota(L10n::text("pcl.copiato.qualcosa.riservato.gestore"));
        return;
    }
    if (trovato.tooBig) {
        nota(L10n::format("pcl.copiato.testo.troppo.grande", {kbPerEccesso(trovato.size), limiteInKb()}));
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
