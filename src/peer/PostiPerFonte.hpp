#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>

namespace orvanto {

// Places for connections at one stage (waiting for a first byte, in a
// handshake): at most `totale` at once, and at most `perFonte` from one
// source address. When all are taken, a newcomer from an address holding
// none takes the place of the holder that has come least far, the oldest
// among those, of the address holding most: a crowd of addresses cannot
// keep a new host out, and a holder that makes progress keeps its place
// longest. The crowd is told in the log under `tag`, one line a minute in
// all. A place is given back when its Posto ends, from any thread, also
// after this object is gone.
class PostiPerFonte {
    struct Stato;

  public:
    // Cuts the holder of a place taken from it: called at most once, on the
    // newcomer's thread, outside every lock of this object.
    using Sfratto = std::function<void()>;

    class Posto {
      public:
        Posto(Posto&& altro) noexcept = default;
        Posto& operator=(Posto&& altro) noexcept;
        ~Posto();
        Posto(const Posto&) = delete;
        Posto& operator=(const Posto&) = delete;

        // One step more (a phase of the handshake done).
        void avanza();
        // Gives the place back now. False when a newcomer took it first: its
        // holder has been or is being cut and goes no further. Once this
        // returned true, the place's Sfratto is never called.
        bool rendi();

      private:
        friend class PostiPerFonte;
        Posto(std::shared_ptr<Stato> stato, std::uint64_t numero);

        std::shared_ptr<Stato> stato_;
        std::uint64_t numero_ = 0;
    };

    struct Rifiuto {
        bool perFonte; // the source's places were taken, else all of them
    };

    struct Conti {
        std::size_t occupati = 0;
        std::uint64_t rifiutiTutti = 0;
        std::uint64_t rifiutiFonte = 0;
        std::uint64_t sfratti = 0; // places taken from a holder for a newcomer
    };

    // `cosa` names what the places hold in the log ("saluti").
    PostiPerFonte(std::size_t totale, std::size_t perFonte, std::string tag, std::string cosa,
                  std::chrono::steady_clock::duration intervalloRighe = std::chrono::minutes(1));

    // A place for a connection from `fonte`, whose holder `sfratta` cuts; a
    // place without one is never taken from its holder.
    std::variant<Posto, Rifiuto> prendi(const std::string& fonte, Sfratto sfratta = {});
    Conti conti() const;

    const std::size_t totale;
    const std::size_t perFonte;

  private:
    std::shared_ptr<Stato> stato_;
};

} // namespace orvanto
