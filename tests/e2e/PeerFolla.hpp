#pragma once

// A crowd at one listener, for the peer programs: many source addresses of
// 127.0.0.0/8 from one process, each standing for a host, as an attacker
// with a few or many addresses plays it.
//
//   <program> folla <porta> --da A.B.C.D --indirizzi N [--ip A.B.C.D]
//       --saluti K [--ritmo ms] [--tieni ms]
//           each address keeps K handshakes going, opening one at most every
//           --ritmo (2000): the hello's first byte at once, its rest and the
//           key just before the phase ends (--tieni, 9000), then an identity
//           frame a byte a second, never complete
//       --muti R
//           R connections a second that never say a word, round the addresses
//
// The addresses are A.B.C.D and the N - 1 after it. Lines: "folla pronta"
// once the listener has answered or closed K connections of every address
// (or a whole first-byte wait of silent ones went by), "folla <opened>
// <closed>" on the command "conta".

#include "PeerRighe.hpp"
#include "foundation/stream/ByteOrder.hpp"
#include "peer/Cifratura.hpp"

#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <list>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace orvanto::PeerFolla {

// The hello of the handshake the crowd plays: its magic, version and the
// caller's role.
struct Saluto {
    std::uint32_t magia;
    std::uint8_t versione;
    std::uint8_t ruolo;
};

class Folla {
  public:
    Folla(std::uint16_t porta, const PeerRighe::Opzioni& opzioni, Saluto saluto) : saluto_(saluto) {
        const auto valore = [&](const char* nome, const char* altrimenti) {
            return PeerRighe::valore(opzioni, nome, altrimenti);
        };
        verso_.sin_family = AF_INET;
        verso_.sin_port = htons(porta);
        ::inet_pton(AF_INET, valore("ip", "127.0.0.1").c_str(), &verso_.sin_addr);
        in_addr primo{};
        ::inet_pton(AF_INET, valore("da", "127.10.0.1").c_str(), &primo);
        const int quanti = std::stoi(valore("indirizzi", "4"));
        for (int i = 0; i < quanti; ++i)
            fonti_.push_back({htonl(ntohl(primo.s_addr) + static_cast<std::uint32_t>(i))});
        saluti_ = std::stoi(valore("saluti", "0"));
        muti_ = std::stoi(valore("muti", "0"));
        ritmo_ = std::chrono::milliseconds(std::stoi(valore("ritmo", "2000")));
        tieni_ = std::chrono::milliseconds(std::stoi(valore("tieni", "9000")));
        const auto inizio = Orologio::now();
        // Spread over one pace, so that the listener meets a steady stream.
        for (std::size_t i = 0; i < fonti_.size(); ++i)
            fonti_[i].prossima = inizio + ritmo_ * static_cast<int>(i) / static_cast<int>(fonti_.size());
        std::thread([this, inizio] { gira(inizio); }).detach();
    }

    void conta() const { PeerRighe::di("folla " + std::to_string(aperte_) + " " + std::to_string(chiuse_)); }

  private:
    using Orologio = std::chrono::steady_clock;

    struct Fonte {
        in_addr indirizzo;
        Orologio::time_point prossima{};
        int aperte = 0;  // open now
        int risolte = 0; // connections answered or closed
    };
    struct Voce {
        int fd;
        std::size_t fonte;
        bool connessa = false;
        bool risolta = false;
        int passo = 0; // 0 the first byte sent, 1 the hello and key, 2 the identity trickling
        Orologio::time_point prossimo;
    };

    void apri(std::size_t quale, Orologio::time_point ora) {
        Fonte& fonte = fonti_[quale];
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in da{};
        da.sin_family = AF_INET;
        da.sin_addr = fonte.indirizzo;
        if (fd < 0) return;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&da), sizeof da) != 0 ||
            (::connect(fd, reinterpret_cast<sockaddr*>(&verso_), sizeof verso_) != 0 &&
             errno != EINPROGRESS)) {
            ::close(fd);
            return;
        }
        ++fonte.aperte;
        ++aperte_;
        voci_.push_back({fd, quale, false, false, 0, ora + tieni_});
        if (saluti_ == 0) voci_.back().risolta = true;
    }

    // The bytes this connection sends at its step, if its time has come.
    void avanza(Voce& voce, Orologio::time_point ora) {
        if (saluti_ == 0 || !voce.connessa || ora < voce.prossimo) return;
        if (voce.passo == 1) {
            Cifratura cifra;
            std::vector<std::uint8_t> byte(38);
            ByteOrder::write32(byte.data(), saluto_.magia);
            byte[4] = saluto_.versione;
            byte[5] = saluto_.ruolo;
            const auto impegno = cifra.impegno();
            std::copy(impegno.begin(), impegno.end(), byte.begin() + 6);
            const auto chiave = cifra.chiavePubblica();
            byte.insert(byte.end(), chiave.begin(), chiave.end());
            // An identity frame of 200 bytes announced, to come a byte a second.
            byte.insert(byte.end(), {0, 200});
            ::send(voce.fd, byte.data() + 1, byte.size() - 1, MSG_NOSIGNAL);
            voce.passo = 2;
        } else {
            const std::uint8_t zero = 0;
            ::send(voce.fd, &zero, 1, MSG_NOSIGNAL);
        }
        voce.prossimo = ora + std::chrono::seconds(1);
    }

    void gira(Orologio::time_point inizio) {
        std::size_t prossimaMuta = 0;
        bool pronta = false;
        std::array<std::uint8_t, 4096> scarto{};
        for (;;) {
            const auto ora = Orologio::now();
            if (saluti_ > 0) {
                for (std::size_t i = 0; i < fonti_.size(); ++i)
                    if (fonti_[i].aperte < saluti_ && ora >= fonti_[i].prossima) {
                        fonti_[i].prossima = ora + ritmo_;
                        apri(i, ora);
                    }
            } else if (muti_ > 0) {
                const auto dovute = (ora - inizio) * muti_ / std::chrono::seconds(1);
                for (; static_cast<long long>(prossimaMuta) < dovute; ++prossimaMuta)
                    apri(prossimaMuta % fonti_.size(), ora);
            }
            if (!pronta) {
                pronta = saluti_ > 0 ? std::all_of(fonti_.begin(), fonti_.end(),
                                                   [&](const Fonte& f) { return f.risolte >= saluti_; })
                                     : ora - inizio >= std::chrono::seconds(3);
                if (pronta) PeerRighe::di("folla pronta");
            }

            std::vector<pollfd> attese;
            for (const auto& voce : voci_)
                attese.push_back({voce.fd, static_cast<short>(voce.connessa ? POLLIN : POLLOUT), 0});
            ::poll(attese.data(), attese.size(), 20);
            auto voce = voci_.begin();
            for (std::size_t i = 0; i < attese.size(); ++i, ++voce) {
                bool chiusa = attese[i].revents & (POLLERR | POLLHUP);
                if (!voce->connessa && (attese[i].revents & POLLOUT) && !chiusa) {
                    voce->connessa = true;
                    if (saluti_ > 0) {
                        ::send(voce->fd, &primo_, 1, MSG_NOSIGNAL);
                        voce->passo = 1;
                    }
                }
                if (voce->connessa && (attese[i].revents & POLLIN)) {
                    const ssize_t n = ::recv(voce->fd, scarto.data(), scarto.size(), MSG_DONTWAIT);
                    chiusa = chiusa || n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR);
                    if (n > 0) risolvi(*voce);
                }
                if (chiusa) {
                    risolvi(*voce);
                    ::close(voce->fd);
                    --fonti_[voce->fonte].aperte;
                    ++chiuse_;
                    voce->fd = -1;
                    continue;
                }
                avanza(*voce, ora);
            }
            voci_.remove_if([](const Voce& v) { return v.fd < 0; });
        }
    }

    // A connection answered or ended: the listener has dealt with it.
    void risolvi(Voce& voce) {
        if (std::exchange(voce.risolta, true)) return;
        ++fonti_[voce.fonte].risolte;
    }

    const Saluto saluto_;
    const std::uint8_t primo_ = static_cast<std::uint8_t>(saluto_.magia >> 24);
    sockaddr_in verso_{};
    std::vector<Fonte> fonti_;
    int saluti_ = 0;
    int muti_ = 0;
    std::chrono::milliseconds ritmo_{};
    std::chrono::milliseconds tieni_{};
    std::list<Voce> voci_; // on the crowd's thread
    std::atomic<std::uint64_t> aperte_{0};
    std::atomic<std::uint64_t> chiuse_{0};
};

} // namespace orvanto::PeerFolla
