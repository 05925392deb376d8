#include "sender/pipeline/RiservaDatagrammi.hpp"

#include <algorithm>

namespace orvanto {

RiservaDatagrammi& RiservaDatagrammi::condivisa() {
    // Never destroyed: a send queue may still hand buffers back while the
    // process exits.
    static RiservaDatagrammi* riserva = new RiservaDatagrammi;
    return *riserva;
}

void RiservaDatagrammi::prendi(std::size_t quanti, std::vector<Datagram>& verso) {
    verso.reserve(verso.size() + quanti);
    {
        std::lock_guard guard(mutex_);
        const std::size_t presi = std::min(quanti, tenuti_.size());
        for (std::size_t i = 0; i < presi; ++i) {
            verso.push_back(std::move(tenuti_.back()));
            tenuti_.pop_back();
        }
        quanti -= presi;
    }
    for (; quanti > 0; --quanti) {
        verso.emplace_back().reserve(capacita);
    }
}

void RiservaDatagrammi::restituisci(std::vector<Datagram>& spesi) {
    {
        std::lock_guard guard(mutex_);
        if (tenuti_.capacity() < massimoTenuti) tenuti_.reserve(massimoTenuti);
        for (auto& buffer : spesi) {
            if (tenuti_.size() >= massimoTenuti) break;
            if (buffer.capacity() != capacita) continue;
            buffer.clear();
            tenuti_.push_back(std::move(buffer));
        }
    }
    // Outside the lock: what was not kept is freed here.
    spesi.clear();
}

std::size_t RiservaDatagrammi::tenuti() const {
    std::lock_guard guard(mutex_);
    return tenuti_.size();
}

} // namespace orvanto
