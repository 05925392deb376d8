#pragma once

#include "peer/ArretratoConsegna.hpp"
#include "peer/CanaleVista.hpp"
#include "peer/DimensioneSchermo.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <semaphore>
#include <span>
#include <string>
#include <vector>

namespace orvanto {

class Cifratura;
class DispatchQueue;
class DispatchTimer;
class Presa;

// The paired, encrypted TCP link with one peer, after a handshake agreed its
// keys. Every payload is a Contenuto sealed as a small frame. Outgoing
// contents wait in a queue of at most 256 (stale pointer moves and
// heartbeats are shed first; a key or button up or a release is refused
// only by a queue full of them) and are written in order on
// "pontecontrollo.scrittura"; a blocking reader on "pontecontrollo.lettura"
// opens incoming frames; every 0.5 s "pontecontrollo.guardia" sends a
// heartbeat and ends the link after more than 2.0 s without a valid frame.
// The link ends once, with one reason, reported on the main queue.
//
// Ending only shuts the socket down: reader and writer share it, and the
// descriptor is closed when both are done with it. Contents that arrive
// before the owner sets suMessaggio wait for it, in order, and an end before
// suFine is set is told when it is. What the owner has not yet taken is
// bounded: past 256 contents or 1 MiB the reader stops until the main queue
// has delivered half of it (TCP then slows the peer down), and meanwhile the
// silence limit does not run: the peer's frames are there, unread. A
// pointer move read while the last content not yet delivered is also a
// move takes that one's place: a main queue that falls behind gets the
// latest position, not a backlog of old ones, and every other content keeps
// its place.
class CanaleControllo final : public CanaleVista, public std::enable_shared_from_this<CanaleControllo> {
  public:
    static constexpr std::chrono::milliseconds periodoBattito{500};
    static constexpr double limiteSilenzio = 2.0;
    static constexpr std::size_t limiteCoda = 256;

    struct Ambiente {
        // Writes one whole frame; Presa::scriviTutto unless a test holds the writer.
        std::function<bool(int fd, std::span<const std::uint8_t> fotogramma)> scrivi;
        // The kind of the interface the connection arrived on, where the
        // listener read it; unset: that of the socket's local address.
        std::optional<TipoCollegamento> strada;
    };

    struct Conti {
        std::uint64_t appuntiRifiutati = 0;  // clipboard texts beyond one frame, not sent
        std::uint64_t attesePerConsegna = 0; // times the reader waited for the owner to catch up
        std::uint64_t movimentiFusi = 0;     // pointer moves replaced by a newer one before delivery
        std::uint64_t scartatiInCoda = 0;    // contents a full send queue shed or refused, one per newcomer
    };

    // Takes ownership of the connected socket and the handshake's keys
    // (whose counters go on from the handshake's frames), clears the
    // handshake's time-outs, and starts reader and heartbeat at once.
    static std::shared_ptr<CanaleControllo> crea(int fd, std::shared_ptr<Cifratura> cifra,
                                                 std::string nomeAltrui, std::string idAltrui,
                                                 DimensioneSchermo schermoAltrui,
                                                 std::optional<std::vector<std::uint8_t>> chiaveAltrui,
                                                 Ambiente ambiente = {});
    ~CanaleControllo() override;
    CanaleControllo(const CanaleControllo&) = delete;
    CanaleControllo& operator=(const CanaleControllo&) = delete;

    // Queued as it is.
    void manda(Contenuto contenuto) override;
    // Stamped with the next sequence number (the first is 1; after
    // 4294967295 comes 0), then queued.
    void mandaEvento(Messaggio messaggio) override;
    // Text beyond Contenuto::massimoAppunti bytes is refused and counted; the
    // link goes on.
    void mandaAppunti(std::string testo);
    // Sends a record and blocks until the writer has put exactly it on the
    // socket (true while the link lives) or `secondi` have passed: then the
    // record leaves the queue, the link ends with "non partito in <secondi> s"
    // and the answer is false.
    bool mandaEAspetta(Messaggio messaggio, double secondi);
    // Any thread; only the first reason counts.
    void chiudi(const std::string& motivo);
    // Lets the writer drain what is queued, for at most 0.5 s, then ends.
    void chiudiDopoInvio(const std::string& motivo);

    // Set by the owner on the main queue; both are called there.
    void suMessaggio(std::function<void(const Contenuto&)> gestore);
    void suFine(std::function<void(const std::string&)> gestore);

    const std::string& nomeAltrui() const override { return nomeAltrui_; }
    // The fingerprint of the peer's identity key, for people to read.
    const std::string& idAltrui() const { return idAltrui_; }
    DimensioneSchermo schermoAltrui() const;
    void schermoAltrui(DimensioneSchermo schermo);
    TipoCollegamento strada() const override { return strada_; }
    const std::optional<std::string>& ipLocale() const override { return ipLocale_; }
    const std::optional<std::string>& ipAltrui() const override { return ipAltrui_; }
    // The peer's whole identity key, which trust is keyed by.
    const std::optional<std::vector<std::uint8_t>>& chiaveAltrui() const { return chiaveAltrui_; }
    const std::optional<Crypto::SymmetricKey>& chiaveAudio() const;
    const std::optional<Crypto::SymmetricKey>& chiaveSchermo() const override;
    Conti conti() const;

  private:
    friend struct CanaleControlloProva;

    struct Aspettato {
        std::uint32_t seq;
        std::shared_ptr<std::binary_semaphore> fatto;
    };

    CanaleControllo(int fd, std::shared_ptr<Cifratura> cifra, std::string nomeAltrui, std::string idAltrui,
                    DimensioneSchermo schermoAltrui, std::optional<std::vector<std::uint8_t>> chiaveAltrui,
                    Ambiente ambiente);
    void avvia();
    void accoda(Contenuto contenuto);
    void programmaScrittore();
    void scrivi();                                        // on coda_
    void leggi();                                         // on lettura_, for the life of the link
    void aspettaIlProprietario();                         // on lettura_
    void battito();                                       // on guardia_
    // On lettura_: whether `movimento` took the place of the last content posted.
    bool fondiMovimento(const Messaggio& movimento);
    void posta(Contenuto contenuto, std::size_t byte); // on lettura_
    // On the main queue; a move comes in its slot, which may hold a newer one by now.
    void consegna(Contenuto contenuto, std::size_t byte, std::shared_ptr<Messaggio> movimento);
    void consegnaPrimi();                                 // on the main queue, one per block
    void finisci(const std::string& motivo);              // on the main queue

    const std::shared_ptr<Cifratura> cifra_;
    const std::string nomeAltrui_;
    const std::string idAltrui_;
    const TipoCollegamento strada_;
    const std::optional<std::string> ipLocale_;
    const std::optional<std::string> ipAltrui_;
    const std::optional<std::vector<std::uint8_t>> chiaveAltrui_;
    Ambiente ambiente_;

    mutable std::mutex serratura_;
    std::shared_ptr<Presa> presa_; // none once ended
    std::deque<Contenuto> inAttesa_;
    bool scrittoreInVista_ = false; // a writer block is queued or running
    bool vivo_ = true;
    std::optional<Aspettato> aspettato_;
    std::chrono::steady_clock::time_point ultimoArrivo_;
    std::uint32_t seq_ = 0;
    DimensioneSchermo schermoAltrui_;
    bool lettoreInAttesa_ = false; // the reader waits for the owner, not for the peer
    Conti conti_;

    // What the main queue sees: the owner's handlers and what waits for them.
    mutable std::mutex serraturaConsegna_;
    std::function<void(const Contenuto&)> suMessaggio_;
    std::function<void(const std::string&)> suFine_;
    std::deque<std::pair<Contenuto, std::size_t>> primi_; // with their bytes
    std::optional<std::string> fineSospesa_;
    ArretratoConsegna arretrato_; // read, not yet taken by suMessaggio
    std::uint64_t postati_ = 0;   // contents posted to the main queue so far
    // The slot of the last posted content while it is a move not yet
    // delivered: a newer move is written over it, with no allocation.
    std::shared_ptr<Messaggio> ultimoMovimento_;
    std::uint64_t movimentiFusi_ = 0;

    // The queues outlive the timer that runs on one of them.
    std::unique_ptr<DispatchQueue> coda_;
    std::unique_ptr<DispatchQueue> lettura_;
    std::unique_ptr<DispatchQueue> guardia_;
    std::unique_ptr<DispatchTimer> battito_; // under serratura_; taken out when the link ends
};

} // namespace orvanto
