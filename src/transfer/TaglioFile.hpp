#pragma once

#include <mutex>

namespace orvanto {

// Cancels a connection by shutting its socket down under the blocked reads
// and writes; it never closes the descriptor. Safe from any thread.
class TaglioFile {
  public:
    // False when already cut: the transfer must then not start.
    bool imposta(int fd);
    // The transfer is done with its socket: a late cut must not reach a
    // descriptor number the system has handed out again.
    void libera();
    // Final; shuts the stored socket down in both directions.
    void taglia();

  private:
    std::mutex serratura_;
    int fd_ = -1;
    bool tagliato_ = false;
};

} // namespace orvanto
