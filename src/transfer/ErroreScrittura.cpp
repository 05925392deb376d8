#include "transfer/ErroreScrittura.hpp"

#include "foundation/Testo.hpp"
#include "transfer/TestoByte.hpp"

namespace orvanto {
namespace {

// The process's language, where a test would give a table.
struct LinguaDelProcesso {
    std::string text(std::string_view chiave) const { return L10n::text(chiave); }
};

std::string byteIn(std::int64_t byte, const LinguaDelProcesso&) {
    return testoByte(byte);
}
std::string byteIn(std::int64_t byte, const L10n::Tables& lingua) {
    return testoByte(byte, lingua);
}

} // namespace

template <class Lingua> std::string ErroreScrittura::descritto(const Lingua& lingua) const {
    switch (caso_) {
    case Caso::fuoriDallaCartella:
        return L10n::fill(lingua.text("ft.err.outside"), {Testo::perMostrare(testo_)});
    case Caso::spazioInsufficiente:
        return L10n::fill(lingua.text("ft.err.space"), {byteIn(serve_, lingua), byteIn(liberi_, lingua)});
    case Caso::sistema:
        return testo_;
    case Caso::nomeInaccettabile:
        return lingua.text("ft.err.name");
    case Caso::improntaDiversa:
        return lingua.text("ft.err.fingerprint");
    }
    return testo_;
}

std::string ErroreScrittura::errorDescription() const {
    return descritto(LinguaDelProcesso{});
}

std::string ErroreScrittura::descrizione(const L10n::Tables& lingua) const {
    return descritto(lingua);
}

const char* ErroreScrittura::what() const noexcept {
    switch (caso_) {
    case Caso::fuoriDallaCartella:
        return "fuoriDallaCartella";
    case Caso::spazioInsufficiente:
        return "spazioInsufficiente";
    case Caso::sistema:
        return "sistema";
    case Caso::nomeInaccettabile:
        return "nomeInaccettabile";
    case Caso::improntaDiversa:
        return "improntaDiversa";
    }
    return "ErroreScrittura";
}

} // namespace orvanto
