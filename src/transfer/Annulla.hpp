#pragma once

#include "transfer/TaglioFile.hpp"

#include <mutex>

namespace orvanto {

// The cancel token of one item in flight, shared by the thread that moves
// the item and the one that cancels it.
class Annulla {
  public:
    // Marks the token and cuts its socket; again does no harm.
    void annulla();
    bool chiesto() const;
    // Where the transfer registers its socket.
    TaglioFile& taglio() { return taglio_; }

  private:
    mutable std::mutex serratura_;
    bool chiesto_ = false;
    TaglioFile taglio_;
};

} // namespace orvanto
