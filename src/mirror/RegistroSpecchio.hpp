#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace orvanto {

// The mirror's recent log lines, newest last, at most `righeMassime`.
class RegistroSpecchio {
public:
    static constexpr std::size_t righeMassime = 200;

    // `testo` behind `quando` in the date pattern (as "dd/MM HH:mm:ss":
    // yyyy, yy, MM, dd, HH, mm, ss; other letters stay as they are).
    void aggiungi(std::string_view testo, std::chrono::system_clock::time_point quando, std::string_view schema);

    const std::vector<std::string>& righe() const { return righe_; }

    static std::string data(std::chrono::system_clock::time_point quando, std::string_view schema);

private:
    std::vector<std::string> righe_;
};

} // namespace orvanto
