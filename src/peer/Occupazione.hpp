#pragma once

#include <memory>
#include <utility>

namespace orvanto {

// The busy flag a listener's request took: given back wherever the request
// ends without a channel, an exception included, or left to the channel's
// owner, who clears it when the session ends. `Ascoltatore` has occupato(bool).
template <class Ascoltatore> class Occupazione {
  public:
    explicit Occupazione(std::weak_ptr<Ascoltatore> ascoltatore) : ascoltatore_(std::move(ascoltatore)) {}
    Occupazione(Occupazione&& altra) noexcept
        : ascoltatore_(std::move(altra.ascoltatore_)), tenuta_(std::exchange(altra.tenuta_, false)) {}
    Occupazione& operator=(Occupazione&&) = delete;
    ~Occupazione() { rendi(); }

    void rendi() {
        if (!std::exchange(tenuta_, false)) return;
        if (auto ascoltatore = ascoltatore_.lock()) ascoltatore->occupato(false);
    }
    void cedi() { tenuta_ = false; }

  private:
    std::weak_ptr<Ascoltatore> ascoltatore_;
    bool tenuta_ = true;
};

} // namespace orvanto
