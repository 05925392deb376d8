#include "peer/PostiPerFonte.hpp"

#include "support/CapturedLog.hpp"

#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace orvanto {
namespace {

using namespace std::chrono_literals;

// Four places, two from one address. A step names a holder by its address
// and a number ("B2": the second from B): "B2" takes a place that can be
// cut, "B2!" one that cannot, "+B2" is a phase done, "-B2" a place given
// back. What the last step's taking did: "libero", "tolto <holder>",
// "rifiutato per fonte", "rifiutato".
class BancoPosti {
  public:
    std::string esegui(const std::vector<std::string>& passi) {
        std::string esito;
        for (const auto& passo : passi) {
            if (passo[0] == '+') {
                posti_.at(passo.substr(1)).avanza();
                continue;
            }
            if (passo[0] == '-') {
                EXPECT_TRUE(posti_.at(passo.substr(1)).rendi()) << passo;
                posti_.erase(passo.substr(1));
                continue;
            }
            const bool tagliabile = passo.back() != '!';
            const std::string chi = tagliabile ? passo : passo.substr(0, passo.size() - 1);
            const std::string fonte = chi.substr(0, chi.find_first_of("0123456789"));
            tagliati_.clear();
            PostiPerFonte::Sfratto sfratta;
            if (tagliabile) sfratta = [this, chi] { tagliati_.push_back(chi); };
            auto preso = posti.prendi(fonte, std::move(sfratta));
            if (const auto* rifiuto = std::get_if<PostiPerFonte::Rifiuto>(&preso)) {
                esito = rifiuto->perFonte ? "rifiutato per fonte" : "rifiutato";
                continue;
            }
            posti_.emplace(chi, std::move(std::get<PostiPerFonte::Posto>(preso)));
            esito = tagliati_.empty() ? "libero" : "tolto " + tagliati_.at(0);
            EXPECT_LE(tagliati_.size(), 1u) << passo;
        }
        return esito;
    }

    PostiPerFonte posti{4, 2, "Prova", "posti", 1h};

  private:
    std::map<std::string, PostiPerFonte::Posto> posti_;
    std::vector<std::string> tagliati_;
};

TEST(PostiPerFonte, WhoseHolderANewcomerCuts) {
    struct Caso {
        const char* nome;
        std::vector<std::string> passi;
        std::string atteso;
    };
    const std::vector<Caso> casi = {
        {"a free place is taken, nobody is cut", {"A1", "B1", "C1"}, "libero"},
        {"an address at its share is refused with places free", {"A1", "A2", "A3"}, "rifiutato per fonte"},
        {"all taken: a newcomer from an address holding none cuts the oldest of the address holding most",
         {"A1", "B1", "B2", "C1", "D1"},
         "tolto B1"},
        {"within that address, the one least far goes first, however new",
         {"A1", "B1", "B2", "C1", "+B1", "D1"},
         "tolto B2"},
        {"addresses holding as many: the least far of them all, however new",
         {"B1", "B2", "C1", "C2", "+B1", "+B2", "+C1", "D1"},
         "tolto C2"},
        {"an address holding most goes first however far its holders came",
         {"A1", "B1", "B2", "C1", "+B1", "+B1", "+B2", "D1"},
         "tolto B2"},
        {"addresses holding one each: the least far of all, then the oldest",
         {"A1", "B1", "C1", "D1", "+A1", "+B1", "E1"},
         "tolto C1"},
        {"all taken: a newcomer from an address already holding one is refused",
         {"A1", "B1", "B2", "C1", "A2"},
         "rifiutato"},
        {"all taken: a newcomer at its address's share is refused as such",
         {"A1", "A2", "B1", "C1", "A3"},
         "rifiutato per fonte"},
        {"a place given back goes to anyone, nobody is cut", {"A1", "B1", "B2", "C1", "-B1", "C2"}, "libero"},
        {"a holder that cannot be cut keeps its place", {"A1", "B1!", "B2!", "C1", "D1"}, "tolto A1"},
        {"nobody to cut: the newcomer is refused", {"A1!", "B1!", "C1!", "D1!", "E1"}, "rifiutato"},
        {"the newcomer's own place can be cut by the next",
         {"A1", "B1", "C1", "D1", "E1", "+B1", "+C1", "+D1", "F1"},
         "tolto E1"},
    };
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.nome);
        BancoPosti prova;
        EXPECT_EQ(prova.esegui(caso.passi), caso.atteso);
        EXPECT_LE(prova.posti.conti().occupati, prova.posti.totale);
    }
}

TEST(PostiPerFonte, ACutHolderLearnsItOnGivingBackAndALeftPlaceIsNeverCut) {
    PostiPerFonte posti{1, 1, "Prova", "posti", 1h};
    int tagliA = 0, tagliB = 0;
    auto a = std::get<PostiPerFonte::Posto>(posti.prendi("A", [&] {
        ++tagliA;
        // Outside the lock: the cut may look at the places, the newcomer's already.
        EXPECT_EQ(posti.conti().occupati, 1u);
    }));
    auto b = std::get<PostiPerFonte::Posto>(posti.prendi("B", [&] { ++tagliB; }));
    EXPECT_EQ(tagliA, 1);
    a.avanza(); // no longer its place: nothing to count
    EXPECT_FALSE(a.rendi()) << "a newcomer took it";
    EXPECT_TRUE(b.rendi());
    EXPECT_FALSE(b.rendi()) << "given back once";
    auto c = std::get<PostiPerFonte::Posto>(posti.prendi("C", [] {}));
    EXPECT_EQ(tagliB, 0) << "a place given back is never cut";
    EXPECT_EQ(posti.conti().sfratti, 1u);
    EXPECT_EQ(posti.conti().occupati, 1u);
}

TEST(PostiPerFonte, APlaceOutlivesItsPlacesAndIsGivenBackThen) {
    std::optional<PostiPerFonte::Posto> posto;
    {
        PostiPerFonte posti{1, 1, "Prova", "posti"};
        posto.emplace(std::get<PostiPerFonte::Posto>(posti.prendi("A")));
    }
    posto->avanza();
    EXPECT_TRUE(posto->rendi());
}

std::size_t righeFolla(const CapturedLog& log) {
    std::size_t n = 0;
    for (const auto& riga : log.lines())
        n += riga.find("[Prova] ⚠️ troppi posti ") != std::string::npos;
    return n;
}

TEST(PostiPerFonte, TheCrowdIsToldOnceAnIntervalInAllWhateverEndsOrComes) {
    CapturedLog log;
    std::vector<PostiPerFonte::Posto> tenuti;
    PostiPerFonte posti{2, 1, "Prova", "posti", 1h};
    // Refusals per address and in all, cuts, and places given back between them.
    for (int giro = 0; giro < 20; ++giro) {
        const std::string fonte = "10.0.0." + std::to_string(giro);
        for (int volta = 0; volta < 3; ++volta)
            if (auto preso = posti.prendi(fonte, [] {}); std::holds_alternative<PostiPerFonte::Posto>(preso))
                tenuti.push_back(std::move(std::get<PostiPerFonte::Posto>(preso)));
        if (giro % 3 == 0) tenuti.clear();
    }
    EXPECT_GT(posti.conti().sfratti, 0u);
    EXPECT_GT(posti.conti().rifiutiFonte, 0u);
    EXPECT_EQ(righeFolla(log), 1u);

    // With a short interval the next line, once it has passed, tells how many were kept quiet.
    PostiPerFonte brevi{1, 1, "Prova", "posti", 1s};
    const auto inizio = std::chrono::steady_clock::now();
    auto primo = brevi.prendi("A", [] {});
    for (int i = 0; i < 3; ++i)
        brevi.prendi("A");
    ASSERT_LT(std::chrono::steady_clock::now() - inizio, 1s) << "too slow a machine for this interval";
    EXPECT_EQ(righeFolla(log), 2u);
    std::this_thread::sleep_until(inizio + 1100ms);
    brevi.prendi("A");
    ASSERT_EQ(righeFolla(log), 3u);
    EXPECT_NE(log.lines().back().find("(e 2 volte taciute dall'ultima riga)"), std::string::npos)
        << log.lines().back();
}

// Threads taking, advancing, giving back and cutting each other's places:
// the count stays within the places and is zero at the end.
TEST(PostiPerFonte, PlacesTakenAndCutFromManyThreadsAddUp) {
    PostiPerFonte posti{8, 2, "Prova", "posti", 1h};
    std::vector<std::thread> fili;
    for (int f = 0; f < 6; ++f)
        fili.emplace_back([&, f] {
            std::vector<PostiPerFonte::Posto> tenuti;
            for (int i = 0; i < 2000; ++i) {
                auto preso = posti.prendi("10.0." + std::to_string(f) + "." + std::to_string(i % 7), [] {});
                if (auto* posto = std::get_if<PostiPerFonte::Posto>(&preso)) {
                    posto->avanza();
                    tenuti.push_back(std::move(*posto));
                }
                EXPECT_LE(posti.conti().occupati, posti.totale);
                if (tenuti.size() > 3) {
                    tenuti.front().rendi();
                    tenuti.erase(tenuti.begin());
                }
            }
        });
    for (auto& filo : fili)
        filo.join();
    EXPECT_EQ(posti.conti().occupati, 0u);
    EXPECT_GT(posti.conti().sfratti, 0u);
}

} // namespace
} // namespace orvanto
