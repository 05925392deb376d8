#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace orvanto {

// The tone of an activity-log line, mildest first.
enum class Tono { normale, avviso, guasto };

// The console copy of the control activity log: what it hides, how a line
// looks, which lines go there and how many.
namespace RigaRegistroControllo {

inline constexpr std::string_view maschera = "\u2022\u2022\u2022\u2022\u2022\u2022";
inline constexpr std::string_view questoMac = "questo Mac";
inline constexpr int righePerFinestra = 60;
inline constexpr double finestraSecondi = 60.0;
inline constexpr std::int64_t ogniEventi = 5000;
// Six digits that are not part of a longer number, a time, an address or a version.
inline constexpr std::string_view schemaCodice = R"((?<![0-9.:])[0-9]{6}(?![0-9:]|\.[0-9]))";

// Every six-digit code hidden: no copy of the log, the window's included,
// carries a pairing code.
std::string nascondiCodici(std::string_view testo);
// Line breaks flattened, this computer's name (as a whole word) and any
// six-digit code hidden.
std::string redigi(std::string_view messaggio, std::string_view nomeComputer);
// The console text behind the time and the "[Controllo]" tag that
// Log::line puts in front: the redacted message and, when the cap kept lines
// back since the last one written, how many.
std::string formatta(std::string_view testo, int rifiutate);
bool daStampare(bool console, bool sempre, bool inSessione);
bool contoDaStampare(std::int64_t conto);

// At most `massimo` lines in a window of `finestra` seconds; the window
// opens at the first line after it last closed.
struct Tetto {
    int massimo;
    double finestra;
    std::optional<double> inizio;
    int scritte = 0;
    int saltate = 0;

    Tetto(int massimo, double finestra) : massimo(massimo), finestra(finestra) {}
    // Whether a line at `t` seconds may be written, and how many were
    // refused before it.
    std::pair<bool, int> ammetti(double t);
};

} // namespace RigaRegistroControllo
} // namespace orvanto
