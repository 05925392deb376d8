#pragma once

#include <memory>
#include <string_view>

namespace orvanto {

// Orders names as readers of one language do, with ICU collation.
class OrdineNomi {
  public:
    struct Regole {
        bool maiuscoleUguali = false;
        // "Mac 2" before "Mac 10".
        bool numeriPerValore = false;
    };

    // `lingua`: a locale id such as "it"; empty for the process's locale, whose
    // C and POSIX forms would order by code point, capitals first: people's
    // order is then the root one.
    OrdineNomi(std::string_view lingua, Regole regole);
    ~OrdineNomi();
    OrdineNomi(const OrdineNomi&) = delete;
    OrdineNomi& operator=(const OrdineNomi&) = delete;

    // Negative, zero or positive; byte by byte where collation is unavailable.
    int confronta(std::string_view a, std::string_view b) const;

  private:
    struct Collatore;
    std::unique_ptr<Collatore> collatore_;
};

} // namespace orvanto
