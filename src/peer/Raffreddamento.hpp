#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>

namespace orvanto {

// Source addresses kept back for a while after something they caused: a
// question that ended without a yes, a notice already shown. The first time
// lasts `base`; each repeat within `memoria` of the previous one doubles the
// last time, up to `massimo`. Safe from any thread.
class Raffreddamento {
  public:
    using Istante = std::chrono::steady_clock::time_point;
    using Durata = std::chrono::steady_clock::duration;

    // Sources remembered at once; the oldest are forgotten first.
    static constexpr std::size_t massimoFonti = 256;

    Raffreddamento(Durata base, Durata massimo, Durata memoria);

    // Starts (or, within `memoria`, doubles) the source's time back.
    void avvia(const std::string& fonte, Istante adesso);
    bool attivo(const std::string& fonte, Istante adesso) const;
    // Starts the source's time back when none runs, and tells whether it did:
    // for what may happen once per time.
    bool avviaSeSpento(const std::string& fonte, Istante adesso);
    // The source starts afresh, as if never seen.
    void dimentica(const std::string& fonte);

  private:
    struct Voce {
        Istante ultimo;
        Durata durata;
    };
    void avviaSenzaSerratura(const std::string& fonte, Istante adesso);

    const Durata base_;
    const Durata massimo_;
    const Durata memoria_;
    mutable std::mutex serratura_;
    std::map<std::string, Voce> fonti_;
};

} // namespace orvanto
