#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <variant>

namespace orvanto {

// Places for connections at one stage (waiting for a first byte, in a
// handshake): at most `totale` at once, and at most `perFonte` from one
// source address, so that one host on the network cannot hold them all.
// A place is given back when its Posto ends, from any thread, also after
// this object is gone.
class PostiPerFonte {
    struct Stato;

  public:
    class Posto {
      public:
        Posto(Posto&& altro) noexcept = default;
        Posto& operator=(Posto&& altro) noexcept;
        ~Posto();
        Posto(const Posto&) = delete;
        Posto& operator=(const Posto&) = delete;

      private:
        friend class PostiPerFonte;
        Posto(std::shared_ptr<Stato> stato, std::string fonte);
        void rendi();

        std::shared_ptr<Stato> stato_;
        std::string fonte_;
    };

    struct Rifiuto {
        bool perFonte; // the source's places were taken, else all of them
        // The first refusal of its kind (for that source) since a place was
        // last given back: the one worth a line in the log.
        bool primo;
    };

    struct Conti {
        std::size_t occupati = 0;
        std::uint64_t rifiutiTutti = 0;
        std::uint64_t rifiutiFonte = 0;
    };

    PostiPerFonte(std::size_t totale, std::size_t perFonte);

    std::variant<Posto, Rifiuto> prendi(const std::string& fonte);
    Conti conti() const;
    // One line under `tag` for each crowd of `cosa`: the first refusal
    // after a place was last free.
    void annota(std::string_view tag, const Rifiuto& rifiuto, std::string_view cosa,
                const std::string& fonte) const;

    const std::size_t totale;
    const std::size_t perFonte;

  private:
    std::shared_ptr<Stato> stato_;
};

} // namespace orvanto
