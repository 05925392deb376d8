#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvanto {
class MachineInfo;
}

// What is known about a machine running Orvanto: its one-line descriptions
// for the diagnostic log, the record this machine announces under "mac", its
// compact model name for service names, and the line about a peer read back
// from the record the peer announces.
namespace orvanto::InfoMac {

// The values behind the texts; "?" where the system says nothing.
struct Valori {
    std::string identificatore;   // DMI product name
    std::string nomeCommerciale;  // the model's marketing name, else the identifier
    std::string processore;       // the processor's brand, cleaned
    std::string versioneMacOS;    // the operating system's release name
    std::string versioneApp;      // "version (build)"

    bool operator==(const Valori&) const = default;
};

// Read from `macchina`; `versioneApp` as it is.
Valori leggi(const MachineInfo& macchina, std::string versioneApp);
// This machine's, read once per process.
const Valori& valori();

// The processor architecture this build is for.
#if defined(__x86_64__)
inline constexpr std::string_view architetturaBuild = "x86_64";
#elif defined(__aarch64__)
inline constexpr std::string_view architetturaBuild = "aarch64";
#else
inline constexpr std::string_view architetturaBuild = "?";
#endif

// "model name · processor".
std::string descrizioneBreve(const Valori& valori);
std::string descrizioneBreve();
// "identifier · OS release · Orvanto version (build) · machine", the machine
// as uname names it ("x86_64", "aarch64").
std::string descrizione(const Valori& valori, std::string_view macchina);
std::string descrizione();

// "Intel(R) Core(TM) i7-9750H CPU @ 2.60GHz" → "Intel Core i7-9750H"; "?"
// for an empty brand.
std::string processorePulito(std::string_view marca);

// "identifier|OS version|app version|model name|processor". Every field
// loses control characters and "|" and is valid UTF-8; the longest fields
// are cut, at character boundaries, so that the whole record fits one TXT
// item ("mac=" and the record, 255 bytes).
std::string perAnnuncio(const Valori& valori);
std::string perAnnuncio();

// The model name before any "(", without spaces, "," made "-", only ASCII
// letters, digits and "-", at most 24 characters; "Mac" when nothing is left.
std::string modelloCompatto(std::string_view nomeCommerciale);
std::string modelloCompatto();

// The record is "identifier|OS version|app version|model name|processor";
// the first two must be there and not empty, missing later parts count as
// empty. The line is one line whatever the peer sent: control characters
// are left out.
std::optional<std::string> daAnnuncio(std::string_view annuncio);

} // namespace orvanto::InfoMac
