#include "peer/Contenuto.hpp"

#include <cmath>
#include <stdexcept>
#include <cstring>
#include <gtest/gtest.h>

namespace orvanto {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes identita(std::string_view nome) {
    Bytes dati{11};
    dati.insert(dati.end(), 32, 0xA1);
    dati.insert(dati.end(), 64, 0xB2);
    dati.insert(dati.end(), nome.begin(), nome.end());
    return dati;
}

std::string nomeDi(const Bytes& dati) {
    auto contenuto = Contenuto::decodifica(dati);
    if (!contenuto) return "<none>";
    return std::get<Contenuto::Identita>(contenuto->caso).nome;
}

std::string ripeti(std::string_view pezzo, int volte) {
    std::string testo;
    for (int i = 0; i < volte; ++i)
        testo += pezzo;
    return testo;
}

TEST(Messaggio, RoundTripsEveryFieldBitForBit) {
    const Messaggio m{
        TipoMessaggio::rotella, 0xFE, 0xBEEF, 0xDEADBEEF, -1.5f, 0.1f, -0.0f, 3.4e38f, 0xFFFFFFFF};
    const auto dati = m.codifica();
    EXPECT_EQ(Bytes(dati.begin() + 28, dati.end()), Bytes(4, 0));
    EXPECT_EQ(dati[0], 3);
    auto letto = Messaggio::decodifica(dati);
    ASSERT_TRUE(letto);
    EXPECT_EQ(*letto, m);
    EXPECT_EQ(std::signbit(letto->a), true); // -0 keeps its sign bit
    EXPECT_EQ(letto->x, -1.5f);
    EXPECT_EQ(letto->seq, 0xFFFFFFFFu);
}

TEST(Contenuto, RecordsDecodeByTheirFirstByte) {
    Bytes quaranta(40, 0x77);
    const auto movimento = Messaggio{TipoMessaggio::movimento, 0, 0, 0, 10.0f, 20.0f}.codifica();
    std::copy(movimento.begin(), movimento.end(), quaranta.begin());
    auto letto = Contenuto::decodifica(quaranta);
    ASSERT_TRUE(letto);
    EXPECT_EQ(std::get<Messaggio>(letto->caso).tipo, TipoMessaggio::movimento);
    EXPECT_EQ(std::get<Messaggio>(letto->caso).y, 20.0f);

    struct Caso {
        const char* nome;
        Bytes dati;
    };
    Bytes breve(movimento.begin(), movimento.begin() + 31);
    Bytes zero(32, 0);
    Bytes venti(32, 0);
    venti[0] = 20;
    Bytes diciassette(32, 0);
    diciassette[0] = 17;
    const Caso casi[] = {
        {"empty", {}},
        {"type 0", zero},
        {"type 20", venti},
        {"type 17 is no type", diciassette},
        {"31 bytes of a record", breve},
    };
    for (const auto& c : casi)
        EXPECT_FALSE(Contenuto::decodifica(c.dati)) << c.nome;
}

TEST(Contenuto, ClipboardPayloadsFillWholeBlocksOf256) {
    struct Caso {
        std::size_t byteDiTesto;
        std::size_t lunghezza;
        std::uint8_t penultimo, ultimo;
    };
    const Caso casi[] = {{253, 256, 0x00, 0xFE}, {254, 512, 0x00, 0xFF},
                         {0, 256, 0x00, 0x01},   {509, 512, 0x01, 0xFE},
                         {510, 768, 0x01, 0xFF}, {Contenuto::massimoAppunti, 65280, 0xFE, 0xFE}};
    for (const auto& c : casi) {
        const std::string testo(c.byteDiTesto, 'x');
        const Bytes dati = Contenuto{Contenuto::Appunti{testo}}.codifica();
        EXPECT_EQ(dati.size(), c.lunghezza) << c.byteDiTesto;
        EXPECT_EQ(dati[dati.size() - 2], c.penultimo) << c.byteDiTesto;
        EXPECT_EQ(dati.back(), c.ultimo) << c.byteDiTesto;
        auto letto = Contenuto::decodifica(dati);
        ASSERT_TRUE(letto) << c.byteDiTesto;
        EXPECT_EQ(std::get<Contenuto::Appunti>(letto->caso).testo, testo);
    }
    // One byte more has no length to carry, and is never cut to 16 bits.
    EXPECT_THROW(Contenuto{Contenuto::Appunti{std::string(Contenuto::massimoAppunti + 1, 'x')}}.codifica(),
                 std::length_error);
    EXPECT_THROW(Contenuto{Contenuto::Appunti{std::string(65536 + 10, 'x')}}.codifica(), std::length_error);
    const std::string accentato = "perché ⌘ 🇮🇹";
    EXPECT_EQ(Contenuto::decodifica(Contenuto{Contenuto::Appunti{accentato}}.codifica()),
              Contenuto{Contenuto::Appunti{accentato}});

    Bytes trailerZero = Contenuto{Contenuto::Appunti{"ciao"}}.codifica();
    trailerZero[254] = 0;
    trailerZero[255] = 0;
    Bytes trailerOltre = trailerZero;
    trailerOltre[254] = 0x01;
    trailerOltre[255] = 0x01; // 257 > 256
    Bytes nonUtf8 = Contenuto{Contenuto::Appunti{"ab"}}.codifica();
    nonUtf8[1] = 0xFF;
    EXPECT_FALSE(Contenuto::decodifica(trailerZero));
    EXPECT_FALSE(Contenuto::decodifica(trailerOltre));
    EXPECT_FALSE(Contenuto::decodifica(nonUtf8));
    EXPECT_FALSE(Contenuto::decodifica(Bytes{10, 0}));
}

TEST(Contenuto, IdentityNamesAreShownCleanTrimmedAndCutByCharacters) {
    // A combining accent, a family emoji (ZWJ sequence) and a flag are one
    // character each: 20 of each kind make 60 characters.
    const std::string accento = "e\u0301";
    const std::string famiglia = "\U0001F468\u200D\U0001F469\u200D\U0001F467";
    const std::string bandiera = "\U0001F1EE\U0001F1F9";
    struct Caso {
        const char* nome;
        std::string mandato;
        std::string mostrato;
    };
    const Caso casi[] = {
        {"no name at all", "", "Mac sconosciuto"},
        {"two words over a line feed", "  Studio\nMarco  ", "Studio Marco"},
        {"white space only", " \t\n\u00A0\u3000 ", "Mac sconosciuto"},
        {"70 letters cut to 60", std::string(70, 'a'), std::string(60, 'a')},
        {"marks stay on their letter", ripeti(accento, 70), ripeti(accento, 60)},
        {"emoji sequences stay whole", ripeti(famiglia, 61), ripeti(famiglia, 60)},
        {"flags stay whole", ripeti(bandiera, 61), ripeti(bandiera, 60)},
        {"a right-to-left override goes", "Mac\u202Eevil", "Macevil"},
        {"a zero-width space goes", "Mac\u200Bdi Anna", "Macdi Anna"},
        {"C1 NEL goes", "Mac\u0085Pro", "MacPro"},
        {"a carriage return inside goes", "Mac\rPro", "MacPro"},
        {"a soft hyphen, a joiner and tags inside a word go", "Ca\u00AD\u200Df\u00E9\U000E0041",
         "Caf\u00E9"},
        {"isolates and a C1 CSI go", "\u2067Anna\u2069\xC2\x9B" "2J", "Anna2J"},
        {"invisible only leaves nothing", "\u200B\uFEFF", "Mac sconosciuto"},
        {"format characters only leave nothing", "\u00AD\u2062\u200D\u3164", "Mac sconosciuto"},
        {"not UTF-8", "Mac \xFF", "Mac sconosciuto"},
    };
    for (const auto& c : casi)
        EXPECT_EQ(nomeDi(identita(c.mandato)), c.mostrato) << c.nome;

    auto letta = Contenuto::decodifica(identita("Anna"));
    ASSERT_TRUE(letta);
    const auto& id = std::get<Contenuto::Identita>(letta->caso);
    EXPECT_EQ(id.chiave, Bytes(32, 0xA1));
    EXPECT_EQ(id.firma, Bytes(64, 0xB2));
    const Bytes senzaNome = identita("");
    EXPECT_FALSE(Contenuto::decodifica(Bytes(senzaNome.begin(), senzaNome.end() - 1)));
    EXPECT_EQ(Contenuto{id}.codifica(), identita("Anna"));
}

SchermoVista schermo(std::uint32_t numero, std::string nome) {
    return SchermoVista{numero,         SchermoVista::Tipo::estesoDaOrvanto, true, false, true, 1920, 1080,
                        std::move(nome)};
}

TEST(SchermoVista, ListsRoundTripAndCapCountAndNames) {
    std::vector<SchermoVista> venti;
    for (std::uint32_t i = 1; i <= 20; ++i)
        venti.push_back(schermo(i, "Schermo " + std::to_string(i)));
    auto letti = Contenuto::decodifica(Contenuto{Contenuto::SchermiVista{venti}}.codifica());
    ASSERT_TRUE(letti);
    const auto& schermi = std::get<Contenuto::SchermiVista>(letti->caso).schermi;
    EXPECT_EQ(schermi, std::vector<SchermoVista>(venti.begin(), venti.begin() + 16));

    EXPECT_EQ(SchermoVista::pulisciNome(std::string(61, 'a')), std::string(60, 'a'));
    // "é" (2 bytes) across byte 60 leaves whole.
    EXPECT_EQ(SchermoVista::pulisciNome(std::string(59, 'a') + "é"), std::string(59, 'a'));
    EXPECT_EQ(SchermoVista::pulisciNome(std::string(58, 'a') + "é"), std::string(58, 'a') + "é");
    EXPECT_EQ(SchermoVista::pulisciNome("Studio\r\nLG"), "Studio  LG");

    auto sporco =
        SchermoVista::decodificaElenco(SchermoVista::codificaElenco({schermo(3, "LG\u202E\u200BUltra")}));
    ASSERT_TRUE(sporco);
    EXPECT_EQ(sporco->front().nome, "LGUltra");
}

TEST(SchermoVista, MalformedListsDecodeToNone) {
    const Bytes uno = SchermoVista::codificaElenco({schermo(7, "A")});
    auto con = [&](std::size_t indice, std::uint8_t valore) {
        Bytes copia = uno;
        copia[indice] = valore;
        return copia;
    };
    Bytes lungo = uno;
    lungo.push_back(0);
    Bytes vuotoCinque{18, 1, 0, 0, 0};
    EXPECT_EQ(SchermoVista::decodificaElenco(Bytes{18, 1, 0, 0}), std::vector<SchermoVista>{});
    struct Caso {
        const char* nome;
        Bytes dati;
    };
    const Caso casi[] = {
        {"count 0 with 5 bytes", vuotoCinque},
        {"number 0", con(7, 0)},
        {"type 5", con(8, 5)},
        {"type 0", con(8, 0)},
        {"version 2", con(1, 2)},
        {"count 17", con(2, 17)},
        {"name longer than the payload", con(14, 2)},
        {"name over 60", con(14, 61)},
        {"trailing byte", lungo},
        {"name not UTF-8", con(15, 0xFF)},
        {"cut entry", Bytes(uno.begin(), uno.begin() + 10)},
        {"three bytes", Bytes{18, 1, 0}},
    };
    for (const auto& c : casi)
        EXPECT_FALSE(SchermoVista::decodificaElenco(c.dati)) << c.nome;
}

TEST(RichiestaVista, ReadsRequestsWithinTheirBounds) {
    using R = RichiestaVista;
    auto accendi = [](float x, float y, std::uint16_t porta = 6000) {
        Messaggio m = Messaggio::vistaAccendi(porta, 2, 0, 0, true);
        m.x = x;
        m.y = y;
        return R::leggi(m);
    };
    EXPECT_EQ(accendi(7680, 4320), (R{R::Accendi{6000, 2, 7680, 4320, true}}));
    EXPECT_EQ(accendi(160, 90), (R{R::Accendi{6000, 2, 160, 90, true}}));
    const std::pair<const char*, std::optional<R>> nonValide[] = {
        {"port 0", accendi(1920, 1080, 0)},   {"width 159", accendi(159, 1080)},
        {"width 7681", accendi(7681, 1080)},  {"fractional width", accendi(1920.5f, 1080)},
        {"height 89", accendi(1920, 89)},     {"height 4321", accendi(1920, 4321)},
        {"negative", accendi(-1920, 1080)},   {"NaN", accendi(std::nanf(""), 1080)},
        {"2^24", accendi(16777216.0f, 1080)},
    };
    for (const auto& [nome, letto] : nonValide)
        EXPECT_EQ(letto, R{R::NonValida{}}) << nome;

    EXPECT_EQ(R::leggi(Messaggio::vistaAccendi(5000, 1, 1920, 1080, false)),
              (R{R::Accendi{5000, 1, 1920, 1080, false}}));
    EXPECT_EQ(R::leggi(Messaggio::vistaSpegni()), R{R::Spegni{}});
    EXPECT_EQ(R::leggi(Messaggio::vistaScegli(9)), R{R::Scegli{9}});
    EXPECT_EQ(R::leggi(Messaggio::vistaKeyframe()), R{R::Keyframe{}});
    Messaggio sette = Messaggio::vistaSpegni();
    sette.giu = 7;
    EXPECT_FALSE(R::leggi(sette));
    EXPECT_FALSE(R::leggi(Messaggio{TipoMessaggio::tasto, 1}));
}

TEST(StatoVista, ReportsRoundTripAndUnknownStatesReadAsAbsent) {
    const Messaggio m = Messaggio::statoVista(StatoVista::accesa, MotivoVista::sparitoSiVedeIlPrincipale, 4,
                                              2560, 1440, true, 60);
    EXPECT_EQ(m.codice, 21);
    EXPECT_EQ(StatoVistaLetto::leggi(m), (StatoVistaLetto{StatoVista::accesa, 21, 4, 2560, 1440, true, 60}));
    EXPECT_EQ(motivoVistaDa(21), MotivoVista::sparitoSiVedeIlPrincipale);
    EXPECT_FALSE(motivoVistaDa(5));

    Messaggio strano = m;
    strano.giu = 5;
    strano.x = 12.5f;
    strano.b = -3;
    strano.codice = 99;
    EXPECT_EQ(StatoVistaLetto::leggi(strano), (StatoVistaLetto{std::nullopt, 99, 4, 0, 1440, true, 0}));
    EXPECT_FALSE(StatoVistaLetto::leggi(Messaggio::vistaSpegni()));
}

} // namespace
} // namespace orvanto
