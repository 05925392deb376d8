#pragma once

// Test helpers for the sender engine: recorders of the session's screen, the
// status item, the session window and the screen-session engine, and a
// receiver on port 5000 of a loopback address that acknowledges.

#include "foundation/network/Percorso.hpp"
#include "foundation/stream/PacketHeader.hpp"
#include "screen/MotoreSchermo.hpp"
#include "sender/BarraDiStato.hpp"
#include "sender/FinestraSessione.hpp"
#include "sender/SchermoDellaSessione.hpp"
#include "sender/SenderEngine.hpp"
#include "sender/pipeline/SenderConfig.hpp"
#include "sender/pipeline/UDPSenderProva.hpp"

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace orvanto::prova {

// The engine's internal steps and state, for tests: what the engine's own
// timers, callbacks and discovery would call.
class SenderEngineProva {
public:
    explicit SenderEngineProva(SenderEngine& motore) : m_(motore) {}

    void riceviTrovati(const std::vector<BonjourBrowser::FoundReceiver>& trovati, std::optional<bool> hevc) {
        m_.riceviTrovati(trovati, hevc);
    }
    void riprovaScoperta() { m_.riprovaScoperta(); }
    static double ritardoScoperta(int tentativo) { return SenderEngine::ritardoScoperta(tentativo); }
    void rottaIrraggiungibile(std::uint64_t conto) { m_.rottaIrraggiungibile(conto); }
    void controllaConnessione() { m_.controllaConnessione(); }
    void inviaBattito() { m_.inviaBattito(); }
    void fineSessione() { m_.fineSessione(); }
    void interrompiTrasmissione() { m_.interrompiTrasmissione(); }
    void ricevitoreIrraggiungibile() { m_.ricevitoreIrraggiungibile(); }
    void schermoPerso() { m_.schermoPerso(); }
    void schermoRicreato(std::uint32_t displayID) { m_.schermoRicreato(displayID); }
    void fallimentoEncoder() { m_.fallimentoEncoder(); }
    void catturaFermataDalSistema() { m_.catturaFermataDalSistema(); }

    SchermoDellaSessione& schermo() { return *m_.schermo_; }
    PassiCollegamento* passi() { return m_.passi(); }
    FinestraSessione* launchWindow() { return m_.launchWindow(); }
    std::uint64_t sessioneCorrente() const { return m_.sessioneCorrente(); }
    std::string connectedDestIP() const { return m_.connectedDestIP(); }
    const std::string& currentCandidateLabel() const { return m_.currentCandidateLabel_; }
    const std::vector<SenderEngine::Candidato>& pendingCandidates() const { return m_.pendingCandidates_; }
    int reconnectAttempt() const { return m_.reconnectAttempt_; }
    void impostaReconnectAttempt(int tentativo) { m_.reconnectAttempt_ = tentativo; }
    const std::optional<VirtualDisplayConfig>& configSchermoRichiesta() const { return m_.configSchermoRichiesta_; }

private:
    SenderEngine& m_;
};

struct SchermoRegistrato final : SchermoDellaSessione {
    std::vector<std::string> chiamate;
    bool inCreazione = false;
    std::atomic<int> keyframe{0};

    void avvia(const std::string& destinazione, std::uint64_t sessione) override {
        chiamate.push_back("avvia " + destinazione + " " + std::to_string(sessione));
    }
    bool creazioneInCorso() const override { return inCreazione; }
    void pipelineAvviata(const EncoderProfile& profilo) override { chiamate.push_back("pipelineAvviata " + profilo.label); }
    void richiediKeyframe() override { ++keyframe; }
    void ferma(Fine fine) override { chiamate.push_back("ferma " + std::to_string(static_cast<int>(fine))); }
    bool cambiaDensita(double) override { return false; }

    int quante(const std::string& inizio) const {
        int n = 0;
        for (const auto& c : chiamate) n += c.rfind(inizio, 0) == 0;
        return n;
    }
};

struct BarraRegistrata final : BarraDiStato {
    std::vector<std::string> testi;
    int tolta = 0;
    void updateStatus(const std::string& testo) override { testi.push_back(testo); }
    void remove() override { ++tolta; }
};

struct FinestraRegistrata final : FinestraSessione {
    bool passa = true;
    NetworkPreferences prefs = NetworkPreferences::allAllowed;
    VirtualDisplayConfig config;
    std::vector<std::string> chiamate;

    // Runs where the real window's alert would run its own loop.
    std::function<void()> duranteLAvviso;

    bool avviaConnessione() override {
        chiamate.push_back("avviaConnessione");
        // As the real window does, nothing of it is touched after the
        // alert's loop, which may have released it.
        const bool risposta = passa;
        const auto avvia = onStartConnection;
        const auto p = prefs;
        const auto c = config;
        if (const auto durante = duranteLAvviso) durante();
        if (!risposta) return false;
        if (avvia) avvia(p, c);
        return true;
    }
    void impostaDispositivo(std::optional<std::string> chiave) override {
        chiamate.push_back("impostaDispositivo " + chiave.value_or("-"));
    }
    std::optional<std::pair<int, int>> schermoAltroMacPixel() const override { return pixel; }
    void impostaSchermoAltroMacPixel(std::optional<std::pair<int, int>> p) override {
        pixel = p;
        chiamate.push_back("impostaSchermoAltroMacPixel");
    }
    void applica(const VirtualDisplayConfig& c) override {
        config = c;
        chiamate.push_back("applica");
    }
    void impostaBloccoIOS(bool b) override { chiamate.push_back(std::string("impostaBloccoIOS ") + (b ? "1" : "0")); }
    VirtualDisplayConfig displayConfig() const override { return config; }
    void ordinaFuori() override { chiamate.push_back("ordinaFuori"); }

    std::optional<std::pair<int, int>> pixel;
};

struct MotoreSchermoRegistrato final : MotoreSchermo {
    MotoreSchermoRegistrato() : MotoreSchermo(Ambiente{}) {}

    std::optional<std::string> dispositivo;
    std::optional<std::string> nome;
    std::optional<Percorso> percorso;
    bool wifi = true;
    std::vector<std::string> strade;
    std::vector<std::string> annullati;
    std::vector<std::string> fallite;

    std::optional<std::string> dispositivoEsteso() const override { return dispositivo; }
    std::optional<std::string> nomeEsteso() const override { return nome; }
    std::optional<std::string> chiaveEstesa() const override { return std::nullopt; }
    std::optional<Percorso> percorsoEsteso() const override { return percorso; }
    bool wifiAmmesso() const override { return wifi; }
    void cambiaStrada(TipoCollegamento tipo) override { strade.emplace_back(tipo.rawValue()); }
    void annullaRitorno(const std::string& motivo) override { annullati.push_back(motivo); }
    void sessioneFallita(const std::string& motivo) override { fallite.push_back(motivo); }
};

// A receiver on port 5000 of one loopback address: it learns the sender's
// address from what arrives and acknowledges towards it.
class Ricevitore {
public:
    explicit Ricevitore(const std::string& ip) : ip_(ip), fd_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
        if (fd_ < 0) throw std::runtime_error("socket");
        const sockaddr_in address = indirizzo(ip, SenderConfig::destPort);
        if (::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error("bind " + ip + ":5000");
    }
    ~Ricevitore() { ::close(fd_); }
    Ricevitore(const Ricevitore&) = delete;
    Ricevitore& operator=(const Ricevitore&) = delete;

    // Whether a heartbeat arrives within `limite`.
    bool battito(std::chrono::milliseconds limite = 5000ms) { return leggi(limite, true) > 0; }

    // Reads what arrives within `limite`; the heartbeats among it are
    // counted. With `primo`, returns at the first one.
    int leggi(std::chrono::milliseconds limite, bool primo = false) {
        int battiti = 0;
        const auto fine = std::chrono::steady_clock::now() + limite;
        for (;;) {
            const auto resto = std::chrono::duration_cast<std::chrono::milliseconds>(fine - std::chrono::steady_clock::now());
            if (resto.count() <= 0) return battiti;
            pollfd entry{fd_, POLLIN, 0};
            if (::poll(&entry, 1, static_cast<int>(resto.count())) <= 0) return battiti;
            std::uint8_t buffer[2048];
            sockaddr_in from{};
            socklen_t length = sizeof from;
            const ssize_t n = ::recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
            if (n < 0) continue;
            {
                std::lock_guard guard(mutex_);
                mittente_ = from;
            }
            const auto battito = PacketHeader::keepalive();
            if (static_cast<std::size_t>(n) == battito.size() && std::equal(battito.begin(), battito.end(), buffer)) {
                ++battiti;
                if (primo) return battiti;
            }
        }
    }
    bool conosceIlMittente() const {
        std::lock_guard guard(mutex_);
        return mittente_.has_value();
    }
    std::optional<sockaddr_in> mittente() const {
        std::lock_guard guard(mutex_);
        return mittente_;
    }
    void conferma(float perdita = 0) {
        const auto m = mittente();
        if (!m) return;
        const auto ack = PacketHeader::ack(false, perdita);
        ::sendto(fd_, ack.data(), ack.size(), 0, reinterpret_cast<const sockaddr*>(&*m), sizeof *m);
    }
    const std::string& ip() const { return ip_; }

private:
    std::string ip_;
    int fd_;
    mutable std::mutex mutex_;
    std::optional<sockaddr_in> mittente_;
};

// Sends an acknowledgement from another socket of `ip` towards `verso`.
inline void confermaDa(const std::string& ip, const sockaddr_in& verso) {
    PeerUDP estraneo(ip);
    const auto ack = PacketHeader::ack(false, 0);
    estraneo.invia(std::span<const std::uint8_t>(ack.data(), ack.size()), verso);
}

} // namespace orvanto::prova
