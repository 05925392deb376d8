#include "platform/capturedevices/NomeUdev.hpp"

#include "platform/text/ReadableText.hpp"

#include <cstddef>

namespace orvanto {

namespace {

constexpr std::size_t caratteriMassimi = 60;

std::string niente(char32_t, ReadableText::Removed why) { return why == ReadableText::Removed::space ? " " : ""; }

} // namespace

std::string nomeUdev(const char* testo) {
    if (!testo) return {};
    std::string pulito = ReadableText::clean(testo, niente);
    // Cut at the start of the 61st code point; clean left the text well formed.
    std::size_t caratteri = 0;
    for (std::size_t i = 0; i < pulito.size(); ++i) {
        if ((static_cast<unsigned char>(pulito[i]) & 0xC0) == 0x80) continue;
        if (caratteri++ == caratteriMassimi) {
            pulito.resize(i);
            break;
        }
    }
    return pulito;
}

} // namespace orvanto
