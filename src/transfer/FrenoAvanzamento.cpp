#include "transfer/FrenoAvanzamento.hpp"

namespace orvanto {

FrenoAvanzamento::FrenoAvanzamento(std::chrono::steady_clock::duration ogniQuanto, Adesso adesso)
    : ogniQuanto_(ogniQuanto), adesso_(std::move(adesso)) {}

bool FrenoAvanzamento::passa(bool forzato) {
    const std::lock_guard blocco(serratura_);
    const auto adesso = adesso_();
    if (!forzato && ultimo_ && adesso - *ultimo_ < ogniQuanto_) return false;
    ultimo_ = adesso;
    return true;
}

} // namespace orvanto
