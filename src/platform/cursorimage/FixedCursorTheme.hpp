#pragma once

// For tests only: a cursor theme of the shapes a test gives it.

#include "platform/cursorimage/CursorTheme.hpp"

#include <map>
#include <string>
#include <vector>

namespace orvanto {

class FixedCursorTheme final : public CursorTheme {
  public:
    // `pixels` for `name` at every scale.
    void add(std::string name, CursorPixels pixels) { shapes_[std::move(name)] = std::move(pixels); }
    // Every name asked for, in order.
    const std::vector<std::string>& asked() const { return asked_; }

    std::optional<CursorPixels> load(std::span<const std::string_view> names, double) override {
        for (std::string_view name : names) {
            asked_.emplace_back(name);
            auto found = shapes_.find(std::string(name));
            if (found != shapes_.end()) return found->second;
        }
        return std::nullopt;
    }

  private:
    std::map<std::string, CursorPixels> shapes_;
    std::vector<std::string> asked_;
};

} // namespace orvanto
