#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

namespace orvanto {

// Writes dates with an ICU pattern ("dd/MM HH:mm:ss") as readers of one
// language write them (their digits, their month names), in the local time
// zone. For display only: the wall clock.
class FormatoData {
  public:
    // `lingua`: a BCP 47 tag such as "it" or "pt-BR".
    FormatoData(std::string_view schema, std::string_view lingua);
    ~FormatoData();
    FormatoData(const FormatoData&) = delete;
    FormatoData& operator=(const FormatoData&) = delete;

    // Empty when ICU cannot read the pattern.
    std::string testo(std::chrono::system_clock::time_point quando) const;

  private:
    struct Formato;
    std::unique_ptr<Formato> formato_;
};

} // namespace orvanto
