#include "connector/AzioneAI.hpp"

#include <utility>

namespace orvanto {

namespace {

constexpr std::array<std::string_view, 22> nomi{
    "become_monitor",     "extend_screen",   "stop_screen",       "transfer_on",         "transfer_off",
    "control_on",         "control_off",     "return_to_this_mac", "stop_control",       "send_files",
    "control_mac",        "start_mirror",    "stop_mirror",       "prepare_tindro",      "set_arrival_folder",
    "show_arrival_folder", "set_corner_widget", "set_exit_edge",  "open_guide",          "start_diagnostic_log",
    "stop_diagnostic_log", "prepare_support_email"};

template <std::size_t primo, std::size_t... i>
constexpr std::array<AzioneAI, sizeof...(i)> daIndice(std::index_sequence<i...>) {
    return {AzioneAI(static_cast<AzioneAI::Case>(primo + i))...};
}

} // namespace

const std::array<AzioneAI, 22>& AzioneAI::allCases() {
    static constexpr auto tutte = daIndice<0>(std::make_index_sequence<22>());
    return tutte;
}

const std::array<AzioneAI, 21>& AzioneAI::visibili() {
    static constexpr auto visibili = daIndice<1>(std::make_index_sequence<21>());
    return visibili;
}

std::string_view AzioneAI::rawValue() const { return nomi[value_]; }

std::optional<AzioneAI> AzioneAI::daNome(std::string_view nome) {
    for (const AzioneAI azione : allCases())
        if (azione.rawValue() == nome) return azione;
    return std::nullopt;
}

bool AzioneAI::maiChiede() const {
    switch (value_) {
    case riprendi:
    case mostraCartella:
    case apriGuida:
    case logAcceso:
    case logSpento:
    case mailAssistenza:
        return true;
    default:
        return false;
    }
}

Frase AzioneAI::frase() const { return Frase("connettore.azione." + std::string(rawValue())); }

std::string AzioneAI::titolo() const { return frase().testo(); }

} // namespace orvanto
