#include "guide/GDVideo.hpp"

#include "foundation/Prodotto.hpp"

namespace orvanto {
namespace {

struct Dati {
    std::string_view slug;
    std::string_view durata;
};

constexpr std::array<Dati, GDVideo::allCases.size()> dati{{
    {"second-screen", "3:44"},
    {"ipad-second-screen", "3:21"},
    {"iphone-mirroring", "2:25"},
    {"file-transfer", "2:51"},
    {"keyboard-and-mouse", "2:45"},
    {"two-macs-one-workspace", "1:49"},
    {"keyboard-shortcuts", "2:14"},
    {"tindro", "2:48"},
    {"ai-assistants", "2:53"},
}};

} // namespace

std::string_view GDVideo::rawValue() const { return dati[value_].slug; }

std::string_view GDVideo::duration() const { return dati[value_].durata; }

std::string GDVideo::titleKey() const { return "guide.video." + std::string(rawValue()); }

std::string GDVideo::shortURL() const { return std::string(Prodotto::sitoWeb) + "/v/" + std::string(rawValue()); }

} // namespace orvanto
