// The file wire on loopback, in one run beside the bare calls it is made of:
//  - 1 GiB through CondottaInvioFile -> FiloFile::riceviFlusso (sealed 1 MiB
//    chunks, the consumer discarding them): MiB/s, and the CPU seconds of
//    each side (its session thread and its queue);
//  - a bare TCP copy of the same GiB in 1 MiB send/recv blocks, one thread
//    per side;
//  - bare OpenSSL EVP AES-256-GCM sealing and opening of 1 MiB blocks on one
//    core;
//  - the time from Annulla::annulla to the return of a receive blocked on
//    the socket (median, 99th percentile).
// What bounds ours: the slower of the bare figures, since each side seals or
// opens on one queue while its other thread moves the bytes. Target,
// reported: within 1.5x of it. Run by hand, pinned as the machine allows:
//   taskset -c 5-7 build/default/bench/FileWireBench

#include "Misure.hpp"
#include "transfer/Annulla.hpp"
#include "transfer/CondottaInvioFile.hpp"
#include "transfer/ErroreFile.hpp"
#include "transfer/TestFilo.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <openssl/evp.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace orvanto;
using Orologio = std::chrono::steady_clock;

namespace {

constexpr std::size_t MiB = 1 << 20;
constexpr std::size_t blocchi = 1024; // 1 GiB

double secondi(Orologio::duration d) {
    return std::chrono::duration<double>(d).count();
}

double cpu(const timeval& u, const timeval& s) {
    return static_cast<double>(u.tv_sec + s.tv_sec) + static_cast<double>(u.tv_usec + s.tv_usec) / 1e6;
}
double cpuDelFilo() {
    rusage uso{};
    ::getrusage(RUSAGE_THREAD, &uso);
    return cpu(uso.ru_utime, uso.ru_stime);
}
double cpuDelProcesso() {
    rusage uso{};
    ::getrusage(RUSAGE_SELF, &uso);
    return cpu(uso.ru_utime, uso.ru_stime);
}
// The CPU seconds of this process's threads named `nome` (the kernel keeps 15 characters).
double cpuDeiFili(const std::string& nome) {
    double totale = 0;
    const double tick = static_cast<double>(::sysconf(_SC_CLK_TCK));
    for (const auto& voce : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(voce.path() / "comm");
        std::string letto;
        std::getline(comm, letto);
        if (letto != nome.substr(0, 15)) continue;
        std::ifstream stat(voce.path() / "stat");
        std::string riga;
        std::getline(stat, riga);
        std::istringstream campi(riga.substr(riga.rfind(')') + 2));
        std::string campo;
        double utime = 0, stime = 0;
        for (int i = 3; i <= 15 && campi >> campo; ++i) {
            if (i == 14) utime = std::stod(campo);
            if (i == 15) stime = std::stod(campo);
        }
        totale += (utime + stime) / tick;
    }
    return totale;
}

struct Giro {
    double mibs;
    double cpuMittente;
    double cpuRicevente;
};

Giro nostro() {
    TestFilo::Coppia coppia;
    const double cpuPrima = cpuDelProcesso();
    const auto inizio = Orologio::now();
    auto mittente = std::async(std::launch::async, [&] {
        const double prima = cpuDelFilo();
        std::vector<std::uint8_t> pezzo(MiB, 0xA5);
        CondottaInvioFile condotta(coppia.mittente);
        for (std::size_t i = 0; i < blocchi; ++i)
            if (!condotta.invia(pezzo)) std::abort();
        if (!condotta.attendi()) std::abort();
        return cpuDelFilo() - prima + cpuDeiFili("orvanto.file.scrivi");
    });
    std::uint64_t ricevuti = 0;
    coppia.ascoltatore.riceviFlusso(
        static_cast<std::int64_t>(blocchi * MiB), [] { return false; },
        [&](std::span<const std::uint8_t> p) { ricevuti += p.size(); });
    const auto durata = Orologio::now() - inizio;
    const double cpuMittente = mittente.get();
    if (ricevuti != blocchi * MiB) std::abort();
    return {blocchi / secondi(durata), cpuMittente, cpuDelProcesso() - cpuPrima - cpuMittente};
}

Giro tcpNudo() {
    TestFilo::Coppia coppia;
    const auto inizio = Orologio::now();
    auto mittente = std::async(std::launch::async, [&] {
        const double prima = cpuDelFilo();
        std::vector<std::uint8_t> blocco(MiB, 0xA5);
        for (std::size_t i = 0; i < blocchi; ++i)
            if (::send(coppia.fd.first, blocco.data(), blocco.size(), MSG_NOSIGNAL) !=
                static_cast<ssize_t>(MiB))
                std::abort();
        return cpuDelFilo() - prima;
    });
    const double prima = cpuDelFilo();
    std::vector<std::uint8_t> blocco(MiB);
    for (std::size_t ricevuti = 0; ricevuti < blocchi * MiB;) {
        const ssize_t n = ::recv(coppia.fd.second, blocco.data(), blocco.size(), 0);
        if (n <= 0) std::abort();
        ricevuti += static_cast<std::size_t>(n);
    }
    const double cpuRicevente = cpuDelFilo() - prima;
    const auto durata = Orologio::now() - inizio;
    return {blocchi / secondi(durata), mittente.get(), cpuRicevente};
}

// MiB/s of sealing (or opening) 1 MiB blocks with one context, key and nonce set per block.
double evpNudo(bool sigilla) {
    std::vector<std::uint8_t> chiave(32, 7), iv(12, 1), aad(8, 2), dentro(MiB, 0x5A), fuori(MiB);
    std::uint8_t tag[16]{};
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_CipherInit_ex2(ctx, EVP_aes_256_gcm(), nullptr, nullptr, 1, nullptr);
    // A tag to open against.
    int n = 0;
    EVP_EncryptInit_ex2(ctx, nullptr, chiave.data(), iv.data(), nullptr);
    EVP_EncryptUpdate(ctx, nullptr, &n, aad.data(), 8);
    EVP_EncryptUpdate(ctx, fuori.data(), &n, dentro.data(), static_cast<int>(MiB));
    EVP_EncryptFinal_ex(ctx, tag, &n);
    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, tag);
    const std::vector<std::uint8_t> cifrato = fuori;
    EVP_CipherInit_ex2(ctx, EVP_aes_256_gcm(), nullptr, nullptr, sigilla ? 1 : 0, nullptr);
    const auto inizio = Orologio::now();
    for (std::size_t i = 0; i < blocchi; ++i) {
        bool fatto = false;
        if (sigilla) {
            fatto = EVP_EncryptInit_ex2(ctx, nullptr, chiave.data(), iv.data(), nullptr) == 1 &&
                    EVP_EncryptUpdate(ctx, nullptr, &n, aad.data(), 8) == 1 &&
                    EVP_EncryptUpdate(ctx, fuori.data(), &n, dentro.data(), static_cast<int>(MiB)) == 1 &&
                    EVP_EncryptFinal_ex(ctx, tag, &n) == 1 &&
                    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, tag) == 1;
        } else {
            fatto = EVP_DecryptInit_ex2(ctx, nullptr, chiave.data(), iv.data(), nullptr) == 1 &&
                    EVP_DecryptUpdate(ctx, nullptr, &n, aad.data(), 8) == 1 &&
                    EVP_DecryptUpdate(ctx, fuori.data(), &n, cifrato.data(), static_cast<int>(MiB)) == 1 &&
                    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16, tag) == 1 &&
                    EVP_DecryptFinal_ex(ctx, tag, &n) == 1;
        }
        if (!fatto) std::abort();
    }
    const auto durata = Orologio::now() - inizio;
    EVP_CIPHER_CTX_free(ctx);
    return blocchi / secondi(durata);
}

// Milliseconds from the cancel to the return of the receive it cut.
Misure annullamento(int volte) {
    std::vector<double> tempi;
    for (int i = 0; i < volte; ++i) {
        TestFilo::Coppia coppia;
        Annulla annulla;
        annulla.taglio().imposta(coppia.fd.second);
        auto lettura = TestFilo::avvia([&] {
            TestFilo::errore([&] { coppia.ascoltatore.ricevi(); });
            return Orologio::now();
        });
        if (!TestFilo::bloccatoIn(lettura.tid, SYS_recvfrom)) std::abort();
        const auto taglio = Orologio::now();
        annulla.annulla();
        tempi.push_back(secondi(lettura.esito.get() - taglio) * 1000);
    }
    return misure(std::move(tempi));
}

} // namespace

int main() {
    const Giro ours = nostro();
    const Giro tcp = tcpNudo();
    const double sigilla = evpNudo(true), apri = evpNudo(false);
    const Misure taglio = annullamento(200);
    const double piuLento = std::min({tcp.mibs, sigilla, apri});
    std::printf("1 GiB in 1 MiB blocks over loopback TCP\n");
    std::printf("%-38s %10s %12s %12s\n", "", "MiB/s", "CPU send s", "CPU recv s");
    std::printf("%-38s %10.0f %12.2f %12.2f\n", "CondottaInvioFile -> riceviFlusso", ours.mibs,
                ours.cpuMittente, ours.cpuRicevente);
    std::printf("%-38s %10.0f %12.2f %12.2f\n", "bare TCP send/recv", tcp.mibs, tcp.cpuMittente,
                tcp.cpuRicevente);
    std::printf("%-38s %10.0f\n", "bare EVP AES-256-GCM seal, one core", sigilla);
    std::printf("%-38s %10.0f\n", "bare EVP AES-256-GCM open, one core", apri);
    std::printf("slower bare figure / ours: %.2fx (target at most 1.5x: %s)\n", piuLento / ours.mibs,
                piuLento / ours.mibs <= 1.5 ? "met" : "missed");
    std::printf("Annulla::annulla -> blocked recv returns (200 runs): median %.3f ms, p99 %.3f ms\n",
                taglio.mediana, taglio.p99);
    return 0;
}
