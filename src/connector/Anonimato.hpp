#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace orvanto {

// Stable aliases for the names of computers, devices, sticks and files, so
// that assistants never learn them while the user asks for anonymous names;
// also masks pairing codes and network addresses in free text. Aliases live
// as long as the process and are never stored. Main thread only.
class Anonimato {
public:
    struct Ambiente {
        // The switch, read at every use.
        std::function<bool()> attivo;
        std::function<std::string()> nomeDelMac;
        // A localised text by key.
        std::function<std::string(std::string_view)> testo;
    };

    explicit Anonimato(Ambiente ambiente);

    bool attivo() const { return ambiente_.attivo(); }

    std::string nomeMac(std::string_view nome);
    // Ignores the switch: callers look at it.
    std::string aliasMac(std::string_view nome);
    std::string nomeChiavetta(std::string_view nome);
    std::string nomeFile(std::string_view nome);
    // Whether or not the switch is on.
    static std::string mascheraCodici(std::string_view testo);
    std::string pulisci(std::string_view testo);

    // Horizontal space only: a line feed is part of a name.
    static std::string_view senzaSpazi(std::string_view nome);

private:
    Ambiente ambiente_;
    std::map<std::string, std::string, std::less<>> alias_;
    int chiavette_ = 0;
    std::map<std::string, std::string, std::less<>> aliasFile_;
};

} // namespace orvanto
