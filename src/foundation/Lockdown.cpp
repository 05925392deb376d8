#include "foundation/Lockdown.hpp"

#include "foundation/PreferencesStore.hpp"
#include "platform/notifications/NotificationCenter.hpp"

namespace orvanto::Lockdown {

namespace {
constexpr std::string_view variabile = "ORVANTO_LOCKDOWN";
constexpr std::string_view chiave = "lockdown.attivo";
} // namespace

bool attivo() {
    return PreferencesStore::boolean(variabile, chiave, false);
}

void imposta(bool valore) {
    if (attivo() == valore)
        return;
    PreferencesStore::setBool(valore, chiave);
    NotificationCenter::defaultCenter().post(cambiata);
}

} // namespace orvanto::Lockdown
