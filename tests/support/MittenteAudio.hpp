#pragma once

// The sending end of a session's sound for the player's tests: seals
// packets of a 440 Hz tone under the session's key, sends them to a port on
// loopback at the real pace, and keeps the sealed reports that come back.

#include "foundation/stream/PacchettoAudio.hpp"
#include "foundation/stream/ResocontoAudio.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <numbers>
#include <optional>
#include <random>
#include <span>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orvanto::audioDiProva {

inline constexpr double frequenzaTono = 440.0;
inline constexpr double ampiezzaTono = 0.5;
// 440 Hz repeats every 1200 frames at 48 kHz, five packets.
inline constexpr int ciclo = 1'200;
inline constexpr int perPacchetto = static_cast<int>(PacchettoAudio::fotogrammiPerPacchetto);

// Every player needs a key no other player of the process ever had.
inline Crypto::SymmetricKey chiaveNuova() {
    static std::mutex mutex;
    static std::mt19937_64 caso{std::random_device{}()};
    std::lock_guard lock(mutex);
    Crypto::SymmetricKey chiave{};
    for (auto& b : chiave) b = static_cast<std::uint8_t>(caso());
    return chiave;
}

inline std::int16_t campioneTono(std::int64_t fotogramma) {
    return static_cast<std::int16_t>(std::lround(
        ampiezzaTono * 32'767.0 *
        std::sin(2 * std::numbers::pi * frequenzaTono * static_cast<double>(fotogramma) / PacchettoAudio::frequenza)));
}

// The sending end on loopback: seals packets of the tone and keeps the
// reports that come back, with their arrival time.
class Mittente {
public:
    struct Ricevuto {
        ResocontoAudio resoconto;
        std::chrono::steady_clock::time_point quando;
    };

    explicit Mittente(const Crypto::SymmetricKey& chiave) : chiave_(chiave) {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        lettore_ = std::thread([this] { leggi(); });
    }
    ~Mittente() {
        fermo_ = true;
        lettore_.join();
        ::close(fd_);
    }

    static std::array<std::uint8_t, PacchettoAudio::dimensione> sigilla(std::uint64_t contatore,
                                                                      const Crypto::SymmetricKey& chiave) {
        std::array<std::int16_t, PacchettoAudio::campioni> campioni{};
        for (int i = 0; i < perPacchetto; ++i) {
            const std::int16_t v = campioneTono(static_cast<std::int64_t>(contatore) * perPacchetto + i);
            campioni[static_cast<std::size_t>(2 * i)] = v;
            campioni[static_cast<std::size_t>(2 * i + 1)] = v;
        }
        return *PacchettoAudio::sigilla(contatore, false, 65'535, campioni, chiave);
    }

    void manda(std::uint16_t porta, std::span<const std::uint8_t> dati) const {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(porta);
        ::sendto(fd_, dati.data(), dati.size(), 0, reinterpret_cast<const sockaddr*>(&a), sizeof a);
    }
    void manda(std::uint16_t porta, std::uint64_t contatore) const { manda(porta, sigilla(contatore, chiave_)); }
    const Crypto::SymmetricKey& chiave() const { return chiave_; }

    // One packet every 5 ms from counter `da` for `quanti`, in the order
    // the network would deliver them: `ordine` maps a slot to a counter or
    // to none (lost).
    // Returns how late the most late packet left: what a starved machine
    // did to the pace.
    std::chrono::steady_clock::duration suonaATempo(std::uint16_t porta, int quanti,
                                                    const std::function<std::optional<std::uint64_t>(int)>& ordine) {
        auto prossimo = std::chrono::steady_clock::now();
        std::chrono::steady_clock::duration ritardo{};
        for (int i = 0; i < quanti; ++i) {
            ritardo = std::max(ritardo, std::chrono::steady_clock::now() - prossimo);
            if (const auto contatore = ordine(i)) manda(porta, *contatore);
            prossimo += std::chrono::milliseconds(5);
            std::this_thread::sleep_until(prossimo);
        }
        return ritardo;
    }

    std::vector<Ricevuto> resoconti() const {
        std::lock_guard lock(mutex_);
        return resoconti_;
    }
    // Waits for a report that satisfies `quale`.
    bool aspetta(const std::function<bool(const ResocontoAudio&)>& quale, std::chrono::milliseconds limite) const {
        std::unique_lock lock(mutex_);
        return cambiato_.wait_for(lock, limite, [&] {
            return std::any_of(resoconti_.begin(), resoconti_.end(), [&](const Ricevuto& r) { return quale(r.resoconto); });
        });
    }

private:
    void leggi() {
        std::array<std::uint8_t, 2048> buffer{};
        while (!fermo_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            const ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), 0);
            if (n <= 0) continue;
            const auto r = ResocontoAudio::apri(std::span(buffer.data(), static_cast<std::size_t>(n)), chiave_);
            if (!r) continue;
            std::lock_guard lock(mutex_);
            resoconti_.push_back({*r, std::chrono::steady_clock::now()});
            cambiato_.notify_all();
        }
    }

    const Crypto::SymmetricKey chiave_;
    int fd_ = -1;
    std::atomic<bool> fermo_{false};
    mutable std::mutex mutex_;
    mutable std::condition_variable cambiato_;
    std::vector<Ricevuto> resoconti_;
    std::thread lettore_;
};

} // namespace orvanto::audioDiProva
