#include "transfer/TestoByte.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <string_view>

namespace orvanto {
namespace {

constexpr std::array<std::string_view, 6> unita{"kB", "MB", "GB", "TB", "PB", "EB"};

template <class Testo> std::string comporre(std::int64_t byte, Testo&& testo) {
    const std::uint64_t quanti =
        byte < 0 ? 0 - static_cast<std::uint64_t>(byte) : static_cast<std::uint64_t>(byte);
    const std::string segno = byte < 0 ? "-" : "";
    if (quanti < 1000)
        return L10n::fill(testo(quanti == 1 ? "ft.byte.one" : "ft.byte.other"),
                          {segno + std::to_string(quanti)});
    double valore = static_cast<double>(quanti);
    std::size_t u = 0;
    for (valore /= 1000; u + 1 < unita.size(); ++u, valore /= 1000) {
        // A value that rounds up to 1000 reads as one of the next unit.
        const int cifre = u == 0 ? 0 : u == 1 ? 1 : 2;
        const double scala = std::pow(10.0, cifre);
        if (std::round(valore * scala) / scala < 1000) break;
    }
    const int cifre = u == 0 ? 0 : u == 1 ? 1 : 2;
    // to_chars, unlike printf, writes "." whatever the process's locale.
    std::array<char, 64> numero{};
    const auto fine =
        std::to_chars(numero.data(), numero.data() + numero.size(), valore, std::chars_format::fixed, cifre)
            .ptr;
    std::string testoNumero(numero.data(), fine);
    if (const auto punto = testoNumero.find('.'); punto != std::string::npos) {
        testoNumero.erase(testoNumero.find_last_not_of('0') + 1);
        if (testoNumero.back() == '.')
            testoNumero.pop_back();
        else
            testoNumero.replace(punto, 1, testo("ft.byte.decimal"));
    }
    return segno + testoNumero + " " + std::string(unita[u]);
}

} // namespace

std::string testoByte(std::int64_t byte) {
    return comporre(byte, [](std::string_view chiave) { return L10n::text(chiave); });
}

std::string testoByte(std::int64_t byte, const L10n::Tables& lingua) {
    return comporre(byte, [&](std::string_view chiave) { return lingua.text(chiave); });
}

} // namespace orvanto
