#pragma once

#include <unistd.h>
#include <utility>

namespace orvanto {

// An open file descriptor, closed with its owner.
class Descrittore {
  public:
    explicit Descrittore(int fd = -1) : fd_(fd) {}
    ~Descrittore() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descrittore(Descrittore&& altro) noexcept : fd_(std::exchange(altro.fd_, -1)) {}
    Descrittore& operator=(Descrittore&& altro) noexcept {
        if (this != &altro) {
            if (fd_ >= 0) ::close(fd_);
            fd_ = std::exchange(altro.fd_, -1);
        }
        return *this;
    }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

  private:
    int fd_;
};

} // namespace orvanto
