#pragma once

// For tests only: the two ends of a file connection on loopback with crossed
// keys, and frames sealed by hand.

#include "peer/TestControllo.hpp"
#include "transfer/ErroreFile.hpp"
#include "transfer/FiloFile.hpp"

#include <array>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <future>
#include <optional>
#include <span>
#include <string>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace orvanto::TestFilo {

inline constexpr std::size_t MiB = 1 << 20;

// The ErroreFile an operation threw, or none.
template <class F> std::optional<ErroreFile> errore(F&& operazione) {
    try {
        operazione();
    } catch (const ErroreFile& e) {
        return e;
    }
    return std::nullopt;
}

struct Coppia {
    std::pair<int, int> fd = TestControllo::coppiaTCP();
    TestControllo::Cifre cifre;
    FiloFile mittente{fd.first, *cifre.a};
    FiloFile ascoltatore{fd.second, *cifre.b};

    Coppia() = default;
    Coppia(const Coppia&) = delete;
    Coppia& operator=(const Coppia&) = delete;
    ~Coppia() {
        chiudiMittente();
        chiudiAscoltatore();
    }
    void chiudiMittente() {
        if (fd.first >= 0) ::close(std::exchange(fd.first, -1));
    }
    void chiudiAscoltatore() {
        if (fd.second >= 0) ::close(std::exchange(fd.second, -1));
    }
    // Bytes that reached the listener's end and are still unread.
    int nonLetti() const {
        int n = 0;
        ::ioctl(fd.second, FIONREAD, &n);
        return n;
    }
};

// A chunk frame as the sending side writes it: header, ciphertext, tag.
inline std::vector<std::uint8_t> pezzo(Cifratura& cifra, std::span<const std::uint8_t> testo) {
    Cifratura::TestaGrande testa{};
    Cifratura::Sigillo sigillo{};
    std::vector<std::uint8_t> cifrato(testo.size());
    cifra.sigillaGrande(testo, testa, cifrato, sigillo);
    std::vector<std::uint8_t> frame(testa.begin(), testa.end());
    frame.insert(frame.end(), cifrato.begin(), cifrato.end());
    frame.insert(frame.end(), sigillo.begin(), sigillo.end());
    return frame;
}

// A byte of a stream that shows where it stands: no two nearby positions alike.
inline std::uint8_t byteAl(std::uint64_t posizione) {
    return static_cast<std::uint8_t>(posizione * 131 + (posizione >> 9) * 7 + (posizione >> 20));
}
inline std::vector<std::uint8_t> byteDa(std::uint64_t inizio, std::size_t quanti) {
    std::vector<std::uint8_t> byte(quanti);
    for (std::size_t i = 0; i < quanti; ++i)
        byte[i] = byteAl(inizio + i);
    return byte;
}

// Work started on a thread of its own, with that thread's id.
template <class R> struct Avviato {
    std::future<R> esito;
    pid_t tid;
};
template <class F> auto avvia(F lavoro) {
    std::promise<pid_t> filo;
    auto tid = filo.get_future();
    auto esito =
        std::async(std::launch::async, [filo = std::move(filo), lavoro = std::move(lavoro)]() mutable {
            filo.set_value(static_cast<pid_t>(::gettid()));
            return lavoro();
        });
    return Avviato<decltype(lavoro())>{std::move(esito), tid.get()};
}

// Whether the thread `tid` of this process is blocked in the system call
// `numero` within `attesa`, as the kernel shows it.
inline bool bloccatoIn(pid_t tid, long numero, std::chrono::milliseconds attesa = std::chrono::seconds(10)) {
    const auto limite = std::chrono::steady_clock::now() + attesa;
    const std::string file = "/proc/self/task/" + std::to_string(tid) + "/syscall";
    while (std::chrono::steady_clock::now() < limite) {
        std::ifstream in(file);
        long chiamata = -1;
        if (in >> chiamata && chiamata == numero) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

} // namespace orvanto::TestFilo
