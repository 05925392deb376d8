// A screen request on loopback, measured in one run beside its floor:
//  - dial to channel: ChiamanteSchermo::chiama against a real
//    AscoltatoreSchermo whose owner says yes at once, from the call until
//    `completamento` hands the running channel over on the main queue
//    (median and 99th percentile);
//  - the bare handshake: the same messages in the same order (hellos,
//    ephemeral keys, identities, signal and answer) on a plain TCP
//    connection between two threads, with OpenSSL EVP doing what the
//    handshake must do (X25519 key and agreement, SHA-256 commitment, HKDF,
//    Ed25519 signature and verification on each side).
// What bounds the dial is the bare handshake: four round trips and the
// public-key work of both sides. Above it the dial pays its thread hops
// (about nine threads started per request: the dial, the listener's
// handshake and answer, two channels' reader, writer and heartbeat), three
// scans of the interfaces (their kinds read from /sys), the sealing of
// three frames, the pin written to the settings (with its fsync) and the
// main queue twice (the owner's question, the completion); under load the
// threads' starts dominate. The stages show where the time goes.
// Printed, never asserted. Run by hand: build/default/bench/ScreenDialBench

#include "Misure.hpp"
#include "peer/CanaleControllo.hpp"
#include "peer/ChiamataInCorso.hpp"
#include "peer/Presa.hpp"
#include "peer/TestControllo.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "screen/AscoltatoreSchermo.hpp"
#include "screen/ChiamanteSchermo.hpp"

#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <chrono>
#include <cstdio>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <optional>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace orvanto;
using namespace std::chrono_literals;
using Orologio = std::chrono::steady_clock;

namespace {

double microsecondiDa(Orologio::time_point inizio) {
    return std::chrono::duration<double, std::micro>(Orologio::now() - inizio).count();
}

// The dial's times from the call: to the six digits (hellos and keys), to
// the owner's question (identities), to the channel.
struct Tappe {
    Misure codice, domanda, canale;
};

std::optional<Tappe> chiamate(int quante) {
    Orologio::time_point inizio, domanda;
    auto ascoltatore = AscoltatoreSchermo::crea();
    // Its own identity: this process's is the caller's.
    ascoltatore->identita = Crypto::SigningKey::generate();
    ascoltatore->suRichiesta = [&](const std::string&, const std::vector<std::uint8_t>&, const std::string&,
                                   bool, AscoltatoreSchermo::Decisione decisione) {
        domanda = Orologio::now();
        decisione(DecisioneSchermo::consentiUnaVolta);
    };
    int consegnati = 0;
    // As the engine does when a session starts, so that the next caller is asked.
    ascoltatore->suFilo = [&](std::shared_ptr<CanaleControllo> canale) {
        canale->chiudi("banco");
        ascoltatore->occupato(false);
        ++consegnati;
    };
    ascoltatore->avvia();
    DispositivoSchermo schermo;
    schermo.nome = schermo.servizio = "Banco";
    schermo.porta = ascoltatore->porta();
    schermo.candidati = {{TipoCollegamento::ethernet, "127.0.0.1"}};

    const auto da = [&](Orologio::time_point quando) {
        return std::chrono::duration<double, std::micro>(quando - inizio).count();
    };
    std::vector<double> codici, domande, canali;
    for (int i = 0; i < quante; ++i) {
        std::optional<ChiamanteSchermo::Esito> esito;
        Orologio::time_point codice;
        inizio = Orologio::now();
        ChiamanteSchermo::chiama(
            schermo, std::make_shared<ChiamataInCorso>(), SalutoSchermo::ruoloRichiesta,
            [&](std::string) { codice = Orologio::now(); }, {},
            [&](ChiamanteSchermo::Esito e) { esito = std::move(e); });
        MainQueue::shared().runUntil([&] { return esito.has_value(); }, 10s);
        canali.push_back(microsecondiDa(inizio));
        codici.push_back(da(codice));
        domande.push_back(da(domanda));
        auto* canale = esito ? std::get_if<std::shared_ptr<CanaleControllo>>(&*esito) : nullptr;
        if (!canale) {
            std::printf("dial %d failed: %s\n", i,
                        esito ? descrizione(std::get<ErroreSalutoSchermo>(*esito)).c_str() : "no answer");
            return std::nullopt;
        }
        (*canale)->chiudi("banco");
        MainQueue::shared().runUntil([&] { return consegnati > i; }, 10s);
    }
    ascoltatore->ferma();
    return Tappe{misure(codici), misure(domande), misure(canali)};
}

// --- The bare handshake -----------------------------------------------------

using Chiave = std::array<std::uint8_t, 32>;

struct Pkey {
    EVP_PKEY* p = nullptr;
    ~Pkey() { EVP_PKEY_free(p); }
};

void genera(int tipo, Pkey& chiave) {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(tipo, nullptr);
    EVP_PKEY_keygen_init(ctx);
    EVP_PKEY_keygen(ctx, &chiave.p);
    EVP_PKEY_CTX_free(ctx);
}

Chiave pubblica(const Pkey& chiave) {
    Chiave grezza{};
    std::size_t lunghezza = grezza.size();
    EVP_PKEY_get_raw_public_key(chiave.p, grezza.data(), &lunghezza);
    return grezza;
}

// One side: what it sends, in order, and what it waits for.
struct Lato {
    bool ascolto;
    Pkey identita; // lives for every handshake, as the machine's does
    Chiave pubblicaIdentita{};
    Chiave identitaAltrui{};

    explicit Lato(bool ascolto) : ascolto(ascolto) {
        genera(EVP_PKEY_ED25519, identita);
        pubblicaIdentita = pubblica(identita);
    }

    void firma(const std::vector<std::uint8_t>& resoconto, std::array<std::uint8_t, 64>& firma) const {
        EVP_MD_CTX* md = EVP_MD_CTX_new();
        std::size_t lunghezza = firma.size();
        EVP_DigestSignInit(md, nullptr, nullptr, nullptr, identita.p);
        EVP_DigestSign(md, firma.data(), &lunghezza, resoconto.data(), resoconto.size());
        EVP_MD_CTX_free(md);
    }

    bool verifica(const std::vector<std::uint8_t>& resoconto, const std::uint8_t* firma) const {
        Pkey altrui;
        altrui.p = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, identitaAltrui.data(), 32);
        EVP_MD_CTX* md = EVP_MD_CTX_new();
        const bool buona = EVP_DigestVerifyInit(md, nullptr, nullptr, nullptr, altrui.p) == 1 &&
                           EVP_DigestVerify(md, firma, 64, resoconto.data(), resoconto.size()) == 1;
        EVP_MD_CTX_free(md);
        return buona;
    }

    bool saluta(int fd) {
        Pkey effimera;
        genera(EVP_PKEY_X25519, effimera);
        const Chiave mia = pubblica(effimera);
        std::array<std::uint8_t, 38> saluto{'K', 'Z', 'S',
                                            '1', 1,   static_cast<std::uint8_t>(ascolto ? 2 : 1)};
        unsigned int n = 32;
        EVP_Digest(mia.data(), mia.size(), saluto.data() + 6, &n, EVP_sha256(), nullptr);
        std::array<std::uint8_t, 38> suo{};
        Chiave sua{};
        if (!Presa::scriviTutto(fd, saluto) || !Presa::leggiTutto(fd, suo) || !Presa::scriviTutto(fd, mia) ||
            !Presa::leggiTutto(fd, sua))
            return false;
        std::array<std::uint8_t, 32> impegno{};
        EVP_Digest(sua.data(), sua.size(), impegno.data(), &n, EVP_sha256(), nullptr);
        if (!std::equal(impegno.begin(), impegno.end(), suo.begin() + 6)) return false;

        Pkey altrui;
        altrui.p = EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, sua.data(), sua.size());
        std::array<std::uint8_t, 32> segreto{};
        std::size_t lunghezza = segreto.size();
        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(effimera.p, nullptr);
        EVP_PKEY_derive_init(ctx);
        EVP_PKEY_derive_set_peer(ctx, altrui.p);
        EVP_PKEY_derive(ctx, segreto.data(), &lunghezza);
        EVP_PKEY_CTX_free(ctx);
        std::array<std::uint8_t, 64> chiavi{};
        lunghezza = chiavi.size();
        ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr);
        EVP_PKEY_derive_init(ctx);
        EVP_PKEY_CTX_set_hkdf_md(ctx, EVP_sha256());
        EVP_PKEY_CTX_set1_hkdf_key(ctx, segreto.data(), static_cast<int>(segreto.size()));
        EVP_PKEY_CTX_add1_hkdf_info(ctx, reinterpret_cast<const unsigned char*>("banco"), 5);
        EVP_PKEY_derive(ctx, chiavi.data(), &lunghezza);
        EVP_PKEY_CTX_free(ctx);

        // Label, then each side's hello and key, the smaller key first: 171 bytes.
        std::vector<std::uint8_t> resoconto(31, 'b');
        const bool primaLaMia = mia < sua;
        for (const bool propria : {primaLaMia, !primaLaMia}) {
            const auto& s = propria ? saluto : suo;
            const auto& k = propria ? mia : sua;
            resoconto.insert(resoconto.end(), s.begin(), s.end());
            resoconto.insert(resoconto.end(), k.begin(), k.end());
        }
        // An identity frame's size: kind, key, signature, a short name, nonce, tag.
        std::array<std::uint8_t, 2 + 1 + 32 + 64 + 8 + 28> identitaMia{}, identitaSua{};
        std::copy(pubblicaIdentita.begin(), pubblicaIdentita.end(), identitaMia.begin() + 3);
        std::array<std::uint8_t, 64> firmaMia{};
        const auto presentati = [&] {
            firma(resoconto, firmaMia);
            std::copy(firmaMia.begin(), firmaMia.end(), identitaMia.begin() + 35);
            return Presa::scriviTutto(fd, identitaMia);
        };
        const auto riconosci = [&] {
            if (!Presa::leggiTutto(fd, identitaSua)) return false;
            std::copy(identitaSua.begin() + 3, identitaSua.begin() + 35, identitaAltrui.begin());
            return verifica(resoconto, identitaSua.data() + 35);
        };
        // A sealed record's size: the signal, then the answer.
        std::array<std::uint8_t, 62> record{};
        if (ascolto)
            return presentati() && riconosci() && Presa::scriviTutto(fd, record) &&
                   Presa::scriviTutto(fd, record);
        return riconosci() && presentati() && Presa::leggiTutto(fd, record) && Presa::leggiTutto(fd, record);
    }
};

int connetti(std::uint16_t porta) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in la{};
    la.sin_family = AF_INET;
    la.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    la.sin_port = htons(porta);
    const int si = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &si, sizeof si);
    ::connect(fd, reinterpret_cast<sockaddr*>(&la), sizeof la);
    return fd;
}

Misure saluti(int quanti) {
    std::uint16_t porta = 0;
    const int ascolto = TestControllo::ascoltaSuLoopback(16, porta);
    std::thread schermo([ascolto, quanti] {
        Lato lato(true);
        for (int i = 0; i < quanti; ++i) {
            const int fd = ::accept4(ascolto, nullptr, nullptr, SOCK_CLOEXEC);
            const int si = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &si, sizeof si);
            lato.saluta(fd);
            ::close(fd);
        }
    });
    Lato lato(false);
    std::vector<double> tempi;
    for (int i = 0; i < quanti; ++i) {
        const auto inizio = Orologio::now();
        const int fd = connetti(porta);
        const bool fatto = lato.saluta(fd);
        tempi.push_back(microsecondiDa(inizio));
        ::close(fd);
        if (!fatto) std::printf("bare handshake %d failed\n", i);
    }
    schermo.join();
    ::close(ascolto);
    return misure(tempi);
}

} // namespace

int main() {
    isolateData();
    isolateSettings();
    MainQueue::shared(); // completions and the owner's questions come to this thread
    const auto dial = chiamate(300);
    const Misure nudo = saluti(300);
    if (!dial) return 1;
    std::printf("dial, from the call to the digits:   median %.0f us, p99 %.0f us\n", dial->codice.mediana,
                dial->codice.p99);
    std::printf("dial, from the call to the question: median %.0f us, p99 %.0f us\n", dial->domanda.mediana,
                dial->domanda.p99);
    std::printf("dial to channel, automatic yes:      median %.0f us, p99 %.0f us\n", dial->canale.mediana,
                dial->canale.p99);
    std::printf("bare handshake, OpenSSL EVP:         median %.0f us, p99 %.0f us\n", nudo.mediana, nudo.p99);
    std::printf("dial / bare: median %.2fx, p99 %.2fx; above the floor at the median %.0f us\n",
                dial->canale.mediana / nudo.mediana, dial->canale.p99 / nudo.p99,
                dial->canale.mediana - nudo.mediana);
    return 0;
}
