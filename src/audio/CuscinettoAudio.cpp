#include "audio/CuscinettoAudio.hpp"

#include <algorithm>
#include <cstring>

namespace orvanto {

namespace {

constexpr int passiInviluppo = 96;
constexpr float passoGuadagno = 1.0f / 480.0f;
constexpr std::int64_t finestraCalma = 2'880'000;
// A packet on time arrives with the target less two packets still ahead of
// it (the one playing and the one begun next); a lowering waits until every
// arrival of the calm window kept half of that (25 ms at a target of 12).
constexpr int margineCalmo(int bersaglio) {
    return (bersaglio - 2) * CuscinettoAudio::fotogrammi / 2;
}
constexpr std::int64_t finestraVuoto = 48'000;
constexpr std::int64_t intervalloSalite = 9'600;
constexpr std::int64_t intervalloCorrezioni = 96'000;
constexpr double lisciatura = 0.005;
constexpr std::uint64_t saltoOltre = 48;
constexpr std::uint64_t finestraRitardo = 63;
constexpr std::uint64_t finestraAvanti = 63;
constexpr std::uint64_t finestraAttesa = 62;
// The end of the run before the look-ahead: room for a full fade-out.
constexpr int guardaA = CuscinettoAudio::fotogrammi - passiInviluppo;

float campione(std::int16_t valore) { return static_cast<float>(valore) / 32767.0f; }

} // namespace

float CuscinettoAudio::guadagnoDi(std::uint16_t volume, bool muto) {
    if (muto) return 0.0f;
    const float v = static_cast<float>(volume) / 65535.0f;
    return v * v;
}

std::optional<int> CuscinettoAudio::bersaglioAlzato(int bersaglio) {
    if (bersaglio >= bersaglioMassimo) return std::nullopt;
    return bersaglio < bersaglioMassimo - 4 ? bersaglio + 4 : bersaglioMassimo;
}

std::optional<int> CuscinettoAudio::bersaglioAbbassato(int bersaglio) {
    if (bersaglio <= bersaglioMinimo) return std::nullopt;
    return std::max(bersaglio - 2, bersaglioMinimo);
}

bool CuscinettoAudio::presente(std::uint64_t contatore) const {
    const Posto& posto = posti_[postoDi(contatore)];
    return posto.pieno && posto.contatoreDi == contatore;
}

bool CuscinettoAudio::copertoDaPoco(std::uint64_t contatore) const {
    const int scritti = std::min(copertiScritti_, posti);
    for (int i = 0; i < scritti; ++i) {
        if (copertiContatore_[i] == contatore && conti_.campioniUsciti - copertiQuando_[i] <= finestraVuoto) {
            return true;
        }
    }
    return false;
}

std::optional<std::uint64_t> CuscinettoAudio::piuVecchioLetto() const {
    if (!suona_ || posizione_ >= fotogrammi) return std::nullopt;
    std::optional<std::uint64_t> piuVecchio;
    for (const int posto : {postoA_, postoB_}) {
        if (posto < 0) continue;
        const std::uint64_t c = posti_[posto].contatoreDi;
        if (!piuVecchio || c < *piuVecchio) piuVecchio = c;
    }
    return piuVecchio;
}

void CuscinettoAudio::nuovaCalma() {
    suonatiAInizioCalma_ = conti_.campioniSuonati;
    margineMinimo_ = std::numeric_limits<int>::max();
}

void CuscinettoAudio::registraVuoto() {
    if (conti_.campioniUsciti - ultimoVuoto_ < intervalloSalite) return;
    ultimoVuoto_ = conti_.campioniUsciti;
    ++conti_.vuoti;
    daTogliere_ = 0;
    nuovaCalma();
    if (daAggiungere_ != 0) return;
    const auto nuovo = bersaglioAlzato(bersaglio_);
    if (!nuovo) return;
    if (suona_) daAggiungere_ = *nuovo - bersaglio_;
    bersaglio_ = *nuovo;
    ++conti_.salite;
}

CuscinettoAudio::Esito CuscinettoAudio::inserisci(std::uint64_t c, std::uint16_t volume, bool muto,
                                                  std::span<const std::int16_t, PacchettoAudio::campioni> campioni) {
    if (attesoDopoVuoto_) {
        if (conti_.campioniUsciti - uscitiAlVuoto_ > finestraVuoto) {
            attesoDopoVuoto_.reset();
        } else if (c == *attesoDopoVuoto_) {
            attesoDopoVuoto_.reset();
            registraVuoto();
        }
    }
    const auto tardi = [&] {
        ++conti_.inRitardo;
        if (copertoDaPoco(c)) registraVuoto();
        return Esito::inRitardo;
    };
    if (consumatoFino_ && c < *consumatoFino_) return tardi();
    if (presente(c)) {
        ++conti_.doppi;
        return Esito::doppio;
    }
    if (massimo_ && c < *massimo_ && *massimo_ - c >= finestraRitardo) return tardi();
    if (suona_) {
        // Storing c must never overwrite a slot that the packet in play still reads.
        const auto letto = piuVecchioLetto();
        if (c >= prossimo_ + finestraAvanti || (letto && c >= *letto + posti)) {
            ++conti_.troppoAvanti;
            return Esito::troppoAvanti;
        }
        const std::uint64_t margine = static_cast<std::uint64_t>(std::max(fotogrammi - posizione_, 0)) +
                                      static_cast<std::uint64_t>(fotogrammi) * (c - prossimo_);
        if (margine < static_cast<std::uint64_t>(margineMinimo_)) {
            margineMinimo_ = static_cast<int>(margine);
        }
    } else if (piuVecchioInAttesa_ && c > *piuVecchioInAttesa_ + finestraAttesa) {
        const std::uint64_t primo = c - finestraAttesa;
        consumatoFino_ = primo;
        piuVecchioInAttesa_.reset();
        for (Posto& posto : posti_) {
            if (!posto.pieno) continue;
            if (posto.contatoreDi < primo) {
                posto.pieno = false;
            } else if (!piuVecchioInAttesa_ || posto.contatoreDi < *piuVecchioInAttesa_) {
                piuVecchioInAttesa_ = posto.contatoreDi;
            }
        }
    }
    Posto& posto = posti_[postoDi(c)];
    std::memcpy(posto.campioni.data(), campioni.data(), sizeof posto.campioni);
    posto.contatoreDi = c;
    posto.pieno = true;
    posto.volumeDi = volume;
    posto.mutoDi = muto;
    if (!suona_) piuVecchioInAttesa_ = piuVecchioInAttesa_ ? std::min(*piuVecchioInAttesa_, c) : c;
    massimo_ = massimo_ ? std::max(*massimo_, c) : c;
    ++conti_.inseriti;
    return Esito::preso;
}

void CuscinettoAudio::parti() {
    const std::uint64_t s = *massimo_ - static_cast<std::uint64_t>(bersaglio_) + 1;
    for (const Posto& posto : posti_) {
        if (posto.pieno && posto.contatoreDi >= *piuVecchioInAttesa_ && posto.contatoreDi < s) {
            ++conti_.saltatiAllaPartenza;
        }
    }
    suona_ = true;
    ++conti_.partenze;
    prossimo_ = s;
    consumatoFino_ = s;
    piuVecchioInAttesa_.reset();
    posizione_ = fotogrammi;
    guardatoAvanti_ = true;
    finale_.reset();
    inviluppo_ = inviluppoBersaglio_ = 0;
    media_ = static_cast<double>(fotogrammi) * bersaglio_;
    ultimaCorrezione_ = conti_.campioniUsciti;
    daAggiungere_ = daTogliere_ = 0;
}

void CuscinettoAudio::comincia(std::uint64_t a, std::optional<std::uint64_t> b, std::uint64_t v) {
    postoA_ = postoDi(a);
    postoB_ = b ? postoDi(*b) : -1;
    incrocio_ = b.has_value();
    posizione_ = 0;
    guardatoAvanti_ = false;
    inviluppoBersaglio_ = passiInviluppo;
    const Posto& posto = posti_[postoDi(v)];
    guadagnoBersaglio_ = guadagnoDi(posto.volumeDi, posto.mutoDi);
    if (!guadagnoPronto_) {
        guadagno_ = guadagnoBersaglio_;
        guadagnoPronto_ = true;
    }
}

void CuscinettoAudio::nascondi() {
    postoA_ = postoB_ = -1;
    incrocio_ = false;
    posizione_ = 0;
    guardatoAvanti_ = false;
    inviluppoBersaglio_ = 0;
    ++conti_.nascosti;
    finale_.reset();
    const int voce = copertiScritti_ % posti;
    copertiContatore_[voce] = prossimo_;
    copertiQuando_[voce] = conti_.campioniUsciti;
    ++copertiScritti_;
}

void CuscinettoAudio::alConfine() {
    const std::int64_t usciti = conti_.campioniUsciti;
    if (!massimo_ || *massimo_ < prossimo_) {
        suona_ = false;
        ++conti_.svuotamenti;
        consumatoFino_ = prossimo_;
        piuVecchioInAttesa_.reset();
        finale_.reset();
        postoA_ = postoB_ = -1;
        incrocio_ = false;
        inviluppo_ = inviluppoBersaglio_ = 0;
        attesoDopoVuoto_ = prossimo_;
        uscitiAlVuoto_ = usciti;
        return;
    }
    const std::uint64_t q = *massimo_ - prossimo_ + 1;
    media_ += lisciatura * (static_cast<double>(fotogrammi) * static_cast<double>(q) - media_);

    if (q > saltoOltre) {
        const std::uint64_t h = *massimo_ - static_cast<std::uint64_t>(bersaglio_) + 1;
        if (presente(h)) {
            ++conti_.salti;
            if (presente(prossimo_)) {
                comincia(prossimo_, h, h);
            } else {
                comincia(h, std::nullopt, h);
            }
            finale_ = h;
            prossimo_ = h + 1;
            consumatoFino_ = prossimo_;
            media_ = static_cast<double>(fotogrammi) * bersaglio_;
            ultimaCorrezione_ = usciti;
            daAggiungere_ = daTogliere_ = 0;
            return;
        }
    }

    if (conti_.campioniSuonati - suonatiAInizioCalma_ >= finestraCalma) {
        if (daAggiungere_ == 0 && margineMinimo_ >= margineCalmo(bersaglio_)) {
            if (const auto nuovo = bersaglioAbbassato(bersaglio_)) {
                daTogliere_ += bersaglio_ - *nuovo;
                bersaglio_ = *nuovo;
                ++conti_.discese;
            }
        }
        nuovaCalma();
    }

    // The drift band, from half the target (never under two packets) to five
    // thirds of it: 6 to 20 packets at a target of 12, and a shallow target
    // corrected before it runs dry or grows late.
    const double basso = std::max(static_cast<double>(bersaglio_) / 2, 2.0) * fotogrammi;
    const double alto = static_cast<double>(bersaglio_) * fotogrammi * 5 / 3;
    if (daTogliere_ > 0 && basso > media_ - fotogrammi) daTogliere_ = 0;
    if (daAggiungere_ > 0 && media_ + fotogrammi > alto) daAggiungere_ = 0;

    if (usciti - ultimaCorrezione_ >= intervalloCorrezioni) {
        if (q >= 3 && (media_ > alto || daTogliere_ > 0) && presente(prossimo_) && presente(prossimo_ + 1)) {
            // Two packets play in the time of one.
            comincia(prossimo_, prossimo_ + 1, prossimo_ + 1);
            finale_ = prossimo_ + 1;
            prossimo_ += 2;
            consumatoFino_ = prossimo_;
            ++conti_.tolti;
            media_ -= fotogrammi;
            ultimaCorrezione_ = usciti;
            if (daTogliere_ > 0) --daTogliere_;
            return;
        }
        if ((media_ < basso || daAggiungere_ > 0) && finale_ && prossimo_ > 0 && *finale_ == prossimo_ - 1 &&
            presente(*finale_) && presente(prossimo_)) {
            // Leads back into the end of the last packet: `prossimo` then plays again in full.
            comincia(prossimo_, *finale_, prossimo_);
            ++conti_.ripetuti;
            media_ += fotogrammi;
            ultimaCorrezione_ = usciti;
            if (daAggiungere_ > 0) --daAggiungere_;
            return;
        }
    }

    if (presente(prossimo_)) {
        comincia(prossimo_, std::nullopt, prossimo_);
        finale_ = prossimo_;
    } else {
        nascondi();
    }
    ++prossimo_;
    consumatoFino_ = prossimo_;
}

int CuscinettoAudio::suonaDentro(float* sinistro, float* destro, int quanti) {
    const int fine = guardatoAvanti_ ? fotogrammi : guardaA;
    const int k = std::min(fine - posizione_, quanti);
    const std::int16_t* a = postoA_ >= 0 ? posti_[postoA_].campioni.data() : nullptr;
    const std::int16_t* b = incrocio_ && postoB_ >= 0 ? posti_[postoB_].campioni.data() : nullptr;
    for (int j = 0; j < k; ++j) {
        const int p = posizione_ + j;
        float l = 0;
        float r = 0;
        if (a) {
            l = campione(a[2 * p]);
            r = campione(a[2 * p + 1]);
            if (b) {
                const float w = static_cast<float>(p) / static_cast<float>(fotogrammi - 1);
                l = l * (1 - w) + campione(b[2 * p]) * w;
                r = r * (1 - w) + campione(b[2 * p + 1]) * w;
            }
        }
        if (inviluppo_ < inviluppoBersaglio_) {
            ++inviluppo_;
        } else if (inviluppo_ > inviluppoBersaglio_) {
            --inviluppo_;
        }
        // Snaps within a step so that a full-scale ramp never takes a 481st frame to float rounding.
        if (guadagno_ < guadagnoBersaglio_) {
            guadagno_ = guadagnoBersaglio_ - guadagno_ <= passoGuadagno * 1.001f ? guadagnoBersaglio_
                                                                                  : guadagno_ + passoGuadagno;
        } else if (guadagno_ > guadagnoBersaglio_) {
            guadagno_ = guadagno_ - guadagnoBersaglio_ <= passoGuadagno * 1.001f ? guadagnoBersaglio_
                                                                                  : guadagno_ - passoGuadagno;
        }
        const float scala = static_cast<float>(inviluppo_) / passiInviluppo * guadagno_;
        sinistro[j] = l * scala;
        destro[j] = r * scala;
    }
    conti_.campioniUsciti += k;
    conti_.campioniSuonati += k;
    posizione_ += k;
    if (!guardatoAvanti_ && posizione_ >= guardaA) {
        guardatoAvanti_ = true;
        if (!presente(prossimo_)) inviluppoBersaglio_ = 0;
    }
    return k;
}

void CuscinettoAudio::riempi(float* sinistro, float* destro, int n) {
    if (n < 1) return;
    if (!suona_ && piuVecchioInAttesa_ && massimo_ &&
        *massimo_ - *piuVecchioInAttesa_ + 1 >= static_cast<std::uint64_t>(bersaglio_)) {
        parti();
    }
    int d = 0;
    while (suona_ && d < n) {
        if (posizione_ >= fotogrammi) {
            alConfine();
        } else {
            d += suonaDentro(sinistro + d, destro + d, n - d);
        }
    }
    std::fill(sinistro + d, sinistro + n, 0.0f);
    std::fill(destro + d, destro + n, 0.0f);
    conti_.campioniUsciti += n - d;
}

void CuscinettoAudio::azzera() {
    for (Posto& posto : posti_) posto.pieno = false;
    suona_ = false;
    consumatoFino_.reset();
    massimo_.reset();
    piuVecchioInAttesa_.reset();
    finale_.reset();
    attesoDopoVuoto_.reset();
    prossimo_ = 0;
    postoA_ = postoB_ = -1;
    incrocio_ = false;
    posizione_ = fotogrammi;
    guardatoAvanti_ = true;
    inviluppo_ = inviluppoBersaglio_ = 0;
    guadagnoPronto_ = false;
    media_ = 0;
    copertiScritti_ = 0;
    daAggiungere_ = daTogliere_ = 0;
    nuovaCalma();
}

} // namespace orvanto
