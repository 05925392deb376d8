#include "transfer/ErroreCanale.hpp"

#include "foundation/Testo.hpp"
#include "transfer/ErroreFile.hpp"
#include "transfer/SalutoFile.hpp"
#include "transfer/TestoFT.hpp"

#include <cstring>

namespace orvanto {
namespace {

ErroreCanale tradotto(const ErroreFile& errore) {
    using C = ErroreFile::Caso;
    switch (errore.caso()) {
    case C::versioneDiversa:
        return ErroreCanale::versioneDiversa(static_cast<std::uint8_t>(errore.numero()));
    case C::socket:
        return ErroreCanale::socket(errore.passo(), errore.numero());
    case C::ricevuta:
        return ErroreCanale::dallAltraParte(static_cast<std::uint8_t>(errore.numero()));
    case C::salutoStorto:
        return ErroreCanale::magiaSbagliata();
    case C::impegnoTradito:
    case C::firmaSbagliata:
    case C::sigilloRotto:
        return ErroreCanale::identitaNonDimostrata();
    case C::rifiutato:
        return ErroreCanale::rifiutatoDallAltro();
    case C::scaduta:
        return ErroreCanale::scaduta();
    case C::annullatoDallAltro:
    case C::annullato:
        return ErroreCanale::annullato();
    case C::occupato:
        return ErroreCanale::occupato();
    case C::nonAncora:
        return ErroreCanale::nonAncora();
    case C::connessioneChiusa:
        return ErroreCanale::connessioneChiusa();
    }
    return ErroreCanale::connessioneChiusa();
}

std::string_view chiaveDallAltraParte(std::uint64_t codice) {
    using R = SalutoFile::Ricevuta;
    const auto ricevuta =
        codice <= 0xFF ? SalutoFile::ricevuta(static_cast<std::uint8_t>(codice)) : std::nullopt;
    switch (ricevuta.value_or(R::altro)) {
    case R::spazio:
        return "ft.err.remote.space";
    case R::impronta:
        return "ft.err.fingerprint";
    case R::nome:
    case R::fuori:
        return "ft.err.name";
    case R::annullato:
        return "ft.err.cancelled";
    case R::fatto:
    case R::scrittura:
    case R::altro:
        break;
    }
    return "ft.err.remote.write";
}

} // namespace

std::exception_ptr ErroreCanale::da(std::exception_ptr errore) {
    try {
        if (errore) std::rethrow_exception(errore);
    } catch (const ErroreFile& file) {
        return std::make_exception_ptr(tradotto(file));
    } catch (...) {
    }
    return errore;
}

std::string_view ErroreCanale::chiave() const {
    switch (caso_) {
    case Caso::versioneDiversa:
    case Caso::magiaSbagliata:
        return "ft.err.protocol";
    case Caso::dimensioneAssurda:
        return "ft.err.size";
    case Caso::socket:
        return "ft.err.socket";
    case Caso::fileNonLeggibile:
        return "ft.err.unreadable";
    case Caso::dallAltraParte:
        return chiaveDallAltraParte(numero_);
    case Caso::rifiutatoDallAltro:
    case Caso::nonAncora:
        return "ft.err.refused";
    case Caso::annullato:
        return "ft.err.cancelled";
    case Caso::connessioneChiusa:
        return "ft.err.closed";
    case Caso::scaduta:
        return "ft.err.expired";
    case Caso::occupato:
        return "ft.err.busy";
    case Caso::identitaNonDimostrata:
        return "ft.err.identity";
    case Caso::chiaveCambiata:
        return "ft.err.key.changed";
    case Caso::nonAbbinato:
        return "ft.err.not.paired";
    }
    return "ft.err.closed";
}

L10n::Arguments ErroreCanale::argomenti() const {
    switch (caso_) {
    case Caso::dimensioneAssurda:
        return {std::to_string(numero_)};
    case Caso::socket: {
        char sistema[256];
        return {Testo::perMostrare(testo_),
                Testo::perMostrare(::strerror_r(errore_, sistema, sizeof sistema)), std::to_string(errore_)};
    }
    case Caso::fileNonLeggibile:
        return {Testo::perMostrare(testo_)};
    default:
        return {};
    }
}

std::string ErroreCanale::errorDescription() const {
    return testoFT(chiave(), argomenti());
}

const char* ErroreCanale::what() const noexcept {
    switch (caso_) {
    case Caso::versioneDiversa:
        return "versioneDiversa";
    case Caso::dimensioneAssurda:
        return "dimensioneAssurda";
    case Caso::socket:
        return "socket";
    case Caso::fileNonLeggibile:
        return "fileNonLeggibile";
    case Caso::dallAltraParte:
        return "dallAltraParte";
    case Caso::rifiutatoDallAltro:
        return "rifiutatoDallAltro";
    case Caso::annullato:
        return "annullato";
    case Caso::magiaSbagliata:
        return "magiaSbagliata";
    case Caso::connessioneChiusa:
        return "connessioneChiusa";
    case Caso::nonAncora:
        return "nonAncora";
    case Caso::scaduta:
        return "scaduta";
    case Caso::occupato:
        return "occupato";
    case Caso::identitaNonDimostrata:
        return "identitaNonDimostrata";
    case Caso::chiaveCambiata:
        return "chiaveCambiata";
    case Caso::nonAbbinato:
        return "nonAbbinato";
    }
    return "ErroreCanale";
}

} // namespace orvanto
