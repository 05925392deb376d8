#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>

namespace orvanto {

// Lets a progress update through at most every `ogniQuanto`; a forced one
// always passes. Any thread.
class FrenoAvanzamento {
  public:
    using Adesso = std::function<std::chrono::steady_clock::time_point()>;

    explicit FrenoAvanzamento(
        std::chrono::steady_clock::duration ogniQuanto = std::chrono::milliseconds(100),
        Adesso adesso = [] { return std::chrono::steady_clock::now(); });

    bool passa(bool forzato);

  private:
    const std::chrono::steady_clock::duration ogniQuanto_;
    const Adesso adesso_;
    std::mutex serratura_;
    std::optional<std::chrono::steady_clock::time_point> ultimo_; // under serratura_
};

} // namespace orvanto
