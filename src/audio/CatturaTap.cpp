#include "audio/CatturaTap.hpp"

#include "audio/SessioneAudio.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace orvanto {

namespace {

constexpr const char* testiPasso[] = {"tap",    "uid del tap", "aggregato",   "formato",
                                      "ioproc", "avvio",       "non avviata", "già avviata"};

} // namespace

const char* testo(PassoCattura passo) {
    return testiPasso[static_cast<int>(passo)];
}

std::optional<PassoCattura> passoDaTesto(const std::string& t) {
    for (int i = 0; i < 8; ++i) {
        if (t == testiPasso[i]) {
            return static_cast<PassoCattura>(i);
        }
    }
    return std::nullopt;
}

CatturaTap::CatturaTap(int numero, std::shared_ptr<SystemAudioTap> strato, std::shared_ptr<SessioneAudio> sessione,
                       std::shared_ptr<ConsegnaAudio> consegna)
    : numero_(numero), strato_(std::move(strato)), sessione_(std::move(sessione)), consegna_(std::move(consegna)) {}

CatturaTap::~CatturaTap() {
    smonta();
}

EsitoCattura CatturaTap::prepara() {
    using P = PassoCattura;
    if (const int e = sessione_->assicuraSink()) {
        return EsitoCattura::errore(P::tap, e);
    }
    if (sessione_->monitor().empty()) {
        return EsitoCattura::errore(P::uidDelTap, EsitoCattura::nessunOggetto);
    }
    if (const int e = sessione_->assicuraPercorso()) {
        return EsitoCattura::errore(P::aggregato, e);
    }
    convertitore_ = ConvertitoreA48k::crea(4'096, sessione_->frequenza());
    if (!convertitore_) {
        return EsitoCattura::errore(P::formato, EsitoCattura::formatoInusabile);
    }
    frequenza_ = convertitore_->frequenzaIngresso();
    // The server downmixes to stereo; the stream only ever carries two channels.
    if (const int e = strato_->apriRegistrazione(sessione_->monitor(), convertitore_->frequenzaIngresso(),
                                                 [this](const BloccoIO& b) { blocco(b); }, flusso_)) {
        smonta();
        return EsitoCattura::errore(P::ioproc, e);
    }
    if (!flusso_) {
        return EsitoCattura::errore(P::ioproc, EsitoCattura::nessunOggetto);
    }
    return EsitoCattura::riuscito();
}

int CatturaTap::accendi() {
    if (!flusso_) {
        return EsitoCattura::senzaFlusso;
    }
    if (ioAcceso_) {
        return 0;
    }
    // Written before the IO thread can run: it reads it only once uncorked.
    dissolti_ = 0;
    if (const int e = flusso_->accendi()) {
        return e;
    }
    ioAcceso_ = true;
    return 0;
}

void CatturaTap::spegni() {
    if (flusso_ && ioAcceso_) {
        flusso_->spegni();
        ioAcceso_ = false;
    }
}

void CatturaTap::smonta() {
    // Destroying the stream waits for a block still being handled.
    flusso_.reset();
    ioAcceso_ = false;
}

void CatturaTap::pubblica() {
    if (!ioAcceso_) {
        std::lock_guard lock(serraturaConti_);
        pubblicati_ = miei_;
    }
}

ContiCattura CatturaTap::pubblicati() const {
    std::lock_guard lock(serraturaConti_);
    return pubblicati_;
}

void CatturaTap::blocco(const BloccoIO& dati) {
    ++miei_.blocchi;
    if (!convertitore_) {
        pubblicaSeLibero();
        return;
    }
    const auto strano = [&] {
        ++miei_.blocchiStrani;
        pubblicaSeLibero();
    };
    if (dati.buffer < 1) {
        return strano();
    }
    const BloccoIO::Buffer& primo = dati.buffers[0];
    const int c = primo.canali;
    if (c <= 0 || primo.dati == nullptr) {
        return strano();
    }
    std::size_t n = primo.byte < sizeof(float) * static_cast<std::size_t>(c)
                        ? 0
                        : primo.byte / (sizeof(float) * static_cast<std::size_t>(c));
    const float* sinistro = primo.dati;
    const float* destro = sinistro;
    int passo = 1;
    if (c >= 2) {
        destro = sinistro + 1;
        passo = c;
    } else if (dati.buffer >= 2 && dati.buffers[1].canali == 1 && dati.buffers[1].dati != nullptr) {
        destro = dati.buffers[1].dati;
        n = std::min(n, dati.buffers[1].byte / sizeof(float));
    }
    if (n == 0 || n > frameMassimi) {
        return strano();
    }
    if (dati.tempo) {
        if (tempoAtteso_ >= 0 && *dati.tempo != tempoAtteso_) {
            ++miei_.saltiDelTempo;
        }
        tempoAtteso_ = *dati.tempo + static_cast<double>(n);
    }
    if (!miei_.suonoVisto) {
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t k = i * static_cast<std::size_t>(passo);
            if (sinistro[k] != 0.0f || destro[k] != 0.0f) {
                miei_.suonoVisto = true;
                break;
            }
        }
    }
    const auto pezzo = static_cast<std::size_t>(convertitore_->pezzoMassimo());
    for (std::size_t inizio = 0; inizio < n; inizio += pezzo) {
        const auto quanti = static_cast<int>(std::min(pezzo, n - inizio));
        const std::size_t scosto = inizio * static_cast<std::size_t>(passo);
        const int m = convertitore_->converti(sinistro + scosto, destro + scosto, passo, quanti);
        const int k = std::min(m, daScartare_);
        daScartare_ -= k;
        miei_.campioniScartati += k;
        const int r = m - k;
        if (r <= 0) {
            continue;
        }
        // Faded in place: the outputs are ours until the next call.
        float* s = convertitore_->uscitaS() + k;
        float* d = convertitore_->uscitaD() + k;
        if (dissolti_ < dissolvenza) {
            if (dissolti_ == 0) {
                partenzaS_ = consegna_->ultimoS;
                partenzaD_ = consegna_->ultimoD;
            }
            const int quantiDissolti = std::min(dissolvenza - dissolti_, r);
            for (int i = 0; i < quantiDissolti; ++i) {
                const auto w = static_cast<float>(
                    0.5 - 0.5 * std::cos((dissolti_ + i + 0.5) * std::numbers::pi / dissolvenza));
                s[i] = s[i] * w + partenzaS_ * (1 - w);
                d[i] = d[i] * w + partenzaD_ * (1 - w);
            }
            dissolti_ += quantiDissolti;
        }
        consegna_->suBlocco(s, d, r);
        consegna_->ultimoS = s[r - 1];
        consegna_->ultimoD = d[r - 1];
        miei_.campioniConsegnati += r;
    }
    miei_.campioniIngresso += static_cast<std::int64_t>(n);
    pubblicaSeLibero();
}

void CatturaTap::pubblicaSeLibero() {
    if (serraturaConti_.try_lock()) {
        pubblicati_ = miei_;
        serraturaConti_.unlock();
    } else {
        ++miei_.pubblicazioniRimandate;
    }
}

EsitoCattura TapMuto::accendi() {
    if (const int e = sessione_->muta()) {
        return EsitoCattura::errore(PassoCattura::aggregato, e);
    }
    return EsitoCattura::riuscito();
}

EsitoCattura TapMuto::smonta() {
    if (const int e = sessione_->smuta()) {
        return EsitoCattura::errore(PassoCattura::aggregato, e);
    }
    return EsitoCattura::riuscito();
}

} // namespace orvanto
