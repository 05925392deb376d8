#include "connector/GuidaPerAssistenti.hpp"

#include "connector/AttrezziOrvanto.hpp"
#include "guide/GDProblem.hpp"
#include "platform/resources/Resources.hpp"
#include "support/TemporaryFolder.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

using namespace orvanto;
namespace GPA = orvanto::GuidaPerAssistenti;

namespace {

const std::string chiEGuida = "Orvanto 9.9 (build 7)";

std::vector<std::string> idsDellaGuida() {
    return {"first_connection", "extended_display", "mirror",      "file_transfer",
            "mouse_keyboard",   "assistants",       "tindro",      "feedback",
            "problems",         "shortcuts",        "permissions", "antivirus"};
}

std::vector<std::string> righeGuida(const std::string& testo) {
    std::vector<std::string> elenco;
    std::size_t inizio = 0;
    for (auto fine = testo.find('\n'); fine != std::string::npos; fine = testo.find('\n', inizio)) {
        elenco.push_back(testo.substr(inizio, fine - inizio));
        inizio = fine + 1;
    }
    elenco.push_back(testo.substr(inizio));
    return elenco;
}

std::size_t scalariGuida(const std::string& testo) {
    std::size_t n = 0;
    for (char c : testo)
        n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

TEST(GuidaPerAssistenti, MakerAndLockdownQuestions) {
    struct Caso {
        const char* ricerca;
        bool produttore;
        bool lockdown;
    };
    const std::vector<Caso> casi{
        {"Who made this app?", true, false},
        {"chi ha fatto Orvanto", true, false},
        {"made in Italy", false, false},
        {"developers", true, false},
        {"Chi l'ha realizzato?", true, false},
        {"Lockdown mode", false, true},
        {"lockdowns", false, true},
        {"lock down", false, false},
        {"LOCKDOWN è attivo?", false, true},
        {"", false, false},
    };
    for (const auto& c : casi) {
        EXPECT_EQ(AttrezziOrvanto::chiedeDelProduttore(c.ricerca), c.produttore) << c.ricerca;
        EXPECT_EQ(AttrezziOrvanto::parlaDiLockdown(c.ricerca), c.lockdown) << c.ricerca;
    }
}

// The real guide: the table of contents, the sections and their pieces.

TEST(GuidaPerAssistenti, TableOfContentsListsTheSectionsAndTheirTopics) {
    const auto& b = GPA::bundlePredefinito();
    const auto r = GPA::leggiGuida(nlohmann::json::object(), chiEGuida);
    EXPECT_FALSE(r.errore);
    const auto linee = righeGuida(r.frase);
    ASSERT_GE(linee.size(), 3u + 12u);
    EXPECT_EQ(linee[0], chiEGuida);
    EXPECT_EQ(linee[1], "");
    EXPECT_EQ(linee[2], b.text("connettore.guida.indice"));

    std::map<std::string, std::vector<std::string>> voci;
    std::vector<std::string> ordine;
    for (std::size_t i = 3; i < linee.size(); ++i) {
        if (linee[i].starts_with("  ")) {
            ASSERT_FALSE(ordine.empty());
            voci[ordine.back()].push_back(linee[i]);
            continue;
        }
        const std::string testa = "\u2022 ";
        ASSERT_TRUE(linee[i].starts_with(testa)) << linee[i];
        const std::string id = linee[i].substr(testa.size(), linee[i].find(' ', testa.size()) - testa.size());
        const auto s = GPA::sezione(id);
        ASSERT_TRUE(s) << id;
        EXPECT_EQ(linee[i], testa + id + " \u2014 " + GPA::titolo(*s) + ": " + GPA::sottotitolo(*s));
        ordine.push_back(id);
    }
    EXPECT_EQ(ordine, idsDellaGuida());
    ASSERT_EQ(voci["first_connection"].size(), 1u);
    EXPECT_EQ(voci["first_connection"][0],
              "  " + b.format("connettore.guida.voci", {b.text("guide.video.eyebrow")}));
    EXPECT_FALSE(voci.contains("feedback"));
    EXPECT_FALSE(voci.contains("antivirus"));

    EXPECT_EQ(r.dati["about"], chiEGuida);
    ASSERT_EQ(r.dati["sections"].size(), 12u);
    const auto& prima = r.dati["sections"][0];
    EXPECT_EQ(prima["section"], "first_connection");
    EXPECT_EQ(prima["summary"], GPA::sottotitolo(GDSection::firstConnection));
    EXPECT_EQ(prima["topics"],
              nlohmann::json::array({{{"topic", "video"}, {"title", b.text("guide.video.eyebrow")}}}));
    EXPECT_TRUE(r.dati["sections"][7]["topics"].empty());
}

TEST(GuidaPerAssistenti, TopicsOfAnExtendedDisplayFollowItsPieces) {
    std::vector<std::string> ancore;
    for (const auto& a : GPA::argomenti(GDSection::extendedDisplay))
        ancore.push_back(a.ancora);
    EXPECT_EQ(ancore, (std::vector<std::string>{"arrange", "menuBar", "audio", "sleepWait",
                                                "featureShortcuts", "video", "iosScreen", "touch"}));
    // Shortcut lines without the anchor are no topics.
    for (GDSection s : {GDSection::fileTransfer, GDSection::shortcuts})
        for (const auto& a : GPA::argomenti(s))
            EXPECT_NE(a.ancora, "featureShortcuts");
}

TEST(GuidaPerAssistenti, ASectionBeginsWithItsTitleAndSubtitle) {
    const auto r = GPA::leggiGuida({{"section", "mirror"}}, chiEGuida);
    EXPECT_FALSE(r.errore);
    const std::string inizio =
        "# " + GPA::titolo(GDSection::mirror) + "\n\n" + GPA::sottotitolo(GDSection::mirror) + "\n\n";
    EXPECT_TRUE(r.frase.starts_with(inizio)) << r.frase.substr(0, 200);
    EXPECT_EQ(r.dati["section"], "mirror");
    EXPECT_EQ(r.dati["text"], r.frase);
    EXPECT_EQ(r.dati["topics"].size(), GPA::argomenti(GDSection::mirror).size());
}

TEST(GuidaPerAssistenti, AnUnknownSectionIsTheOnlyError) {
    for (const nlohmann::json& valore :
         {nlohmann::json("Mirror"), nlohmann::json(5), nlohmann::json(""), nlohmann::json(nullptr)}) {
        for (const nlohmann::json& ricerca : {nlohmann::json(nullptr), nlohmann::json("mirror")}) {
            nlohmann::json argomenti{{"section", valore}};
            if (!ricerca.is_null()) argomenti["search"] = ricerca;
            const auto r = GPA::leggiGuida(argomenti, chiEGuida);
            EXPECT_TRUE(r.errore) << argomenti;
            EXPECT_EQ(r.dati["error"], "unknown_section");
            EXPECT_EQ(r.dati["sections"], nlohmann::json(idsDellaGuida()));
            EXPECT_NE(r.frase.find("first_connection, extended_display, mirror"), std::string::npos)
                << r.frase;
        }
    }
}

TEST(GuidaPerAssistenti, ABlankSearchIsNoSearch) {
    const auto indice = GPA::leggiGuida(nlohmann::json::object(), chiEGuida);
    EXPECT_EQ(GPA::leggiGuida({{"search", "   \n\t"}}, chiEGuida).frase, indice.frase);
    EXPECT_EQ(GPA::leggiGuida({{"search", 42}}, chiEGuida).frase, indice.frase);
    EXPECT_EQ(GPA::leggiGuida({{"search", "   "}, {"section", "shortcuts"}}, chiEGuida).frase,
              GPA::testo(GDSection::shortcuts));
}

// A search through scripted pieces and index: what the query reached.
struct SpiaIndice {
    std::vector<std::string> domande;
    GPA::Fonte fonte() {
        GPA::Fonte f;
        f.indice = [this](const std::string& q) {
            domande.push_back(q);
            return std::vector<GDSearchResult>{};
        };
        return f;
    }
};

TEST(GuidaPerAssistenti, ALongSearchIsCutAt200ScalarsAndEchoedWhole) {
    std::string lunga;
    while (scalariGuida(lunga) < 300)
        lunga += "è";
    SpiaIndice spia;
    const auto r = GPA::leggiGuida({{"search", lunga}}, chiEGuida, spia.fonte());
    ASSERT_EQ(spia.domande.size(), 1u);
    EXPECT_EQ(scalariGuida(spia.domande[0]), 200u);
    EXPECT_EQ(r.dati["search"], lunga);

    // Lockdown is read over the whole search, past the cut.
    std::string conLockdown(240, 'x');
    conLockdown += " lockdown";
    const auto l = GPA::leggiGuida({{"search", conLockdown}}, chiEGuida);
    ASSERT_FALSE(l.dati["results"].empty());
    EXPECT_EQ(l.dati["results"][0]["section"], "lockdown");
}

TEST(GuidaPerAssistenti, LockdownAndMakerHitsComeFirstOnlyWithoutASection) {
    const auto& b = GPA::bundlePredefinito();
    const auto r = GPA::leggiGuida({{"search", "lockdown"}}, chiEGuida);
    EXPECT_FALSE(r.errore);
    ASSERT_FALSE(r.dati["results"].empty());
    EXPECT_EQ(r.dati["results"][0]["section"], "lockdown");
    EXPECT_EQ(r.dati["results"][0]["title"], b.text("lockdown.info.title"));
    EXPECT_EQ(r.dati["results"][0]["text"], AttrezziOrvanto::notaLockdown());
    EXPECT_TRUE(r.frase.starts_with(AttrezziOrvanto::notaLockdown()));

    const auto chi = GPA::leggiGuida({{"search", "who made lockdown"}}, chiEGuida);
    ASSERT_GE(chi.dati["results"].size(), 2u);
    EXPECT_EQ(chi.dati["results"][1],
              (nlohmann::json{{"section", "about"}, {"title", "Orvanto"}, {"text", chiEGuida}}));
    EXPECT_TRUE(chi.frase.starts_with(AttrezziOrvanto::notaLockdown() + "\n\n" + chiEGuida));

    for (const char* id : {"assistants", "antivirus"}) {
        const auto s = GPA::leggiGuida({{"search", "lockdown"}, {"section", id}}, chiEGuida);
        EXPECT_FALSE(s.errore);
        for (const auto& hit : s.dati["results"])
            EXPECT_EQ(hit["section"], id);
        if (s.dati["results"].empty()) EXPECT_EQ(s.frase, b.text("connettore.guida.niente"));
    }
}

TEST(GuidaPerAssistenti, AMissIsNoError) {
    const auto r = GPA::leggiGuida({{"search", "qzxv wqpf"}}, chiEGuida);
    EXPECT_FALSE(r.errore);
    EXPECT_EQ(r.frase, GPA::bundlePredefinito().text("connettore.guida.niente"));
    EXPECT_EQ(r.dati["search"], "qzxv wqpf");
    EXPECT_TRUE(r.dati["results"].empty());
    EXPECT_EQ(r.dati["sections"], nlohmann::json(idsDellaGuida()));
}

TEST(GuidaPerAssistenti, HitsCarryTheirAnchorOnlyWhenTheyHaveOne) {
    const auto senza = GPA::leggiGuida({{"search", "firewall"}, {"section", "antivirus"}}, chiEGuida);
    ASSERT_FALSE(senza.dati["results"].empty());
    for (const auto& hit : senza.dati["results"])
        EXPECT_FALSE(hit.contains("topic")) << hit;

    const auto con = GPA::leggiGuida({{"search", "avahi-daemon"}, {"section", "problems"}}, chiEGuida);
    ASSERT_FALSE(con.dati["results"].empty());
    EXPECT_EQ(con.dati["results"][0]["topic"], "avahi");
}

TEST(GuidaPerAssistenti, AVideoLineNamesItsLengthAndLink) {
    const GDVideo v = GDVideo::fileTransfer;
    EXPECT_EQ(GPA::testoRiga(GPA::Video{v}),
              "\u2022 " + GPA::bundlePredefinito().text(v.titleKey()) + " (2:51): " + v.shortURL());
    const auto pezzi = GPA::pezzi(GDSection::fileTransfer);
    const auto video =
        std::find_if(pezzi.begin(), pezzi.end(), [](const GPA::Pezzo& p) { return p.ancora == "video"; });
    ASSERT_NE(video, pezzi.end());
    EXPECT_NE(GPA::testoPezzo(*video).find(GPA::testoRiga(GPA::Video{v})), std::string::npos);
}

TEST(GuidaPerAssistenti, TheTerminalPieceNumbersAroundItsCommand) {
    const auto pezzi = GPA::pezzi(GDSection::permissions);
    const auto terminale =
        std::find_if(pezzi.begin(), pezzi.end(), [](const GPA::Pezzo& p) { return p.ancora == "terminal"; });
    ASSERT_NE(terminale, pezzi.end());
    std::vector<std::string> forma;
    for (const auto& riga : terminale->righe) {
        if (const auto* n = std::get_if<GPA::Numero>(&riga))
            forma.push_back(std::to_string(n->numero));
        else if (const auto* p = std::get_if<GPA::Paragrafo>(&riga))
            forma.push_back(p->chiave);
    }
    EXPECT_EQ(forma, (std::vector<std::string>{"1", "2", "3", "guide.perm.terminal.command", "4", "5", "6",
                                               "tutorial.permissions.stuck_fallback"}));
}

TEST(GuidaPerAssistenti, EveryPieceHasAHeadingOrARowAndProblemsListPermissionsOnce) {
    for (const auto& [id, s] : GPA::sezioni()) {
        for (const auto& p : GPA::pezzi(s))
            EXPECT_TRUE(p.titolo || !p.righe.empty()) << id;
        EXPECT_EQ(GPA::testo(s).find("\n\n\n"), std::string::npos) << id;
    }
    std::vector<std::string> ancore;
    for (const auto& p : GPA::pezzi(GDSection::problems))
        if (p.ancora) ancore.push_back(*p.ancora);
    std::vector<std::string> attese{"blackScreen"};
    for (const auto* elenco : {&GDProblem::permissions(), &GDProblem::all()})
        for (const auto& p : *elenco)
            attese.push_back(p.anchor);
    EXPECT_EQ(ancore, attese);
    EXPECT_EQ(std::count(ancore.begin(), ancore.end(), "denied"), 1);
    EXPECT_EQ(std::count(ancore.begin(), ancore.end(), "tccBug"), 1);
}

nlohmann::json tabellaGuida(const std::string& cartella) {
    std::ifstream in(Resources::root() / "l10n" / (cartella + ".json"));
    return nlohmann::json::parse(in, nullptr, false);
}

TEST(GuidaPerAssistenti, EveryGuideKeyIsInBothTables) {
    std::set<std::string> chiavi{"connettore.guida.indice", "connettore.guida.voci",
                                 "connettore.guida.niente", "connettore.guida.sezione.sconosciuta",
                                 "lockdown.info.title"};
    struct Raccogli {
        std::set<std::string>& c;
        void operator()(const GPA::Paragrafo& r) const { c.insert(r.chiave); }
        void operator()(const GPA::Punto& r) const { c.insert(r.chiave); }
        void operator()(const GPA::Numero& r) const { c.insert(r.chiave); }
        void operator()(const GPA::Tasti& r) const { c.insert({r.tasti, r.testo}); }
        void operator()(const GPA::Letterale&) const {}
        void operator()(const GPA::Video& r) const { c.insert(r.video.titleKey()); }
    };
    for (const auto& [id, s] : GPA::sezioni()) {
        chiavi.insert({gdSectionTitleKey(s), gdSectionSubtitleKey(s)});
        for (const auto& p : GPA::pezzi(s)) {
            if (p.titolo) chiavi.insert(*p.titolo);
            for (const auto& r : p.righe)
                std::visit(Raccogli{chiavi}, r);
        }
    }
    for (GDVideo v : GDVideo::allCases)
        chiavi.insert(v.titleKey());
    for (const auto* elenco : {&GDProblem::permissions(), &GDProblem::all()})
        for (const auto& p : *elenco) {
            chiavi.insert(p.titleKey);
            chiavi.insert(p.bodyKeys.begin(), p.bodyKeys.end());
        }
    EXPECT_TRUE(chiavi.contains("guide.problem.log-assistenza.title"));
    for (const char* lingua : {"it", "en"}) {
        const auto t = tabellaGuida(lingua);
        ASSERT_TRUE(t.is_object()) << lingua;
        for (const auto& k : chiavi)
            EXPECT_TRUE(t.contains(k)) << lingua << ".json lacks " << k;
    }
}

TEST(GuidaPerAssistenti, TheIndexEntriesAreTheSectionsAndTheirTopics) {
    const auto voci = GPA::vociDellIndice();
    std::size_t argomenti = 0;
    for (const auto& [id, s] : GPA::sezioni())
        argomenti += GPA::argomenti(s).size();
    EXPECT_EQ(voci.size(), 12u + argomenti);
    EXPECT_EQ(voci[0].section, GDSection::firstConnection);
    EXPECT_FALSE(voci[0].anchor);
    EXPECT_EQ(voci[1].anchor, "video");
}

// The search over pieces and texts of the test's own.

std::string tabelleDellaCerca(TemporaryFolder& cartella) {
    cartella.write("it.json", R"({
        "guide.sec.first.title": "Alpha guide",
        "guide.sec.first.subtitle": "Alpha summary",
        "guide.sec.extended.title": "Beta screen",
        "guide.sec.extended.subtitle": "Beta summary",
        "guide.sec.mirror.title": "Gamma",
        "guide.sec.mirror.subtitle": "Gamma summary",
        "guide.sec.tn.title": "Delta",
        "guide.sec.tn.subtitle": "Delta summary",
        "h.kiwimango": "Mango kiwi",
        "h.kiwi": "Kiwi",
        "h.kiwis": "Kiwis",
        "h.apple": "Apple",
        "k.keys": "Ctrl+Q",
        "k.title": "Quit zebra"
    })");
    return cartella.path().string();
}

struct ProvaCerca {
    TemporaryFolder cartella;
    L10n::Tables tabelle = L10n::Tables::load(tabelleDellaCerca(cartella), "it");
    std::map<GDSection, std::vector<GPA::Pezzo>> pezzi;
    std::vector<GDSearchResult> opinione;
    int consultato = 0;

    GPA::Fonte fonte() {
        GPA::Fonte f;
        f.bundle = &tabelle;
        f.pezzi = [this](GDSection s) { return pezzi.contains(s) ? pezzi[s] : std::vector<GPA::Pezzo>{}; };
        f.indice = [this](const std::string&) {
            ++consultato;
            return opinione;
        };
        return f;
    }
    std::vector<std::string> testi(const std::string& domanda, std::optional<GDSection> filtro = std::nullopt,
                                   int limite = GPA::limitePredefinito) {
        std::vector<std::string> t;
        for (const auto& trovato : GPA::cerca(domanda, filtro, limite, fonte()))
            t.push_back(trovato.testo);
        return t;
    }
};

GPA::Pezzo pezzoDiTesto(std::string t, std::optional<std::string> titolo = std::nullopt,
                        std::optional<std::string> ancora = std::nullopt) {
    return {std::move(ancora), std::move(titolo), {GPA::Letterale{std::move(t)}}, 2};
}

TEST(GuidaPerAssistentiCerca, PunctuationAloneSearchesNothing) {
    ProvaCerca p;
    p.pezzi[GDSection::firstConnection] = {pezzoDiTesto("anything")};
    p.opinione = {{"Gamma", GDSection::mirror, std::nullopt}};
    EXPECT_TRUE(p.testi("?!… — ;").empty());
    EXPECT_EQ(p.consultato, 0);
    EXPECT_TRUE(p.testi("anything", std::nullopt, 0).empty());
}

TEST(GuidaPerAssistentiCerca, PassesNeedAboutHalfTheContentWords) {
    struct Caso {
        const char* cosa;
        std::string domanda;
        std::vector<std::string> pezzi;
        std::vector<std::string> attesi;
    };
    const std::vector<Caso> casi{
        {"ignored words alone are searched",
         "use work",
         {"use and work here", "nothing"},
         {"use and work here"}},
        {"one word, one pass", "apple", {"apple", "pear"}, {"apple"}},
        {"two words: both first", "apple kiwi", {"apple", "apple kiwi"}, {"apple kiwi"}},
        {"two words: then one", "apple kiwi", {"apple", "pear"}, {"apple"}},
        {"three words: two first", "apple kiwi plum", {"apple", "apple kiwi"}, {"apple kiwi"}},
        {"three words: then one", "apple kiwi plum", {"plum", "pear"}, {"plum"}},
        {"five words: three first",
         "apple kiwi plum fig lime",
         {"apple kiwi", "apple kiwi plum"},
         {"apple kiwi plum"}},
        {"five words: then one", "apple kiwi plum fig lime", {"apple kiwi", "pear"}, {"apple kiwi"}},
    };
    for (const auto& c : casi) {
        ProvaCerca p;
        for (const auto& t : c.pezzi)
            p.pezzi[GDSection::mirror].push_back(pezzoDiTesto(t));
        std::vector<std::string> attesi;
        for (const auto& t : c.attesi)
            attesi.push_back("\u2022 " + t);
        EXPECT_EQ(p.testi(c.domanda), attesi) << c.cosa;
    }
}

TEST(GuidaPerAssistentiCerca, HeadingsWeighDoubleAndAHeadingAloneIsNoHit) {
    ProvaCerca p;
    p.pezzi[GDSection::mirror] = {
        {std::nullopt, "h.apple", {}, 2},
        {std::nullopt, std::nullopt, {GPA::Tasti{"k.keys", "k.title"}, GPA::Letterale{"closes"}}, 2},
    };
    EXPECT_TRUE(p.testi("apple").empty());
    const auto trovati = GPA::cerca("zebra", std::nullopt, 4, p.fonte());
    ASSERT_EQ(trovati.size(), 1u);
    EXPECT_EQ(trovati[0].titolo, "Ctrl+Q \u2014 Quit zebra");
    EXPECT_EQ(trovati[0].testo, "Ctrl+Q \u2014 Quit zebra\n\u2022 closes");
}

TEST(GuidaPerAssistentiCerca, ScoresBelowHalfTheBestAreDropped) {
    ProvaCerca p;
    // Scores for "kiwi mango": 5, 6, 7 and 12, in guide order.
    p.pezzi[GDSection::mirror] = {pezzoDiTesto("xango", "h.kiwis"), pezzoDiTesto("kiwi mango"),
                                  pezzoDiTesto("xango", "h.kiwi"), pezzoDiTesto("x", "h.kiwimango")};
    EXPECT_EQ(
        p.testi("kiwi mango"),
        (std::vector<std::string>{"## Mango kiwi\n\u2022 x", "## Kiwi\n\u2022 xango", "\u2022 kiwi mango"}));
}

TEST(GuidaPerAssistentiCerca, TheSectionTitleJoinsThePieceAndItsExactMatchAddsSix) {
    ProvaCerca p;
    p.pezzi[GDSection::firstConnection] = {pezzoDiTesto("beta screen")};
    p.pezzi[GDSection::extendedDisplay] = {pezzoDiTesto("notes")};
    const auto trovati = GPA::cerca("Beta screen", std::nullopt, 4, p.fonte());
    ASSERT_EQ(trovati.size(), 2u);
    EXPECT_EQ(trovati[0].testo, "\u2022 notes");
    EXPECT_EQ(trovati[0].titolo, "Beta screen");
    EXPECT_EQ(trovati[1].testo, "\u2022 beta screen");
}

TEST(GuidaPerAssistentiCerca, TheIndexKeepsAnAnchoredPieceAtTwoPoints) {
    ProvaCerca p;
    // Matching one word of two, through its heading, it would score 6.
    const GPA::Pezzo concorde = pezzoDiTesto("x", "h.kiwi", std::string("agreed"));
    p.opinione = {{"x", GDSection::mirror, std::string("agreed")}};
    p.pezzi[GDSection::mirror] = {concorde, pezzoDiTesto("kiwis figs"), pezzoDiTesto("kiwi"),
                                  pezzoDiTesto("fig", std::nullopt, std::string("other"))};
    auto trovati = GPA::cerca("kiwi fig", std::nullopt, 4, p.fonte());
    ASSERT_EQ(trovati.size(), 2u);
    EXPECT_EQ(trovati[0].testo, "\u2022 kiwis figs");
    EXPECT_EQ(trovati[1].ancora, "agreed");
    // Against a 6 it falls below half.
    p.pezzi[GDSection::mirror] = {concorde, pezzoDiTesto("kiwi fig")};
    trovati = GPA::cerca("kiwi fig", std::nullopt, 4, p.fonte());
    ASSERT_EQ(trovati.size(), 1u);
    EXPECT_EQ(trovati[0].testo, "\u2022 kiwi fig");
}

TEST(GuidaPerAssistentiCerca, EqualTextsGiveOneHitAndTheFilterKeepsToItsSection) {
    ProvaCerca p;
    p.pezzi[GDSection::firstConnection] = {pezzoDiTesto("plum", std::nullopt, std::string("a"))};
    p.pezzi[GDSection::mirror] = {pezzoDiTesto("plum", std::nullopt, std::string("b")),
                                  pezzoDiTesto("plum tart")};
    const auto trovati = GPA::cerca("plum", std::nullopt, 4, p.fonte());
    ASSERT_EQ(trovati.size(), 2u);
    EXPECT_EQ(trovati[0].sezione, GDSection::firstConnection);
    EXPECT_EQ(trovati[1].testo, "\u2022 plum tart");
    const auto filtrati = GPA::cerca("plum", GDSection::mirror, 4, p.fonte());
    ASSERT_EQ(filtrati.size(), 2u);
    EXPECT_EQ(filtrati[0].ancora, "b");
    EXPECT_EQ(GPA::cerca("plum", GDSection::mirror, 1, p.fonte()).size(), 1u);
}

TEST(GuidaPerAssistentiCerca, TheFallbackNamesTheIndexSectionsButShortcuts) {
    ProvaCerca p;
    p.pezzi[GDSection::firstConnection] = {pezzoDiTesto("nothing here")};
    p.opinione = {{"Gamma", GDSection::mirror, std::nullopt},
                  {"keys", GDSection::shortcuts, std::nullopt},
                  {"Gamma again", GDSection::mirror, std::nullopt},
                  {"x", GDSection::mirror, std::string("anchored")},
                  {"Delta", GDSection::tindro, std::nullopt}};
    const auto trovati = GPA::cerca("qqqq", std::nullopt, 4, p.fonte());
    EXPECT_EQ(trovati, (std::vector<GPA::Trovato>{
                           {GDSection::mirror, std::nullopt, "Gamma", "Gamma\nGamma summary"},
                           {GDSection::tindro, std::nullopt, "Delta", "Delta\nDelta summary"}}));
    EXPECT_EQ(
        GPA::cerca("qqqq", GDSection::tindro, 4, p.fonte()),
        (std::vector<GPA::Trovato>{{GDSection::tindro, std::nullopt, "Delta", "Delta\nDelta summary"}}));
    EXPECT_TRUE(GPA::cerca("qqqq", GDSection::feedback, 4, p.fonte()).empty());
    EXPECT_EQ(GPA::cerca("qqqq", std::nullopt, 1, p.fonte()).size(), 1u);
}

} // namespace
