#pragma once

#include <string>
#include <vector>

namespace orvanto {

// A screen found by discovery.
struct DispositivoSchermo {
    std::string nome;
    std::string servizio;
    bool riproduceAudio = false;

    // `nome`, or the service name when another screen of `trovati` has the
    // same `nome`.
    std::string nomeDistinto(const std::vector<DispositivoSchermo>& trovati) const;
};

} // namespace orvanto
