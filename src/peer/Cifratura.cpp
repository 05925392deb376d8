#include "peer/Cifratura.hpp"

#include "foundation/stream/ByteOrder.hpp"
#include "peer/ErroreCifratura.hpp"
#include "peer/EtichetteCifratura.hpp"

#include <algorithm>
#include <cstdio>

namespace orvanto {
namespace {

constexpr std::uint64_t ultimoContatore = 0xFFFF'FFFF'FFFF'FFFEull;

std::uint64_t leggi64(const std::uint8_t* p) {
    return (std::uint64_t{ByteOrder::read32(p)} << 32) | ByteOrder::read32(p + 4);
}

void scrivi64(std::uint8_t* p, std::uint64_t v) {
    ByteOrder::write32(p, static_cast<std::uint32_t>(v >> 32));
    ByteOrder::write32(p + 4, static_cast<std::uint32_t>(v));
}

// Derived straight into the key's own storage, so that no copy is left behind.
void derivaIn(Crypto::SymmetricKey& chiave, std::span<const std::uint8_t> segreto,
              std::span<const std::uint8_t> sale, std::string_view etichetta) {
    if (!Crypto::hkdfSha256Into(segreto, sale, EtichetteCifratura::byte(etichetta), chiave))
        throw ErroreCifratura::chiaveAltrui();
}

Crypto::Nonce nonceDa(std::span<const std::uint8_t> dodiciByte) {
    Crypto::Nonce nonce{};
    std::copy(dodiciByte.begin(), dodiciByte.end(), nonce.begin());
    return nonce;
}

} // namespace

Cifratura::Cifratura()
    : mia_(Crypto::AgreementKey::generate()), codiceDiConferma_("\u00B7\u00B7\u00B7\u00B7\u00B7\u00B7") {
    // A prefix that is not random could repeat a nonce under a key: as fatal
    // as a key that is not.
    Crypto::randomSecret(prefisso_);
}

Cifratura::~Cifratura() {
    for (auto* chiave : {&perScrivere_, &perLeggere_, &chiaveAudio_, &chiaveSchermo_})
        if (*chiave) Crypto::cleanse(**chiave);
}

Crypto::PublicKey Cifratura::chiavePubblica() const {
    return mia_.publicKey();
}

Crypto::Digest Cifratura::impegno() const {
    return Crypto::sha256(chiavePubblica());
}

bool Cifratura::verificaImpegno(Byte impegno, Byte chiave) {
    if (impegno.size() != 32 || chiave.size() != 32) return false;
    return Crypto::equalConstantTime(Crypto::sha256(chiave), impegno);
}

void Cifratura::deriva(Byte chiaveAltrui) {
    if (chiaveAltrui.size() != Crypto::PublicKey{}.size()) throw ErroreCifratura::chiaveAltrui();
    Crypto::PublicKey altrui{};
    std::copy(chiaveAltrui.begin(), chiaveAltrui.end(), altrui.begin());
    // A low-order peer key gives the all-zero secret: refused by the layer.
    auto segreto = mia_.sharedSecret(altrui);
    if (!segreto) throw ErroreCifratura::chiaveAltrui();
    const Crypto::Wipe cancellaSegreto(*segreto);

    const Crypto::PublicKey mia = chiavePubblica();
    const bool primo = std::lexicographical_compare(mia.begin(), mia.end(), altrui.begin(), altrui.end());
    std::array<std::uint8_t, 64> sale{};
    std::copy(primo ? mia.begin() : altrui.begin(), primo ? mia.end() : altrui.end(), sale.begin());
    std::copy(primo ? altrui.begin() : mia.begin(), primo ? altrui.end() : mia.end(), sale.begin() + 32);

    derivaIn((primo ? perScrivere_ : perLeggere_).emplace(), *segreto, sale,
             EtichetteCifratura::primaDirezione);
    derivaIn((primo ? perLeggere_ : perScrivere_).emplace(), *segreto, sale,
             EtichetteCifratura::secondaDirezione);

    Crypto::SymmetricKey chiaveCodice{};
    const Crypto::Wipe cancellaCodice(chiaveCodice);
    derivaIn(chiaveCodice, *segreto, sale, EtichetteCifratura::codice);
    char cifre[8];
    std::snprintf(cifre, sizeof cifre, "%06u", ByteOrder::read32(chiaveCodice.data()) % 1'000'000u);
    codiceDiConferma_ = cifre;
    derivaIn(chiaveAudio_.emplace(), *segreto, sale, EtichetteCifratura::audio);
    derivaIn(chiaveSchermo_.emplace(), *segreto, sale, EtichetteCifratura::schermo);
}

Crypto::Nonce Cifratura::prossimoNonce() {
    if (contatore_ >= ultimoContatore) throw ErroreCifratura::contatoreFinito();
    ++contatore_;
    Crypto::Nonce nonce{};
    std::copy(prefisso_.begin(), prefisso_.end(), nonce.begin());
    scrivi64(nonce.data() + prefisso_.size(), contatore_);
    return nonce;
}

void Cifratura::controllaProvenienza(Byte prefisso, std::uint64_t contatore) const {
    if (prefissoAltrui_ && !std::equal(prefisso.begin(), prefisso.end(), prefissoAltrui_->begin()))
        throw ErroreCifratura::sigilloRotto();
    if (!primoRicevuto_ && contatore <= ultimoRicevuto_) throw ErroreCifratura::ripetuto(contatore);
}

// Only an authenticated frame may bind the peer's prefix: a forged first
// frame must not lock the real peer out.
void Cifratura::accetta(Byte prefisso, std::uint64_t contatore) {
    if (!prefissoAltrui_) {
        prefissoAltrui_.emplace();
        std::copy(prefisso.begin(), prefisso.end(), prefissoAltrui_->begin());
    }
    ultimoRicevuto_ = contatore;
    primoRicevuto_ = false;
}

std::vector<std::uint8_t> Cifratura::sigilla(Byte testo) {
    std::lock_guard lock(serratura_);
    if (!perScrivere_) throw ErroreCifratura::chiaveAltrui();
    if (testo.size() > massimoTesto) throw ErroreCifratura::sigilloRotto();
    const Crypto::Nonce nonce = prossimoNonce();
    std::vector<std::uint8_t> fotogramma(lunghezzaTesta + testo.size() + lunghezzaSigillo);
    ByteOrder::write16(fotogramma.data(), static_cast<std::uint16_t>(testo.size()));
    std::copy(nonce.begin(), nonce.end(), fotogramma.begin() + 2);
    const std::span<std::uint8_t> uscita(fotogramma);
    if (!Crypto::sealInto(*perScrivere_, nonce, testo, uscita.first(2), uscita.subspan(lunghezzaTesta)))
        throw ErroreCifratura::sigilloRotto();
    return fotogramma;
}

std::optional<std::size_t> Cifratura::lunghezzaDa(Byte inizio) {
    if (inizio.size() < 2) return std::nullopt;
    const std::size_t l = ByteOrder::read16(inizio.data());
    if (l == 0) return std::nullopt;
    return l;
}

std::vector<std::uint8_t> Cifratura::apri(Byte fotogramma) {
    std::lock_guard lock(serratura_);
    if (!perLeggere_) throw ErroreCifratura::sigilloRotto();
    if (fotogramma.size() < lunghezzaTesta + lunghezzaSigillo + 1 ||
        fotogramma.size() != ByteOrder::read16(fotogramma.data()) + lunghezzaTesta + lunghezzaSigillo)
        throw ErroreCifratura::sigilloRotto();
    const Byte prefisso = fotogramma.subspan(2, 4);
    const std::uint64_t contatore = leggi64(fotogramma.data() + 6);
    controllaProvenienza(prefisso, contatore);
    std::vector<std::uint8_t> testo(fotogramma.size() - lunghezzaTesta - lunghezzaSigillo);
    if (!Crypto::openInto(*perLeggere_, nonceDa(fotogramma.subspan(2, 12)),
                          fotogramma.subspan(lunghezzaTesta), fotogramma.first(2), testo))
        throw ErroreCifratura::sigilloRotto();
    accetta(prefisso, contatore);
    return testo;
}

void Cifratura::sigillaGrande(Byte pezzo, TestaGrande& testa, std::span<std::uint8_t> cifrato,
                              Sigillo& sigillo) {
    std::lock_guard lock(serratura_);
    if (!perScrivere_ || pezzo.empty() || pezzo.size() > massimoPezzo || cifrato.size() != pezzo.size())
        throw ErroreCifratura::sigilloRotto();
    const Crypto::Nonce nonce = prossimoNonce();
    ByteOrder::write32(testa.data(), static_cast<std::uint32_t>(pezzo.size()));
    std::copy(nonce.begin(), nonce.end(), testa.begin() + 4);
    std::array<std::uint8_t, 8> autenticato{};
    std::copy(testa.begin(), testa.begin() + 4, autenticato.begin());
    const auto etichetta = EtichetteCifratura::byte(EtichetteCifratura::grande);
    std::copy(etichetta.begin(), etichetta.end(), autenticato.begin() + 4);
    if (!Crypto::sealDetached(*perScrivere_, nonce, pezzo, autenticato, cifrato, sigillo))
        throw ErroreCifratura::sigilloRotto();
}

std::optional<std::size_t> Cifratura::lunghezzaGrandeDa(Byte inizio) {
    if (inizio.size() < 4) return std::nullopt;
    const std::size_t l = ByteOrder::read32(inizio.data());
    if (l < 1 || l > massimoPezzo) return std::nullopt;
    return l;
}

void Cifratura::apriGrande(Byte testa, Byte cifrato, Byte sigillo, std::span<std::uint8_t> testo) {
    std::lock_guard lock(serratura_);
    if (!perLeggere_ || testa.size() != lunghezzaTestaGrande || sigillo.size() != lunghezzaSigillo)
        throw ErroreCifratura::sigilloRotto();
    const auto l = lunghezzaGrandeDa(testa);
    if (!l || cifrato.size() != *l || testo.size() != *l) throw ErroreCifratura::sigilloRotto();
    const Byte prefisso = testa.subspan(4, 4);
    const std::uint64_t contatore = leggi64(testa.data() + 8);
    controllaProvenienza(prefisso, contatore);
    std::array<std::uint8_t, 8> autenticato{};
    std::copy(testa.begin(), testa.begin() + 4, autenticato.begin());
    const auto etichetta = EtichetteCifratura::byte(EtichetteCifratura::grande);
    std::copy(etichetta.begin(), etichetta.end(), autenticato.begin() + 4);
    if (!Crypto::openDetached(*perLeggere_, nonceDa(testa.subspan(4, 12)), cifrato,
                              sigillo.first<lunghezzaSigillo>(), autenticato, testo))
        throw ErroreCifratura::sigilloRotto();
    accetta(prefisso, contatore);
}

} // namespace orvanto
