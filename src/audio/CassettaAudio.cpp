#include "audio/CassettaAudio.hpp"

namespace orvanto {

void CassettaAudio::metti(const PacchettoAudioAperto& pacchetto) {
    const std::lock_guard blocco(serratura_);
    if (quanti_ == capienza) {
        inizio_ = (inizio_ + 1) % capienza;
        --quanti_;
        ++lasciato_.traboccati;
    }
    coda_[static_cast<std::size_t>((inizio_ + quanti_) % capienza)] = pacchetto;
    ++quanti_;
}

void CassettaAudio::chiediAzzeramento() {
    const std::lock_guard blocco(serratura_);
    azzeramentoChiesto_ = true;
    inizio_ = quanti_ = 0;
}

bool CassettaAudio::travasa(CuscinettoAudio& cuscinetto, int senzaPosta, int strani) {
    const std::unique_lock blocco(serratura_, std::try_to_lock);
    if (!blocco.owns_lock()) return false;
    if (azzeramentoChiesto_) {
        azzeramentoChiesto_ = false;
        cuscinetto.azzera();
    }
    for (int k = 0; k < quanti_; ++k) {
        const PacchettoAudioAperto& p = coda_[static_cast<std::size_t>((inizio_ + k) % capienza)];
        cuscinetto.inserisci(p.contatore, p.volume, p.muto, p.campioni);
    }
    inizio_ = quanti_ = 0;
    lasciato_.conti = cuscinetto.conti();
    lasciato_.suona = cuscinetto.suona();
    lasciato_.mediaMs = cuscinetto.mediaMs();
    lasciato_.bersaglioMs = cuscinetto.bersaglioMs();
    lasciato_.senzaPosta = senzaPosta;
    lasciato_.strani = strani;
    return true;
}

CassettaAudio::Lettura CassettaAudio::leggi() const {
    const std::lock_guard blocco(serratura_);
    return lasciato_;
}

} // namespace orvanto
