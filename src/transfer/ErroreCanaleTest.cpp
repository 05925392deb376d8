#include "transfer/ErroreCanale.hpp"

#include "foundation/L10n.hpp"
#include "peer/TestControllo.hpp"
#include "platform/resources/Resources.hpp"
#include "transfer/ErroreFile.hpp"

#include <cerrno>
#include <gtest/gtest.h>

namespace orvanto {
namespace {

const bool preparato = TestControllo::preparaProcesso();

using C = ErroreCanale;
using F = ErroreFile;

C tradotto(const F& errore) {
    try {
        std::rethrow_exception(C::da(std::make_exception_ptr(errore)));
    } catch (const C& canale) {
        return canale;
    } catch (...) {
    }
    ADD_FAILURE() << errore.what() << " was not translated";
    return C::connessioneChiusa();
}

TEST(ErroreCanale, ProtocolErrorsBecomeTheErrorsATransferReports) {
    const std::vector<std::pair<F, C>> casi{
        {F::versioneDiversa(3), C::versioneDiversa(3)},
        {F::socket("impegno", EPIPE), C::socket("impegno", EPIPE)},
        {F::ricevuta(2), C::dallAltraParte(2)},
        {F::salutoStorto(), C::magiaSbagliata()},
        {F::impegnoTradito(), C::identitaNonDimostrata()},
        {F::firmaSbagliata(), C::identitaNonDimostrata()},
        {F::sigilloRotto(), C::identitaNonDimostrata()},
        {F::rifiutato(), C::rifiutatoDallAltro()},
        {F::scaduta(), C::scaduta()},
        {F::annullatoDallAltro(), C::annullato()},
        {F::occupato(), C::occupato()},
        {F::nonAncora(), C::nonAncora()},
        {F::connessioneChiusa(), C::connessioneChiusa()},
        {F::annullato(), C::annullato()},
    };
    for (const auto& [file, canale] : casi)
        EXPECT_EQ(tradotto(file), canale) << file.what();
    EXPECT_NE(C::socket("impegno", EPIPE), C::socket("identita", EPIPE));
    EXPECT_NE(C::dallAltraParte(2), C::dallAltraParte(3));
    EXPECT_EQ(F::socket("rivelazione", 5), F::socket("rivelazione", 5));
    EXPECT_NE(F::ricevuta(2), F::ricevuta(3));
}

// An error of the writer, or one already translated, passes as it is.
TEST(ErroreCanale, OtherErrorsComeBackUnchanged) {
    struct ErroreScrittura : std::exception {};
    for (auto errore : {std::make_exception_ptr(ErroreScrittura()), std::make_exception_ptr(C::scaduta()),
                        std::exception_ptr()})
        EXPECT_EQ(C::da(errore), errore);
}

// Every case in both languages: a text of the tables, never its key.
TEST(ErroreCanale, EveryCaseHasItsTextInItalianAndEnglish) {
    const std::vector<std::pair<C, std::string_view>> casi{
        {C::versioneDiversa(1), "ft.err.protocol"},
        {C::dimensioneAssurda(0x400000000001), "ft.err.size"},
        {C::socket("connect", ETIMEDOUT), "ft.err.socket"},
        {C::fileNonLeggibile("/home/u/a.txt"), "ft.err.unreadable"},
        {C::dallAltraParte(1), "ft.err.remote.write"},
        {C::dallAltraParte(2), "ft.err.remote.space"},
        {C::dallAltraParte(3), "ft.err.fingerprint"},
        {C::dallAltraParte(4), "ft.err.name"},
        {C::dallAltraParte(5), "ft.err.name"},
        {C::dallAltraParte(6), "ft.err.remote.write"},
        {C::dallAltraParte(7), "ft.err.cancelled"},
        {C::dallAltraParte(8), "ft.err.remote.write"},
        {C::dallAltraParte(9), "ft.err.remote.write"},
        {C::dallAltraParte(200), "ft.err.remote.write"},
        {C::rifiutatoDallAltro(), "ft.err.refused"},
        {C::annullato(), "ft.err.cancelled"},
        {C::magiaSbagliata(), "ft.err.protocol"},
        {C::connessioneChiusa(), "ft.err.closed"},
        {C::nonAncora(), "ft.err.refused"},
        {C::scaduta(), "ft.err.expired"},
        {C::occupato(), "ft.err.busy"},
        {C::identitaNonDimostrata(), "ft.err.identity"},
        {C::chiaveCambiata(), "ft.err.key.changed"},
        {C::nonAbbinato(), "ft.err.not.paired"},
    };
    for (const char* lingua : {"it", "en"}) {
        const auto tabelle = L10n::Tables::load(Resources::root() / "l10n", lingua);
        for (const auto& [errore, chiave] : casi) {
            EXPECT_EQ(errore.chiave(), chiave) << errore.what();
            const std::string testo = tabelle.format(errore.chiave(), errore.argomenti());
            EXPECT_EQ(testo.find("ft.err."), std::string::npos) << lingua << ": " << testo;
            EXPECT_EQ(testo.find('%'), std::string::npos) << lingua << ": " << testo;
        }
        EXPECT_NE(tabelle.format("ft.err.size", C::dimensioneAssurda(0x400000000001).argomenti())
                      .find("70368744177665"),
                  std::string::npos);
        const std::string socket =
            tabelle.format("ft.err.socket", C::socket("connect", ETIMEDOUT).argomenti());
        EXPECT_NE(socket.find("connect"), std::string::npos) << socket;
        EXPECT_NE(socket.find("Connection timed out"), std::string::npos) << socket;
        EXPECT_NE(socket.find("110"), std::string::npos) << socket;
        EXPECT_LT(socket.find("connect"), socket.find("110"));
    }
    for (const auto& [errore, chiave] : casi)
        EXPECT_EQ(errore.errorDescription(), L10n::format(errore.chiave(), errore.argomenti()));
}

// A path is an argument, never a template, and is shown without what could steer a terminal or a line.
TEST(ErroreCanale, OutsideTextIsShownAsItStandsWithoutControls) {
    const std::string letterale = C::fileNonLeggibile("/tmp/%@ %1 %d").errorDescription();
    EXPECT_NE(letterale.find("/tmp/%@ %1 %d"), std::string::npos) << letterale;
    const std::string pulito = C::fileNonLeggibile("a\x1b[31m\nb\u202Ec").errorDescription();
    EXPECT_NE(pulito.find("a[31mbc"), std::string::npos) << pulito;
    const std::string passo = C::socket("open \x07x", ENOENT).errorDescription();
    EXPECT_NE(passo.find("open x"), std::string::npos) << passo;
}

} // namespace
} // namespace orvanto
