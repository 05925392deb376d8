#include "receiver/pipeline/PozzoWiFi.hpp"

#include "foundation/network/NetworkInterfaceDetector.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/dispatch/DispatchTimer.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/dispatch/ReadSource.hpp"
#include "platform/notifications/NotificationCenter.hpp"
#include "receiver/pipeline/PortaCondivisa.hpp"

#include <atomic>
#include <cerrno>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orvanto {

namespace {

using namespace std::chrono_literals;

constexpr auto rivalutazionePozzo = 10s;
// Reads of one wake-up: a flood never keeps the drain (and a stop waiting
// for it) busy for long.
constexpr int letturePerRisveglio = 256;

// -1 unknown, 0 no, 1 yes.
std::atomic<int> permessoCondiviso{-1};

} // namespace

struct PozzoWiFi::Stato : std::enable_shared_from_this<Stato> {
    Stato(PozzoWiFi& owner, Ambiente ambiente)
        : owner(owner),
          main(ambiente.mainQueue ? *ambiente.mainQueue : MainQueue::shared()),
          machine(std::move(ambiente.machine)),
          coda("orvanto.receiver.pozzowifi", main.clock()) {}

    PozzoWiFi& owner;
    WorkQueue& main;
    const ReceiverMachine machine;
    std::uint16_t porta = 0;
    std::optional<ReadSource> sorgente;
    std::optional<std::string> legatoA;
    std::optional<DispatchTimer> orologio;
    NotificationCenter::Registration osservatoreLockdown;
    std::atomic<std::uint64_t> scartati{0};
    // Declared last, so that it is taken down first.
    DispatchQueue coda;

    std::string motivo() const { return machine.motivoChiusura(); }

    void scrivi(const std::string& riga) const {
        if (owner.log) owner.log(riga);
    }

    void valuta() {
        rileggiPermesso(machine);
        const bool chiudere = machine.lockdown() || wifiPermesso() == false;
        if (!chiudere) return chiudi();
        for (const auto& interfaccia : NetworkInterfaceDetector::interfaces(*machine.interfaces)) {
            if (interfaccia.kind != NetworkInterfaceKind::wifi || !interfaccia.isActive || !interfaccia.ipv4) continue;
            if (sorgente && legatoA == interfaccia.ipv4) return;
            chiudi();
            return apri(*interfaccia.ipv4);
        }
        chiudi();
    }

    void apri(const std::string& indirizzo) {
        const std::string perche = machine.lockdown() ? "Lockdown" : "Wi-Fi non permesso";
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_UDP);
        if (fd < 0) {
            scrivi("⚠️ " + perche + ": non riesco a creare il socket che chiude il Wi-Fi (errno " +
                   std::to_string(errno) + ")");
            return;
        }
        sockaddr_in dove{};
        dove.sin_family = AF_INET;
        dove.sin_port = htons(porta);
        if (::inet_pton(AF_INET, indirizzo.c_str(), &dove.sin_addr) != 1) {
            ::close(fd);
            return;
        }
        if (const int numero = PortaCondivisa::legaAccanto(fd, dove)) {
            ::close(fd);
            scrivi("⚠️ " + perche + ": non riesco a chiudere il Wi-Fi " + indirizzo + ":" + std::to_string(porta) +
                   " (errno " + std::to_string(numero) + ") — il Receiver resta raggiungibile anche lì");
            return;
        }
        // One report per binding: a new binding has a new flag.
        auto giaDetto = std::make_shared<std::atomic<bool>>(false);
        sorgente.emplace(coda, fd, [weak = weak_from_this(), fd, indirizzo, giaDetto] {
            const auto letti = svuota(fd);
            if (letti == 0) return;
            if (auto stato = weak.lock()) stato->scartati += letti;
            if (!giaDetto->exchange(true)) segnalaTentativo(weak, indirizzo);
        });
        legatoA = indirizzo;
        scrivi("🔒 " + motivo() + ": il Wi-Fi " + indirizzo + ":" + std::to_string(porta) +
               " è chiuso — il Receiver risponde solo via cavo");
    }

    // On `coda`: how many datagrams were read.
    static std::uint64_t svuota(int fd) {
        std::uint8_t buffer[2048];
        std::uint64_t letti = 0;
        for (int i = 0; i < letturePerRisveglio; ++i) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            ++letti;
        }
        return letti;
    }

    static void segnalaTentativo(const std::weak_ptr<Stato>& weak, const std::string& indirizzo) {
        auto stato = weak.lock();
        if (!stato) return;
        stato->main.async([weak, indirizzo] {
            if (auto s = weak.lock())
                s->scrivi("🔒 " + s->motivo() + ": un Mac ha provato a collegarsi via Wi-Fi (" + indirizzo +
                          ") — respinto");
        });
    }

    void chiudi() {
        sorgente.reset();
        legatoA.reset();
    }
};

PozzoWiFi::PozzoWiFi() : PozzoWiFi(Ambiente{}) {}

PozzoWiFi::PozzoWiFi(Ambiente ambiente) : stato_(std::make_shared<Stato>(*this, std::move(ambiente))) {}

PozzoWiFi::~PozzoWiFi() { ferma(); }

void PozzoWiFi::avvia(std::uint16_t porta) {
    Stato& s = *stato_;
    s.porta = porta;
    if (!wifiPermesso()) rileggiPermesso(s.machine);
    s.valuta();
    s.orologio.emplace(s.main, rivalutazionePozzo, [weak = std::weak_ptr<Stato>(stato_)] {
        if (auto stato = weak.lock()) stato->valuta();
    });
    if (!s.osservatoreLockdown)
        s.osservatoreLockdown = NotificationCenter::defaultCenter().addObserver(
            std::string(Lockdown::cambiata), s.main, [weak = std::weak_ptr<Stato>(stato_)] {
                if (auto stato = weak.lock()) stato->valuta();
            });
}

void PozzoWiFi::ferma() {
    Stato& s = *stato_;
    s.orologio.reset();
    s.osservatoreLockdown = {};
    s.chiudi();
}

std::optional<bool> PozzoWiFi::wifiPermesso() {
    const int valore = permessoCondiviso;
    if (valore < 0) return std::nullopt;
    return valore == 1;
}

void PozzoWiFi::rileggiPermesso(const ReceiverMachine& machine) { permessoCondiviso = machine.wifiPermesso() ? 1 : 0; }

std::optional<std::string> PozzoWiFi::legatoA() const { return stato_->legatoA; }

std::uint64_t PozzoWiFi::scartati() const { return stato_->scartati; }

} // namespace orvanto
