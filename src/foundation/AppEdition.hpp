#pragma once

#include <cstdint>
#include <filesystem>

namespace orvanto {

// Which edition this executable runs as: the full application, or Tindro,
// the receiver-only edition that the full application copies onto USB sticks.
// Both are the same executable; only the marker among the resources differs.
class AppEdition {
public:
    enum Case : std::uint8_t { full, tindro };

    constexpr AppEdition(Case value) : value_(value) {}
    constexpr operator Case() const { return value_; }

    // "tindro" when resourceRoot holds ".receiver_only_edition", else "full".
    static AppEdition detect(const std::filesystem::path& resourceRoot);
    // detect() on Resources::root(), computed once per process.
    static AppEdition current();
    static bool isTindro();

private:
    Case value_;
};

} // namespace orvanto
