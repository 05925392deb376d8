#include "transfer/Annulla.hpp"

namespace orvanto {

void Annulla::annulla() {
    {
        std::lock_guard lock(serratura_);
        chiesto_ = true;
    }
    taglio_.taglia();
}

bool Annulla::chiesto() const {
    std::lock_guard lock(serratura_);
    return chiesto_;
}

} // namespace orvanto
