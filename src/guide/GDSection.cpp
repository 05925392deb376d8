#include "guide/GDSection.hpp"

#include <array>

namespace orvanto {
namespace {

struct Nomi {
    std::string_view rawValue;
    // The word that forms the section's own keys.
    std::string_view parolaChiave;
};

constexpr std::array<Nomi, gdSectionCount> nomi{{
    {"firstConnection", "first"},
    {"extendedDisplay", "extended"},
    {"mirror", "mirror"},
    {"fileTransfer", "transfer"},
    {"control", "control"},
    {"assistants", "assistants"},
    {"tindro", "tn"},
    {"feedback", "feedback"},
    {"problems", "problems"},
    {"shortcuts", "shortcuts"},
    {"permissions", "permissions"},
    {"antivirus", "antivirus"},
}};

std::string chiave(GDSection section, std::string_view fine) {
    return "guide.sec." + std::string(nomi[static_cast<std::size_t>(section)].parolaChiave) + std::string(fine);
}

} // namespace

std::string_view rawValue(GDSection section) { return nomi[static_cast<std::size_t>(section)].rawValue; }

std::string gdSectionTitleKey(GDSection section) { return chiave(section, ".title"); }

std::string gdSectionSubtitleKey(GDSection section) { return chiave(section, ".subtitle"); }

} // namespace orvanto
