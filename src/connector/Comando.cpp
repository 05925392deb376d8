#include "connector/Comando.hpp"

namespace orvanto {

std::string_view Comando::rawValue() const {
    switch (value_) {
    case diventaMonitor:
        return "diventa-monitor";
    case estendi:
        return "estendi";
    case ferma:
        return "ferma";
    }
    return {};
}

std::optional<Comando> Comando::daParola(std::string_view parola) {
    for (const Comando comando : allCases)
        if (comando.rawValue() == parola) return comando;
    for (const auto& [nome, comando] : alias)
        if (nome == parola) return Comando(comando);
    return std::nullopt;
}

Frase Comando::frase() const { return Frase("connettore.comando." + std::string(rawValue())); }

std::string Comando::titolo() const { return frase().testo(); }

std::string Comando::indirizzo() const { return "orvanto://" + std::string(rawValue()); }

} // namespace orvanto
