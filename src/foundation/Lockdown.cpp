#include "foundation/Lockdown.hpp"

#include "foundation/PreferencesStore.hpp"
#include "platform/defaults/Defaults.hpp"
#include "platform/log/Log.hpp"
#include "platform/notifications/NotificationCenter.hpp"

namespace orvanto::Lockdown {

namespace {
constexpr std::string_view variabile = "ORVANTO_LOCKDOWN";
constexpr std::string_view chiave = "lockdown.attivo";

bool senzaImpostazioni(Defaults::FoundFile trovato) {
    return trovato == Defaults::FoundFile::empty || trovato == Defaults::FoundFile::malformed;
}
} // namespace

bool attivo() {
    const auto trovato = PreferencesStore::defaults().foundAtOpen();
    return PreferencesStore::boolean(variabile, chiave,
                                     senzaImpostazioni(trovato) || trovato == Defaults::FoundFile::unreadable);
}

std::optional<std::filesystem::path> chiudiSeIlleggibili() {
    Defaults& impostazioni = PreferencesStore::defaults();
    if (!senzaImpostazioni(impostazioni.foundAtOpen())) return std::nullopt;
    auto copia = impostazioni.keepAsideUnlessSettings();
    if (!copia) return std::nullopt;
    PreferencesStore::setBool(true, chiave);
    Log::line("Lockdown", "⚠️ Impostazioni condivise illeggibili → Lockdown attivo; copia conservata in " +
                              copia->string());
    return copia;
}

void imposta(bool valore) {
    if (attivo() == valore)
        return;
    PreferencesStore::setBool(valore, chiave);
    NotificationCenter::defaultCenter().post(cambiata);
}

} // namespace orvanto::Lockdown
