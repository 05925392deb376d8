#include "screen/AvvisoConnessioneInCorso.hpp"

#include "foundation/L10n.hpp"
#include "foundation/Testo.hpp"
#include "platform/dispatch/WorkQueue.hpp"
#include "screen/Debole.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace orvanto {

AvvisoConnessioneInCorso::AvvisoConnessioneInCorso(const std::string& nome, const std::optional<std::string>& altro,
                                                   int secondi, std::function<void()> suAnnulla,
                                                   std::function<void()> suChiudi, std::unique_ptr<VistaAvviso> vista,
                                                   WorkQueue& coda)
    : vista_(std::move(vista)), coda_(coda), suAnnulla_(std::move(suAnnulla)), suChiudi_(std::move(suChiudi)),
      totale_(std::max(secondi, 1)), vivo_(std::make_shared<AvvisoConnessioneInCorso*>(this)) {
    VistaAvviso::Contenuto c;
    c.titolo = L10n::format("sc.conn.corso.titolo", {Testo::perMostrare(nome)});
    c.corpo = altro ? L10n::format("sc.conn.corso.controllo", {Testo::perMostrare(*altro)})
                    : L10n::text("sc.conn.corso.trasferimento");
    c.suAnnulla = debole(vivo_, [](AvvisoConnessioneInCorso& a) { a.premutoAnnulla(); });
    c.suChiudi = debole(vivo_, [](AvvisoConnessioneInCorso& a) { a.premutoChiudi(); });
    vista_->costruisci(c);
    aggiorna();
}

AvvisoConnessioneInCorso::~AvvisoConnessioneInCorso() = default;

void AvvisoConnessioneInCorso::aggiorna() {
    const double resto = std::ceil(totale_ - trascorsi_);
    const long secondi = resto < 1 ? 0 : static_cast<long>(resto);
    vista_->aggiorna(L10n::format("sc.conn.corso.tra", {std::to_string(secondi)}),
                     std::max(totale_ - trascorsi_, 0.0), totale_);
}

void AvvisoConnessioneInCorso::mostra() {
    vista_->mostra();
    orologio_.emplace(coda_, std::chrono::milliseconds(100), [this] { passaTempo(); });
}

void AvvisoConnessioneInCorso::passaTempo() {
    if (finito_) return;
    trascorsi_ += 0.1;
    aggiorna();
    if (trascorsi_ >= totale_) {
        finito_ = true;
        // The answer closes and may release this notice: nothing of it is used after.
        if (auto annulla = suAnnulla_) annulla();
    }
}

void AvvisoConnessioneInCorso::premutoAnnulla() {
    if (finito_) return;
    finito_ = true;
    if (auto annulla = suAnnulla_) annulla();
}

void AvvisoConnessioneInCorso::premutoChiudi() {
    if (finito_) return;
    finito_ = true;
    if (auto chiudi = suChiudi_) chiudi();
}

void AvvisoConnessioneInCorso::chiudi() {
    finito_ = true;
    orologio_.reset();
    vista_->nascondi();
}

} // namespace orvanto
