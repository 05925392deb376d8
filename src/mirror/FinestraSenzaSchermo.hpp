#pragma once

#include "mirror/FinestraSpecchio.hpp"

namespace orvanto {

// The window the engine makes until it is given a real one: it shows
// nothing and only follows its device.
class FinestraSenzaSchermo final : public FinestraSpecchio {
public:
    explicit FinestraSenzaSchermo(DispositivoUSB dispositivo) : dispositivo_(std::move(dispositivo)) {}

    void mostra(double) override {}
    void portaDavanti() override {}
    void riprendi(const DispositivoUSB& dispositivo) override { dispositivo_ = dispositivo; }
    void dispositivoSparito() override {}
    void applicaImpostazioni() override {}
    void chiudi() override {}
    std::string nome() const override { return dispositivo_.nome; }

private:
    DispositivoUSB dispositivo_;
};

} // namespace orvanto
