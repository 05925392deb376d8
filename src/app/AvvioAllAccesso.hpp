#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// Opening the application when the user logs in: an XDG autostart entry in
// the user's autostart folder, or a system-wide one of the same name, which
// the user's entry overrides. The entry is known by its file name alone, so
// copies of the application at other paths share one state; the truth lives
// in those folders and nothing is kept in the application's settings.
namespace orvanto::AvvioAllAccesso {

enum class Esito : std::uint8_t {
    fatto = 0,        // the application is now in the wanted state
    daConsentire = 1, // registered, but the user must approve it
    nonRiuscito = 2,  // the wanted state was not attained
};

// "orvanto.desktop"
inline constexpr std::string_view nomeFile = "orvanto.desktop";
// The argument the autostart entry passes, which tells a launch at login.
inline constexpr std::string_view argomentoLogin = "--al-login";
// The argument the connector's helper passes when it starts the application
// for an assistant: the same quiet start as at login.
inline constexpr std::string_view argomentoConnettore = "--dal-connettore";

// $XDG_CONFIG_HOME/autostart, or ~/.config/autostart.
std::filesystem::path cartella();

// The autostart folders of $XDG_CONFIG_DIRS (/etc/xdg when unset), in order.
std::vector<std::filesystem::path> cartelleDiSistema();

// True when the user's entry, or without one the first system-wide one,
// exists, can be read and is not marked Hidden=true.
bool attivo();

// Writes (atomically) or removes the user's entry, then reads the state
// back. Off with a system-wide entry writes a user entry with Hidden=true.
Esito imposta(bool acceso);

// Where the user manages the programs that open at login, localised.
std::string percorsoImpostazioni();

// Opens the autostart folder in the file manager, creating it if needed.
void apriImpostazioni();

// True when this process was started with argomentoLogin.
bool apertoAlLogin();
// True when this process was started with argomentoConnettore.
bool apertoDalConnettore();

// The Exec value that starts `eseguibile` with argomentoLogin, quoted and
// escaped by the Desktop Entry rules so that any path survives.
std::string rigaExec(const std::filesystem::path& eseguibile);

// "🔑 Apri al login: " + messaggio, as one log line.
void scrivi(std::string_view messaggio);

} // namespace orvanto::AvvioAllAccesso
