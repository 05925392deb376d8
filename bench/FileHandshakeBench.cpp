// A new file connection up to the listener's answer, on loopback, in one run
// beside the bare calls it is made of:
//  - ours: connect, the listener peeks the magic, both ends run
//    SalutoFile::saluta, the listener answers yes from a stored allow
//    (Autorizzazioni, read from the settings file's memory) and the sender's
//    aspettaRisposta returns;
//  - bare: the same round trips on plain sockets with OpenSSL EVP only:
//    commitment (SHA-256), X25519 key reveal and agreement, HKDF of the
//    link keys, Ed25519 signing of the transcript, the signatures exchanged
//    and verified, one sealed-size answer.
// Median and 99th percentile of each, in milliseconds. What bounds ours:
// the bare run, since both do the same public-key work and round trips;
// ours adds the sealed messages, the settings read and its own threads.
// Printed, never asserted. Run by hand, pinned as the machine allows:
//   taskset -c 5-7 build/default/bench/FileHandshakeBench

#include "Misure.hpp"
#include "foundation/stream/ByteOrder.hpp"
#include "peer/Cifratura.hpp"
#include "peer/TestControllo.hpp"
#include "support/IsolatedSettings.hpp"
#include "transfer/Autorizzazioni.hpp"
#include "transfer/ConsensiFile.hpp"
#include "transfer/ErroreFile.hpp"
#include "transfer/FiloFile.hpp"
#include "transfer/IdentitaFile.hpp"
#include "transfer/SalutoFile.hpp"

#include <array>
#include <chrono>
#include <cstdio>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace orvanto;
using Orologio = std::chrono::steady_clock;

namespace {

constexpr int giri = 300;

double ms(Orologio::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// Both ends without Nagle, as file connections always are.
int senzaAttese(int fd) {
    const int si = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &si, sizeof si);
    return fd;
}
int accetta(int ascolto) {
    return senzaAttese(::accept4(ascolto, nullptr, nullptr, SOCK_CLOEXEC));
}
int connetti(std::uint16_t porta) {
    return senzaAttese(TestControllo::connetti(porta));
}

// The listener's side of one connection, as its session runs it.
void ascolta(int fd, const IdentitaFile& identita, const ConsensiFile& consensi) {
    if (SalutoFile::sbirciaMagia(fd) != ByteOrder::read32(SalutoFile::magia.data())) return;
    Cifratura cifra;
    try {
        const auto altro = SalutoFile::saluta(fd, cifra, SalutoFile::ruoloAscoltatore, 0, identita, false);
        FiloFile filo(fd, cifra);
        (void)SalutoFile::decidi(filo, altro, consensi);
    } catch (const ErroreFile&) {
    }
}

std::vector<double> nostro(const IdentitaFile& mittente, const IdentitaFile& ricevente) {
    std::uint16_t porta = 0;
    const int ascolto = TestControllo::ascoltaSuLoopback(8, porta);
    const auto pubblica = mittente.chiavePubblica();
    Autorizzazioni::ricordaConsentito(*pubblica, "Banco", "mac");
    ConsensiFile consensi{
        .rifiutato = Autorizzazioni::rifiutato,
        .consentitoSempre = Autorizzazioni::consentitoSempre,
        .perOra = Autorizzazioni::perOra,
        .prendiDomanda = [] { return false; },
        .lasciaDomanda = [] {},
        .chiedi = {},
        .domandaDecaduta = {},
        .ricorda = {},
        .respintoDaSolo = {},
        .occupatoAltrove = [] { return false; },
    };
    std::thread server([&] {
        for (int i = 0; i < giri; ++i) {
            const int fd = accetta(ascolto);
            ascolta(fd, ricevente, consensi);
            ::close(fd);
        }
    });
    std::vector<double> tempi;
    for (int i = 0; i < giri; ++i) {
        const auto inizio = Orologio::now();
        const int fd = connetti(porta);
        Cifratura cifra;
        const auto altro = SalutoFile::saluta(fd, cifra, SalutoFile::ruoloMittente, SalutoFile::intentoInvio,
                                              mittente, false);
        FiloFile filo(fd, cifra);
        SalutoFile::aspettaRisposta(filo, {});
        tempi.push_back(ms(Orologio::now() - inizio));
        (void)altro;
        ::close(fd);
    }
    server.join();
    ::close(ascolto);
    return tempi;
}

// The bare ends: the same exchange with EVP calls and plain reads.
struct Nudo {
    EVP_PKEY* identita = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    ~Nudo() { EVP_PKEY_free(identita); }

    static bool leggi(int fd, std::uint8_t* dove, std::size_t n) {
        while (n > 0) {
            const ssize_t letti = ::recv(fd, dove, n, 0);
            if (letti <= 0) return false;
            dove += letti;
            n -= static_cast<std::size_t>(letti);
        }
        return true;
    }
    static bool scrivi(int fd, const std::uint8_t* dati, std::size_t n) {
        return ::send(fd, dati, n, MSG_NOSIGNAL) == static_cast<ssize_t>(n);
    }

    // One end; true when it got through.
    bool corri(int fd, EVP_PKEY* identitaAltrui) const {
        EVP_PKEY* effimera = EVP_PKEY_Q_keygen(nullptr, nullptr, "X25519");
        std::array<std::uint8_t, 32> mia{}, sua{}, impegno{}, suoImpegno{}, segreto{};
        std::size_t lunghezza = mia.size();
        EVP_PKEY_get_raw_public_key(effimera, mia.data(), &lunghezza);
        unsigned int lunghezzaImpegno = 32;
        EVP_Digest(mia.data(), mia.size(), impegno.data(), &lunghezzaImpegno, EVP_sha256(), nullptr);
        bool bene = scrivi(fd, impegno.data(), 32) && leggi(fd, suoImpegno.data(), 32) &&
                    scrivi(fd, mia.data(), 32) && leggi(fd, sua.data(), 32);
        std::array<std::uint8_t, 32> controllo{};
        EVP_Digest(sua.data(), sua.size(), controllo.data(), &lunghezzaImpegno, EVP_sha256(), nullptr);
        bene = bene && controllo == suoImpegno;
        EVP_PKEY* altrui = EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, sua.data(), sua.size());
        EVP_PKEY_CTX* accordo = EVP_PKEY_CTX_new(effimera, nullptr);
        std::size_t lunghezzaSegreto = segreto.size();
        bene = bene && EVP_PKEY_derive_init(accordo) == 1 && EVP_PKEY_derive_set_peer(accordo, altrui) == 1 &&
               EVP_PKEY_derive(accordo, segreto.data(), &lunghezzaSegreto) == 1;
        std::array<std::uint8_t, 96> chiavi{};
        EVP_PKEY_CTX* hkdf = EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr);
        std::size_t lunghezzaChiavi = chiavi.size();
        bene = bene && EVP_PKEY_derive_init(hkdf) == 1 && EVP_PKEY_CTX_set_hkdf_md(hkdf, EVP_sha256()) == 1 &&
               EVP_PKEY_CTX_set1_hkdf_key(hkdf, segreto.data(), 32) == 1 &&
               EVP_PKEY_derive(hkdf, chiavi.data(), &lunghezzaChiavi) == 1;
        std::vector<std::uint8_t> resoconto(28, 'T');
        const bool primaMia = mia < sua;
        resoconto.insert(resoconto.end(), (primaMia ? mia : sua).begin(), (primaMia ? mia : sua).end());
        resoconto.insert(resoconto.end(), (primaMia ? sua : mia).begin(), (primaMia ? sua : mia).end());
        std::array<std::uint8_t, 64> firma{}, suaFirma{};
        std::size_t lunghezzaFirma = firma.size();
        EVP_MD_CTX* firmare = EVP_MD_CTX_new();
        bene =
            bene && EVP_DigestSignInit(firmare, nullptr, nullptr, nullptr, identita) == 1 &&
            EVP_DigestSign(firmare, firma.data(), &lunghezzaFirma, resoconto.data(), resoconto.size()) == 1;
        bene = bene && scrivi(fd, firma.data(), 64) && leggi(fd, suaFirma.data(), 64);
        EVP_MD_CTX* verificare = EVP_MD_CTX_new();
        bene = bene && EVP_DigestVerifyInit(verificare, nullptr, nullptr, nullptr, identitaAltrui) == 1 &&
               EVP_DigestVerify(verificare, suaFirma.data(), 64, resoconto.data(), resoconto.size()) == 1;
        EVP_MD_CTX_free(verificare);
        EVP_MD_CTX_free(firmare);
        EVP_PKEY_CTX_free(hkdf);
        EVP_PKEY_CTX_free(accordo);
        EVP_PKEY_free(altrui);
        EVP_PKEY_free(effimera);
        return bene;
    }
};

std::vector<double> nudo() {
    std::uint16_t porta = 0;
    const int ascolto = TestControllo::ascoltaSuLoopback(8, porta);
    const Nudo mittente, ricevente;
    std::thread server([&] {
        for (int i = 0; i < giri; ++i) {
            const int fd = accetta(ascolto);
            if (ricevente.corri(fd, mittente.identita)) {
                const std::array<std::uint8_t, 31> risposta{1}; // a sealed answer's size
                (void)Nudo::scrivi(fd, risposta.data(), risposta.size());
            }
            ::close(fd);
        }
    });
    std::vector<double> tempi;
    for (int i = 0; i < giri; ++i) {
        const auto inizio = Orologio::now();
        const int fd = connetti(porta);
        std::array<std::uint8_t, 31> risposta{};
        if (mittente.corri(fd, ricevente.identita) && Nudo::leggi(fd, risposta.data(), risposta.size()))
            tempi.push_back(ms(Orologio::now() - inizio));
        ::close(fd);
    }
    server.join();
    ::close(ascolto);
    return tempi;
}

} // namespace

int main() {
    isolateSettings();
    const auto chiaveMittente = Crypto::SigningKey::generate();
    const auto chiaveRicevente = Crypto::SigningKey::generate();
    const IdentitaFile mittente{&chiaveMittente, "Banco", "mac"};
    const IdentitaFile ricevente{&chiaveRicevente, "Ricevente", "mac"};
    const auto nostri = misure(nostro(mittente, ricevente));
    const auto nudi = misure(nudo());
    std::printf("%d connections each, loopback\n", giri);
    std::printf("ours: connect, handshake, stored-allow answer   median %.3f ms  p99 %.3f ms\n",
                nostri.mediana, nostri.p99);
    std::printf("bare: the same round trips with OpenSSL EVP     median %.3f ms  p99 %.3f ms\n", nudi.mediana,
                nudi.p99);
    std::printf("ours / bare (median): %.2fx\n", nostri.mediana / nudi.mediana);
    return 0;
}
