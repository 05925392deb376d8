#include "mirror/GuardiaSpecchio.hpp"

namespace orvanto {

namespace {

using namespace std::chrono_literals;

constexpr auto intervalloRiavvii = 10s;
constexpr int secondiPrimaDelRiavvio = 3;
constexpr int secondiPrimaDellaUSB = 3;
constexpr int lettureDelFantasma = 3;
constexpr std::uint64_t primoFNV = 0x100000001b3ULL;

} // namespace

std::uint64_t GuardiaSpecchio::impronta(const std::uint8_t* base, std::ptrdiff_t passo, int larghezza,
                                        int righe) {
    if (!base) return 0;
    std::uint64_t f = improntaIniziale;
    for (int i = 1; i < 16; i += 2) {
        const std::uint8_t* riga = base + static_cast<std::ptrdiff_t>(i * righe / 16) * passo;
        for (int k = 1; k < 16; k += 2)
            f = (f ^ riga[k * larghezza / 16]) * primoFNV;
    }
    return f;
}

void GuardiaSpecchio::fotogramma(std::uint64_t impronta) {
    fotogrammi_.fetch_add(1);
    // Only the frame queue writes the fingerprint: a load and a store are enough.
    if (impronta == ultimaImpronta_.load()) {
        fotogrammiUguali_.fetch_add(1);
    } else {
        fotogrammiUguali_.store(0);
        ultimaImpronta_.store(impronta);
    }
}

GuardiaSpecchio::Esito GuardiaSpecchio::ogniSecondo(Istante adesso, bool sparito, bool conSessione,
                                                    const ContaTelefoni& contaTelefoni) {
    Esito esito;
    const int n = fotogrammi_.exchange(0);
    fotogrammiAlSecondo_ = n;

    if (!sparito) {
        if (n > 0) {
            secondiSenzaFotogrammi_ = 0;
            lettureSenzaTelefoni_ = 0;
            if (fantasma_) {
                fantasma_ = false;
                esito.fantasmaFinito = true;
            }
        } else {
            ++secondiSenzaFotogrammi_;
            if (!fantasma_ && secondiSenzaFotogrammi_ >= secondiPrimaDellaUSB) {
                const auto lettura = contaTelefoni ? contaTelefoni() : TelefoniSullaUSB::Conteggio{0, true};
                if (!lettura.fallito && lettura.telefoni == 0) {
                    if (++lettureSenzaTelefoni_ >= lettureDelFantasma) {
                        fantasma_ = true;
                        esito.fantasmaDa = secondiSenzaFotogrammi_;
                    }
                } else {
                    lettureSenzaTelefoni_ = 0;
                }
            }
        }
    }

    if (!conSessione) return esito;
    const bool riavviabile = !ultimoRiavvio_ || adesso - *ultimoRiavvio_ > intervalloRiavvii;
    if (n > 0) {
        secondiFermi_ = 0;
        if (fotogrammiUguali_.load() < n) {
            secondiUguali_ = 0;
            riavviatoPerImmagineFerma_ = false;
            return esito;
        }
        if (++secondiUguali_ < secondiPrimaDelRiavvio || riavviatoPerImmagineFerma_ || !riavviabile)
            return esito;
        riavviatoPerImmagineFerma_ = true;
        secondiUguali_ = 0;
    } else {
        if (++secondiFermi_ < secondiPrimaDelRiavvio || !riavviabile) return esito;
    }
    ultimoRiavvio_ = adesso;
    esito.riavvia = true;
    return esito;
}

void GuardiaSpecchio::catturaAvviata() {
    fotogrammi_.store(0);
    fotogrammiAlSecondo_ = 0;
    secondiFermi_ = 0;
    fotogrammiUguali_.store(0);
    secondiUguali_ = 0;
}

void GuardiaSpecchio::sparito() {
    fantasma_ = false;
}

void GuardiaSpecchio::tornato() {
    fantasma_ = false;
    secondiSenzaFotogrammi_ = 0;
    lettureSenzaTelefoni_ = 0;
}

} // namespace orvanto
