#pragma once

#include "foundation/DomandaInCorso.hpp"
#include "foundation/network/TipoCollegamento.hpp"
#include "peer/DimensioneSchermo.hpp"
#include "peer/Ingresso.hpp"
#include "peer/PostiPerFonte.hpp"
#include "peer/Raffreddamento.hpp"
#include "platform/crypto/Crypto.hpp"
#include "platform/interfaces/InterfaceInfo.hpp"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace orvanto {

class CanaleControllo;
class Cifratura;
class DispatchQueue;
class Presa;

// What a listener does with a connection past its Ingresso, whichever
// feature it serves: refuses Wi-Fi unless allowed; gives handshakes at most
// 8 places, 2 to one source; runs the feature's handshake on a thread of
// its own that holds the listener weakly; refuses a blocked peer, a source
// held back, a busy machine and a second request before the user; claims
// the one pending request of the process and asks the user through the
// feature; ends the request once, by the answer, a time-out or the caller
// hanging up; answers off the main queue; hands a yes over as a running
// channel. Each kind of refusal is told (notice and log line) at most once
// per source per `intervalloAvvisi`; a question shown for nothing holds its
// source back for a while.
//
// The feature brings only its own part (Funzione): its handshake, its answer
// record, its texts and its remembered decisions. Created through crea();
// work in flight holds it weakly.
class Accoglienza : public std::enable_shared_from_this<Accoglienza> {
  public:
    static constexpr std::size_t massimoSaluti = 8;
    static constexpr std::size_t massimoSalutiPerFonte = 2;

    // Every time it keeps; tests shorten them and bring their own clock.
    struct Limiti {
        // Real seconds: CLOCK_BOOTTIME, which counts suspend. Every age and
        // every time back below is read on it.
        std::function<double()> adesso = secondiVeri;
        // The whole handshake, from arrival: cut then, and a slower one is
        // not asked. None: only its phases bound it.
        std::optional<double> secondiSaluto;
        // The question's time-out, and one on the clock that counts suspend
        // too, which acts only once `adesso` shows `secondiMinimiParete`
        // since the handshake.
        std::chrono::milliseconds perDecidere{20'000};
        std::optional<std::chrono::milliseconds> perDecidereParete;
        double secondiMinimiParete = 19.0;
        std::chrono::milliseconds intervalloAvvisi{60'000};
        // A source whose shown question ended without a yes is held back for
        // this, doubled for each repeat within `memoriaRaffreddamento`; its
        // first hang-up within that memory is forgiven.
        std::chrono::milliseconds raffreddamento{10'000};
        std::chrono::milliseconds raffreddamentoMassimo{300'000};
        std::chrono::milliseconds memoriaRaffreddamento{600'000};
    };
    static double secondiVeri();

    // Why an answer is no; each feature writes it in its own record.
    enum class Motivo { rifiutata, scaduta, annullata, annullataQui, occupato, raffreddamento };
    struct Risposta {
        bool si = false;
        Motivo motivo = Motivo::rifiutata;
        std::uint32_t attesa = 0; // with `raffreddamento`: whole seconds left, at least 1
    };

    // The refusals told at most once per source per interval.
    enum class Avviso { wifi, salutoFallito, salutoLento, bloccato, raffreddamento, occupato, altraDomanda };

    // The verified caller, as the feature's handshake tells it.
    struct Altrui {
        std::string nome;
        std::vector<std::uint8_t> chiave;
        std::string id; // the fingerprint its channel carries
        std::uint8_t ruolo = 0;
        DimensioneSchermo schermoMio; // what this side presented, in every answer and its channel
    };

    // A refusal of the feature's own: the answer (none: closed without one),
    // and what to tell.
    struct No {
        std::optional<Motivo> motivo;
        std::optional<Avviso> avviso;
    };

    // A request before the owner.
    struct Domanda {
        Altrui altrui;
        std::string codice;
        bool consentito = false;
        double fineSaluto = 0; // on Limiti::adesso
        // Ends the request with this answer and, if any, this notice; a busy
        // no without one is told as a busy refusal. Any thread, any number of
        // times: false once the request has ended.
        std::function<bool(Risposta, std::optional<std::string> messaggio)> concludi;
    };

    // The feature's part. Its hooks may run after the listener is gone, so
    // they hold it weakly.
    struct Funzione {
        std::string nome; // of its queue and threads
        std::string tag;  // of its log lines
        DomandaInCorso::Funzione domanda;
        // The handshake on the blocking socket, presenting `identita` (none:
        // this machine's), calling `avanzato` as each of the caller's steps
        // checks out: the caller, or why it failed.
        std::function<std::variant<Altrui, std::string>(int fd, Cifratura& cifra,
                                                        const Crypto::SigningKey* identita,
                                                        std::function<void()> avanzato)>
            saluta;
        std::function<bool(const Altrui&)> bloccato;
        std::function<bool(const Altrui&)> consentito;
        // Checked before the shared refusals; may be empty.
        std::function<std::optional<No>(const Altrui&, TipoCollegamento strada)> controlla;
        // The sealed answer; false when it cannot be sent.
        std::function<bool(int fd, Cifratura& cifra, const Altrui& altrui, const Risposta& risposta)>
            rispondi;
        // Just before the question: what the caller waits for; may be empty.
        std::function<void(int fd, Cifratura& cifra, bool consentito)> segnala;
        // On the main queue: asks the owner, or answers at once.
        std::function<void(Domanda domanda)> chiedi;
        // On the main queue: a yes's channel for the owner; false when nobody takes it.
        std::function<bool(std::shared_ptr<CanaleControllo>)> consegna;
        // On the main queue: one refusal to tell; `altrui` is null before the handshake ended.
        std::function<void(Avviso, const std::string& fonte, const Altrui* altrui,
                           const std::string& dettaglio)>
            avvisa;
        // The notices of a question that lapsed, or whose caller left.
        std::function<std::string(const Altrui&)> scaduta;
        std::function<std::string(const Altrui&)> annullata;
        // The notice after a no that ended a question untold; may be empty.
        std::function<std::string()> dopoIlNo;
        // On the main queue.
        std::function<void(const std::string&)> notifica;
        // The question lapsed, its caller left or the listener stopped: close its panel.
        std::function<void()> decaduta;
    };

    // What the accept queue and the handshakes read from a start on.
    struct Avvio {
        InterfaceInfo interfacce = InterfaceInfo::system();
        std::function<bool()> ammetteWiFi;
        const Crypto::SigningKey* identita = nullptr; // copied
    };

    struct Conti {
        std::uint64_t troppiSaluti = 0;
        std::uint64_t troppiSalutiDaFonte = 0;
        std::uint64_t salutiTagliati = 0; // cut at the whole handshake's limit
        std::uint64_t rifiutatiWiFi = 0;
        std::size_t salutiInCorso = 0;
        Ingresso::Conti ingresso;
    };

    static std::shared_ptr<Accoglienza> crea(Funzione funzione, Limiti limiti);
    ~Accoglienza();
    Accoglienza(const Accoglienza&) = delete;
    Accoglienza& operator=(const Accoglienza&) = delete;

    std::optional<Ingresso::Fallimento> avvia(const Avvio& avvio);
    // Requests already past the handshake run on, but none reaches the owner:
    // a question before the owner is answered no and its panel closed, and a
    // yes not yet sent becomes a no. On the main queue, or at the end of the
    // listener.
    void ferma();
    std::uint16_t porta() const;
    bool occupato() const;
    void occupato(bool valore);
    Conti conti() const;

  private:
    struct Arrivo;
    struct InCorso;
    struct Avviato;

    Accoglienza(Funzione funzione, Limiti limiti);
    Raffreddamento::Istante ora() const;
    void arrivo(std::shared_ptr<Presa> presa, const std::string& fonte,
                std::chrono::steady_clock::time_point accettata); // on coda_
    static void servi(const std::weak_ptr<Accoglienza>& debole, const std::shared_ptr<Arrivo>& arrivo);
    void dopoIlSaluto(const std::shared_ptr<Arrivo>& arrivo, std::shared_ptr<Cifratura> cifra, Altrui altrui);
    bool prendiOccupato();
    bool avviata() const;
    // Keeps a request put to the owner, for ferma(); false when stopped.
    bool affida(const std::shared_ptr<InCorso>& domanda);
    void avvisa(Avviso avviso, const std::string& fonte, const Altrui* altrui, std::string dettaglio = {});
    static void presenta(const std::shared_ptr<InCorso>& domanda);
    static bool finisci(const std::shared_ptr<InCorso>& domanda, Risposta risposta,
                        std::optional<std::string> messaggio, bool decisa);
    static void consegna(const std::shared_ptr<InCorso>& domanda, Risposta risposta, bool detta);

    const std::shared_ptr<const Funzione> funzione_;
    const std::shared_ptr<const Limiti> limiti_;
    std::shared_ptr<DispatchQueue> coda_;
    std::shared_ptr<Ingresso> ingresso_;

    mutable std::mutex serratura_;
    bool occupato_ = false;                  // under serratura_
    std::shared_ptr<const Avviato> avviato_; // under serratura_: none while stopped
    std::vector<std::weak_ptr<InCorso>> domande_; // under serratura_: those put to the owner

    PostiPerFonte postiSaluto_;
    Raffreddamento raffreddamento_;
    Raffreddamento riagganci_;
    Raffreddamento avvisi_;
    std::atomic<std::uint64_t> salutiTagliati_{0};
    std::atomic<std::uint64_t> rifiutatiWiFi_{0};
};

} // namespace orvanto
