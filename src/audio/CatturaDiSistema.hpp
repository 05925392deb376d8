#pragma once

#include "audio/CatturaPerSessione.hpp"

#include <memory>

namespace orvanto {

class CatturaAudioTap;

// The session's capture over the capture manager.
class CatturaDiSistema final : public CatturaPerSessione {
public:
    explicit CatturaDiSistema(std::shared_ptr<CatturaAudioTap> tap);
    ~CatturaDiSistema() override;

    void suUscita(SuUscita suUscita) override;
    void suNota(SuNota suNota) override;
    bool suonoVisto() const override;
    bool zittito() const override;
    void avvia(Consegna consegna, std::function<void(std::optional<std::string>)> esito) override;
    void zittisci(bool muto, std::function<void(bool)> poi) override;
    void ferma() override;

private:
    struct Richiami;
    std::shared_ptr<CatturaAudioTap> tap_;
    // Set on the owner's thread, called on the manager's queue.
    std::shared_ptr<Richiami> richiami_;
};

} // namespace orvanto
