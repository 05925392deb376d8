#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orvanto {

class WorkQueue;

// The kind of a feedback, in the order of the form's segments.
enum class TipoFeedback { idea, parere, difetto };

// The feedback form's checks and the maker's web service: one feedback a
// day, and the request for a direct line to the founder. Keeps no state but
// the day's count of sends in the standard settings.
namespace InvioFeedback {

std::string_view valore(TipoFeedback tipo); // "idea", "parere", "difetto"
std::optional<TipoFeedback> tipoDa(std::string_view valore);
std::string chiaveTitolo(TipoFeedback tipo);       // "guide.feedback.tipo.<valore>"
std::string chiaveSuggerimento(TipoFeedback tipo); // "guide.feedback.suggerimento.<valore>"

inline constexpr std::size_t minimoCaratteri = 2;   // UTF-16 units of the cleaned text
inline constexpr std::size_t massimoCaratteri = 2000; // graphemes of the cleaned text
inline constexpr std::size_t massimoNome = 80;      // graphemes of the cleaned name
inline constexpr std::size_t massimoMail = 254;     // UTF-16 units
inline constexpr std::int64_t inviiAlGiorno = 1;
inline constexpr std::string_view chiaveInvii = "feedback.inviiDelGiorno";
inline constexpr std::size_t massimoRisposta = 64 * 1024;

// One feedback as typed: raw, untrimmed.
struct Modulo {
    TipoFeedback tipo = TipoFeedback::idea;
    std::string testo;
    std::string nome;
    std::string mail;

    bool operator==(const Modulo&) const = default;

    enum class Problema { testoCorto, testoLungo, mailStorta };

    std::string testoPulito() const;
    std::string nomePulito() const;
    std::string mailPulita() const;
    std::size_t lunghezza() const; // graphemes of testoPulito
    bool anonimo() const;
    std::optional<Problema> problema() const;
    // The request's body: compact JSON, keys sorted; empty when it cannot be written.
    std::string corpo() const;
};

enum class Esito { arrivato, nonPartito, senzaRete, troppi };

struct EsitoLinea {
    enum class Caso { qr, nonAttiva, troppe, errore, senzaRete };
    Caso caso = Caso::errore;
    std::string indirizzo; // for qr: the chat link

    bool operator==(const EsitoLinea&) const = default;
};

bool mailValida(std::string_view mail);

// The language sent with every request: the application's.
std::string lingua();
// AppVersion and, when there is one, the build number: "4.0.1 (318)".
std::string versioneApp();
// The system's os-release ID and VERSION_ID, "?" when unknown.
std::string versioneMacOS();

// Today as "yyyy-MM-dd" in local time, and the sends recorded for it.
std::string oggi();
std::int64_t inviiOggi();
bool giaInviatoOggi();

// The maker's review page: on the Italian host for "it" and "it-…".
std::string indirizzoRecensioni(std::string_view lingua);
std::string indirizzoRecensioni();

// Checks, then sends. The completion runs once on the main queue: at once,
// before this returns, for a form with a problem and when today's send is
// done; else asynchronously when the service answers.
void invia(const Modulo& modulo, std::function<void(Esito)> completion);
// Asks for the founder's chat link; the completion runs once, asynchronously, on the main queue.
void chiediContatto(std::function<void(EsitoLinea)> completion);
// Opens a link in the user's default handler.
void apriIndirizzo(const std::string& indirizzo);

// What a test replaces; the build's values otherwise.
struct Collegamenti {
    std::string indirizzoFeedback;
    std::string indirizzoFondatore;
    std::string hostChat;
    std::chrono::milliseconds timeout{15'000};
    std::filesystem::path caFile; // authorities to trust instead of the system's
    WorkQueue* coda = nullptr;     // the queue results come back on; the main queue when none
    std::function<void(const std::string&)> apri; // xdg-open when empty
};
// The testing seam: the only way to another endpoint.
Collegamenti& perLeProve();

} // namespace InvioFeedback
} // namespace orvanto
