#include "receiver/pipeline/PortaCondivisa.hpp"

#include "platform/dispatch/DispatchTimer.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/notifications/NotificationCenter.hpp"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace orvanto {

namespace {

using namespace std::chrono_literals;

constexpr auto rivalutazione = 10s;

std::string dotted(std::uint32_t address) {
    in_addr a{address};
    char text[INET_ADDRSTRLEN];
    return ::inet_ntop(AF_INET, &a, text, sizeof text) ? text : "?";
}

} // namespace

struct PortaCondivisa::Stato {
    explicit Stato(Ambiente a)
        : main(a.mainQueue ? *a.mainQueue : MainQueue::shared()), machine(std::move(a.machine)), log(std::move(a.log)) {}

    WorkQueue& main;
    const ReceiverMachine machine;
    const std::function<void(const std::string&)> log;

    std::atomic<std::uint64_t> respinti{0};

    std::mutex lock;
    bool wifiChiuso = false;
    std::string motivo;
    // What each interface index is, as far as it is known.
    std::map<unsigned, bool> indiciWiFi;
    bool wifiSegnalato = false;
    bool ignotoSegnalato = false;

    // Main queue only.
    std::optional<DispatchTimer> orologio;
    NotificationCenter::Registration osservatoreLockdown;

    void valuta() {
        const bool chiuso = !machine.wifiPermesso();
        std::string perche = machine.motivoChiusura();
        std::map<unsigned, bool> indici;
        if (chiuso)
            for (const auto& interfaccia : machine.interfaces->interfaces())
                if (const unsigned indice = ::if_nametoindex(interfaccia.name.c_str()); indice != 0)
                    indici[indice] = interfaccia.kind == InterfaceInfo::Kind::wifi;
        std::lock_guard guard(lock);
        wifiChiuso = chiuso;
        motivo = std::move(perche);
        indiciWiFi = std::move(indici);
    }

    // Under `lock`: whether the index is Wi-Fi, none when nothing tells. An
    // interface that came after the evaluation is looked up once; one that
    // cannot be looked up stays unknown, so that its next datagram asks again.
    std::optional<bool> wifi(unsigned indice) {
        if (indice == 0) return std::nullopt;
        if (auto noto = indiciWiFi.find(indice); noto != indiciWiFi.end()) return noto->second;
        char nome[IF_NAMESIZE] = {};
        if (!::if_indextoname(indice, nome)) return std::nullopt;
        const auto kind = machine.interfaces->kind(nome);
        if (!kind) return std::nullopt;
        return indiciWiFi[indice] = *kind == InterfaceInfo::Kind::wifi;
    }
};

int PortaCondivisa::legaTitolare(int fd, const sockaddr_in& dove) {
    // Alone first: a port held by anyone, with or without sharing, is
    // refused here instead of silently shared.
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&dove), sizeof dove) != 0) return errno;
    // Then open to the sink. The kernel lets a socket bind beside one with
    // SO_REUSEPORT only when both set it and belong to the same user: no
    // other user can bind the port, or one of its addresses, from here on.
    // Without it the sink cannot bind, and says so.
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
    return 0;
}

int PortaCondivisa::legaAccanto(int fd, const sockaddr_in& dove) {
    // An exact address makes a group of its own: what arrives there is the
    // sink's alone, the owner's socket on every address keeps the rest.
    const int on = 1;
    if (::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on) != 0) return errno;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&dove), sizeof dove) != 0) return errno;
    return 0;
}

std::optional<PortaCondivisa::Arrivo> PortaCondivisa::arrivo(const msghdr& m) {
    if (m.msg_flags & MSG_CTRUNC) return std::nullopt;
    for (const cmsghdr* c = CMSG_FIRSTHDR(&m); c; c = CMSG_NXTHDR(const_cast<msghdr*>(&m), const_cast<cmsghdr*>(c)))
        if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO && c->cmsg_len >= CMSG_LEN(sizeof(in_pktinfo))) {
            in_pktinfo info{};
            std::memcpy(&info, CMSG_DATA(c), sizeof info);
            return Arrivo{static_cast<unsigned>(info.ipi_ifindex), info.ipi_spec_dst.s_addr};
        }
    return std::nullopt;
}

PortaCondivisa::PortaCondivisa(Ambiente ambiente) : stato_(std::make_shared<Stato>(std::move(ambiente))) {}

PortaCondivisa::~PortaCondivisa() { ferma(); }

void PortaCondivisa::avvia() {
    Stato& s = *stato_;
    {
        std::lock_guard guard(s.lock);
        s.wifiSegnalato = s.ignotoSegnalato = false;
    }
    s.valuta();
    s.orologio.emplace(s.main, rivalutazione, [weak = std::weak_ptr(stato_)] {
        if (auto stato = weak.lock()) stato->valuta();
    });
    s.osservatoreLockdown = NotificationCenter::defaultCenter().addObserver(
        std::string(Lockdown::cambiata), s.main, [weak = std::weak_ptr(stato_)] {
            if (auto stato = weak.lock()) stato->valuta();
        });
}

void PortaCondivisa::ferma() {
    stato_->orologio.reset();
    stato_->osservatoreLockdown = {};
}

bool PortaCondivisa::respinto(const std::optional<Arrivo>& arrivo) {
    Stato& s = *stato_;
    std::string riga;
    {
        std::lock_guard guard(s.lock);
        if (!s.wifiChiuso) return false;
        const auto wifi = arrivo ? s.wifi(arrivo->interfaccia) : std::nullopt;
        if (wifi == false) return false;
        if (wifi && !std::exchange(s.wifiSegnalato, true))
            riga = "🔒 " + s.motivo + ": un Mac ha provato a collegarsi via Wi-Fi (" + dotted(arrivo->chiamato) +
                   ") — respinto";
        if (!wifi && !std::exchange(s.ignotoSegnalato, true))
            riga = "🔒 " + s.motivo + ": datagramma da un'interfaccia che non riconosco" +
                   (arrivo ? " (indice " + std::to_string(arrivo->interfaccia) + ")" : std::string()) +
                   " — respinto finché il Wi-Fi è chiuso";
    }
    if (!riga.empty() && s.log) s.log(riga);
    ++s.respinti;
    return true;
}

std::uint64_t PortaCondivisa::respinti() const { return stato_->respinti; }

} // namespace orvanto
