#pragma once

#include "control/Tendina.hpp"

#include <string>
#include <vector>

namespace orvanto {

// A curtain that only remembers what it was asked, for tests.
class TendinaRegistrata final : public Tendina {
public:
    void mostra() override {
        visibile = true;
        chiamate.push_back("mostra");
    }
    void scriviEtichetta(const std::string& testo) override {
        etichetta = testo;
        chiamate.push_back("etichetta");
    }
    void nascondi() override {
        visibile = false;
        chiamate.push_back("nascondi");
    }

    bool visibile = false;
    std::string etichetta;
    std::vector<std::string> chiamate;
};

} // namespace orvanto
