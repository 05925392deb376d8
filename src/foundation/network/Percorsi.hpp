#pragma once

#include "foundation/network/BigliettoTXT.hpp"
#include "foundation/network/Candidato.hpp"
#include "foundation/network/InterfacciaCavo.hpp"
#include "foundation/network/Percorso.hpp"
#include "foundation/network/TipoCollegamento.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// How peers announce their addresses and how the best path to a peer is found.
namespace orvanto::Percorsi {

inline constexpr std::string_view chiaveIps = "ips";
inline constexpr std::string_view chiaveIo = "io";
inline constexpr int massimoCandidati = 8;

inline constexpr std::int32_t attesaBreveMs = 1200;
inline constexpr std::int32_t attesaLungaMs = 3500;
inline constexpr double ritardoRiprova = 1.0;
inline constexpr int postiMassimi = 64;
inline constexpr std::int32_t margineAttesaMs = 800;

// "tb:169.254.20.31,wifi:192.168.1.40": at most eight entries and 239 bytes.
std::string testoCandidati(const std::vector<Candidato>& candidati);
// Never fails: unusable, duplicate and surplus pieces are skipped.
std::vector<Candidato> candidati(std::string_view testo);
// A unicast IPv4 address that is neither loopback, 0.0.0.0 nor 255.255.255.255.
bool ipValido(std::string_view testo);
// 10/8, 172.16/12, 192.168/16 and 169.254/16, for text that is an IPv4
// address in dotted decimal; anything else is refused.
bool indirizzoPrivato(std::string_view testo);

// Eight lower-case hex digits, made once per process from the secure random source.
const std::string& gettone();
// Whether the record's "io" is this process's token.
bool eMio(const BigliettoTXT::Mappa& txt);

// 0 Thunderbolt, 1 Ethernet and other wires, 2 Wi-Fi, 3 unknown; lower is better.
int rango(TipoCollegamento tipo);
// A wire paired with a Wi-Fi address (or the reverse) is a Wi-Fi pair of rank 3.
std::pair<TipoCollegamento, int> rangoCoppia(TipoCollegamento propria, TipoCollegamento delPari);
bool conviene(const std::optional<Percorso>& attuale, const Percorso& nuovo);
bool daRiprovare(const std::optional<Percorso>& attuale, const std::vector<Candidato>& candidati,
                 const std::vector<InterfacciaCavo>& proprie);
bool stessaSottorete(std::string_view propria, std::string_view delPari);

// A TCP connection from the own address, bound to its interface, to the
// peer's port, closed at once without a byte sent; true when it completes
// within the time-out.
bool bussa(const std::string& sorgente, const std::string& ip, int porta, std::int32_t attesaMs,
           const std::string& bsd);

// What one probe of a race does; bussa over the pair unless a test replaces it.
using Sonda = std::function<bool(const InterfacciaCavo& propria, const Candidato& candidato, int porta,
                                 std::int32_t attesaMs)>;

// Probes every pair of candidate and own interface at once (at most 64, the
// best by rank then order) and returns the best pair that answers: rank,
// then the current path, then the peer's order, then the own order. Blocks
// while it waits at the process-wide gate and then up to attesaMs + 800 ms:
// never call it on the main queue.
std::optional<Percorso> corsa(const std::vector<Candidato>& candidati, int porta,
                              const std::vector<InterfacciaCavo>& proprie, const std::optional<Percorso>& attuale,
                              std::int32_t attesaMs, Sonda sonda = {});

} // namespace orvanto::Percorsi
