#pragma once

#include "foundation/network/NetworkInterfaceInfo.hpp"
#include "foundation/network/NetworkPreferences.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvanto {

class InterfaceInfo;
class ServiceDirectory;
class WorkQueue;

// The sender's half of receiver discovery: browses the receivers' service,
// takes the first one that resolves (or, while a screen session has chosen a
// screen, only that one), and turns its addresses and TXT record into the
// ordered candidates the user's link policy and the receiver's Lockdown
// allow. Each start ends in exactly one handler call, or none when stopped
// from outside first.
//
// Used on the thread of its queue, where every result and handler arrives.
class BonjourBrowser {
  public:
    struct FoundReceiver {
        std::string ip;
        NetworkInterfaceKind kind = NetworkInterfaceKind::unknown;
        int port = 0;
        bool operator==(const FoundReceiver&) const = default;
    };

    // The candidates and whether the receiver decodes HEVC in hardware
    // (none when it does not say).
    using FoundHandler = std::function<void(const std::vector<FoundReceiver>&, std::optional<bool>)>;
    using NotFoundHandler = std::function<void()>;

    static constexpr std::string_view defaultServiceType = "_orvanto._udp";
    // Peers choose how many services they announce: a search resolves at
    // most this many at once, keeps at most `annunciInAttesaMassimi` more
    // waiting for a free place, and drops (and counts) any beyond.
    static constexpr std::size_t risoluzioniMassime = 16;
    static constexpr std::size_t annunciInAttesaMassimi = 64;

    // What the browser reads of this machine; tests hand in fixtures.
    struct Machine {
        const InterfaceInfo& interfaces;
        std::function<NetworkPreferences()> preferences;
        static Machine system();
    };

    // `directory` delivers its events on `queue`; both outlive the browser.
    BonjourBrowser(ServiceDirectory& directory, WorkQueue& queue,
                   std::string serviceType = std::string(defaultServiceType),
                   Machine machine = Machine::system());
    ~BonjourBrowser();
    BonjourBrowser(const BonjourBrowser&) = delete;
    BonjourBrowser& operator=(const BonjourBrowser&) = delete;

    // Replaces the handlers and any search in progress, clears the receiver
    // values below and ends the new search as not found once `timeout`
    // seconds pass without a receiver.
    void start(double timeout = 8.0, FoundHandler foundHandler = {}, NotFoundHandler notFoundHandler = {});
    // Ends browsing and every resolution of the search; any time, also twice.
    void stop();
    // While set, a receiver whose usable addresses do not include `ip` (the
    // peer of a paired session's link) is skipped like another screen's, so
    // that its declarations are never taken. Not cleared by start.
    void soloConIndirizzo(std::optional<std::string> ip);


    // What the last handled receiver declared of itself, for the sender
    // engine; cleared by every start. Readable from any thread.
    static std::optional<std::pair<int, int>> schermoRicevitore();
    static std::optional<int> scalaRicevitore();
    static std::optional<std::pair<double, double>> pannelloRicevitore();
    static std::optional<int> grandezzeRicevitore();
    static std::optional<std::string> codiceRicevitore();
    static std::optional<std::uint16_t> portaAudioRicevitore();
    // A receiver was announced but did not answer at its address.
    static bool annuncioSenzaRisposta();

    // The screen code a screen session chose: while set, only the receiver
    // announcing it is taken. Not cleared by start.
    static std::optional<std::string> macSchermoScelto();
    static void impostaMacSchermoScelto(std::optional<std::string> codice);

    struct Stato;

  private:
    std::shared_ptr<Stato> stato_;
};

} // namespace orvanto
