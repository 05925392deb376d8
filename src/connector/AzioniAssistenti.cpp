#include "connector/AzioniAssistenti.hpp"

namespace orvanto {

AzioniAssistenti& AzioniAssistenti::condiviso() {
    static AzioniAssistenti azioni;
    return azioni;
}

} // namespace orvanto
