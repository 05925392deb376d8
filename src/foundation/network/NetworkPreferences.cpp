#include "foundation/network/NetworkPreferences.hpp"

#include "foundation/Lockdown.hpp"
#include "foundation/PreferencesStore.hpp"

#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

namespace orvanto {

namespace {

// Only the environment decides the wired kinds: absent is allowed, "1" or
// "true" in any case is allowed, anything else (the empty value too) is not.
bool permessoDa(const char* variabile) {
    const char* valore = std::getenv(variabile);
    if (!valore)
        return true;
    std::string testo(valore);
    for (char& c : testo)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return testo == "1" || testo == "true";
}

} // namespace

bool NetworkPreferences::isAllowed(NetworkInterfaceKind kind) const {
    switch (kind) {
    case NetworkInterfaceKind::thunderbolt:
        return allowThunderbolt;
    case NetworkInterfaceKind::ethernet:
        return allowEthernet;
    case NetworkInterfaceKind::wifi:
        return allowWiFi;
    case NetworkInterfaceKind::unknown:
        break;
    }
    return false;
}

NetworkPreferences NetworkPreferences::current() {
    bool thunderbolt = permessoDa("ORVANTO_ALLOW_TB");
    bool ethernet = permessoDa("ORVANTO_ALLOW_ETH");
    bool wifi = PreferencesStore::boolean("ORVANTO_ALLOW_WIFI", keyWiFi, true);
    if (!thunderbolt && !ethernet && !wifi)
        thunderbolt = ethernet = wifi = true;
    const bool lockdown = Lockdown::attivo();
    if (lockdown && !thunderbolt && !ethernet)
        thunderbolt = ethernet = true;
    return {thunderbolt, ethernet, wifi && !lockdown};
}

void NetworkPreferences::save(const NetworkPreferences& preferences) {
    PreferencesStore::setBool(preferences.allowThunderbolt, keyThunderbolt);
    PreferencesStore::setBool(preferences.allowEthernet, keyEthernet);
    if (!Lockdown::attivo())
        PreferencesStore::setBool(preferences.allowWiFi, keyWiFi);
}

std::string NetworkPreferences::encode() const {
    return nlohmann::json{
        {"allowThunderbolt", allowThunderbolt}, {"allowEthernet", allowEthernet}, {"allowWiFi", allowWiFi}}
        .dump();
}

std::optional<NetworkPreferences> NetworkPreferences::decode(std::string_view json) {
    const auto value = nlohmann::json::parse(json, nullptr, false);
    if (!value.is_object())
        return std::nullopt;
    NetworkPreferences preferences;
    for (auto [key, field] : {std::pair{"allowThunderbolt", &NetworkPreferences::allowThunderbolt},
                              std::pair{"allowEthernet", &NetworkPreferences::allowEthernet},
                              std::pair{"allowWiFi", &NetworkPreferences::allowWiFi}}) {
        const auto found = value.find(key);
        if (found == value.end() || !found->is_boolean())
            return std::nullopt;
        preferences.*field = found->get<bool>();
    }
    return preferences;
}

} // namespace orvanto
