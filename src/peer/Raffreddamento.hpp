#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace orvanto {

// Source addresses kept back for a while after something they caused: a
// question that ended without a yes, a notice already shown. The first time
// lasts `base`; each repeat within `memoria` of the previous one doubles the
// last time, up to `massimo`. Safe from any thread.
//
// A source whose time back still runs is never forgotten. Past its time a
// source is kept only to double the next one, and goes when its `memoria`
// ends or room is needed. The memory is capped: when every remembered source
// is still held back, a source not among them counts as held back too until
// one ends, so a crowd of fresh addresses is kept back rather than remembered.
class Raffreddamento {
  public:
    // Seconds on the caller's clock: only their differences count.
    using Durata = std::chrono::duration<double>;
    using Istante = Durata;

    static constexpr std::size_t massimoFonti = 1024;

    Raffreddamento(Durata base, Durata massimo, Durata memoria);

    // Starts (or, within `memoria`, doubles) the source's time back.
    void avvia(const std::string& fonte, Istante adesso);
    bool attivo(const std::string& fonte, Istante adesso) const;
    // The time left until the source is let in again; none when it is now.
    std::optional<Durata> resto(const std::string& fonte, Istante adesso) const;
    // Starts the source's time back when none runs, and tells whether it did:
    // for what may happen once per time.
    bool avviaSeSpento(const std::string& fonte, Istante adesso);
    // The source starts afresh, as if never seen.
    void dimentica(const std::string& fonte);
    std::size_t ricordate() const;

  private:
    struct Voce {
        Istante ultimo;
        Durata durata;
        Istante fine() const { return ultimo + durata; }
    };
    std::optional<Durata> restoSenzaSerratura(const std::string& fonte, Istante adesso) const;
    void avviaSenzaSerratura(const std::string& fonte, Istante adesso);

    const Durata base_;
    const Durata massimo_;
    const Durata memoria_;
    mutable std::mutex serratura_;
    std::map<std::string, Voce> fonti_;
};

} // namespace orvanto
