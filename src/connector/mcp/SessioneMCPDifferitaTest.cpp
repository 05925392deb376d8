#include "connector/mcp/SessioneMCP.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

using namespace orvanto;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

// Time that moves only when the test says; what fell due by then runs, in order.
class OrologioManuale {
public:
    void dopo(std::chrono::seconds attesa, std::function<void()> cosa) {
        inAttesa_.push_back({ora_ + attesa, std::move(cosa)});
    }

    void avanza(std::chrono::seconds di) {
        ora_ += di;
        for (std::size_t i = 0; i < inAttesa_.size();) {
            if (inAttesa_[i].quando > ora_) {
                ++i;
                continue;
            }
            auto cosa = std::move(inAttesa_[i].cosa);
            inAttesa_.erase(inAttesa_.begin() + static_cast<std::ptrdiff_t>(i));
            cosa();
        }
    }

private:
    struct Voce {
        std::chrono::seconds quando;
        std::function<void()> cosa;
    };
    std::chrono::seconds ora_{0};
    std::vector<Voce> inAttesa_;
};

// Answers its action 30 s after the call, as a user's confirmation would;
// "absent_later" then answers that the tool is none of its own. The
// completions it was given stay at hand.
class AttrezziConConferma : public Attrezzi {
public:
    explicit AttrezziConConferma(OrologioManuale& orologio) : orologio_(orologio) {}

    std::vector<Completamento> completamenti;

    std::optional<RispostaAttrezzo> rispondi(const std::string& nome, const json&) override {
        if (nome == "get_status") return RispostaAttrezzo{"Tutto a posto.", json::object(), false};
        return std::nullopt;
    }

    void chiama(const std::string& nome, const json& argomenti, const std::string& cliente,
                Completamento completamento) override {
        completamenti.push_back(completamento);
        if (nome == "extend_screen") {
            orologio_.dopo(30s, [completamento] {
                completamento(RispostaAttrezzo{"L'utente ha detto di no.", {{"result", "declined"}, {"summary", "?"}},
                                               true});
            });
        } else if (nome == "absent_later") {
            orologio_.dopo(30s, [completamento] { completamento(std::nullopt); });
        } else if (nome != "held") {
            Attrezzi::chiama(nome, argomenti, cliente, std::move(completamento));
        }
    }

private:
    OrologioManuale& orologio_;
};

std::string chiamata(int id, const std::string& nome) {
    return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":"tools/call","params":{"name":")" + nome +
           R"("}})";
}

std::string ping(int id) {
    return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":"ping"})";
}

// One connection's session and what reached its channel and the registry.
struct Banco {
    OrologioManuale orologio;
    std::shared_ptr<AttrezziConConferma> attrezzi = std::make_shared<AttrezziConConferma>(orologio);
    std::vector<std::string> eventi; // replies and calls, in the order they happened
    std::shared_ptr<SessioneMCP> sessione =
        SessioneMCP::crea(attrezzi, "1.0", [this](const std::string& cliente, const std::string& attrezzo, bool ok) {
            eventi.push_back("call " + cliente + " " + attrezzo + (ok ? " ok" : " failed"));
        });

    void ricevi(const std::string& riga) {
        sessione->ricevi(riga, [this](std::optional<std::string> risposta) {
            eventi.push_back(risposta ? *risposta : "(nothing)");
        });
    }
};

} // namespace

TEST(SessioneMCPDifferita, KeepsAnsweringWhileACallWaitsAndSendsItsReplyWithItsIdLater) {
    Banco banco;
    banco.ricevi(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"clientInfo":{"name":"Claude"}}})");
    banco.eventi.clear();

    banco.ricevi(chiamata(42, "extend_screen"));
    EXPECT_TRUE(banco.eventi.empty());
    banco.orologio.avanza(10s);
    banco.ricevi(ping(2));
    banco.orologio.avanza(19s);
    banco.ricevi(chiamata(3, "get_status"));
    ASSERT_EQ(banco.eventi.size(), 3u);
    EXPECT_EQ(json::parse(banco.eventi[0]), json::parse(R"({"jsonrpc":"2.0","id":2,"result":{}})"));
    EXPECT_EQ(banco.eventi[1], "call Claude get_status ok");
    EXPECT_EQ(json::parse(banco.eventi[2])["id"], 3);

    banco.orologio.avanza(1s);
    ASSERT_EQ(banco.eventi.size(), 5u);
    // The registry hears of the call before its reply leaves.
    EXPECT_EQ(banco.eventi[3], "call Claude extend_screen failed");
    const json tardiva = json::parse(banco.eventi[4]);
    EXPECT_EQ(tardiva["id"], 42);
    EXPECT_EQ(tardiva["result"]["isError"], true);
    EXPECT_EQ(tardiva["result"]["content"][0]["text"], "L'utente ha detto di no.");
    EXPECT_EQ(tardiva["result"]["structuredContent"]["summary"], tardiva["result"]["content"][0]["text"]);
    EXPECT_EQ(tardiva["result"]["structuredContent"]["result"], "declined");
}

TEST(SessioneMCPDifferita, ASessionReleasedBeforeTheAnswerWritesNothing) {
    Banco banco;
    banco.ricevi(chiamata(7, "extend_screen"));
    banco.sessione.reset();
    banco.orologio.avanza(30s);
    EXPECT_EQ(banco.eventi, std::vector<std::string>{"(nothing)"});
}

TEST(SessioneMCPDifferita, ACompletionCalledTwiceGivesOneReply) {
    Banco banco;
    banco.ricevi(chiamata(8, "held"));
    ASSERT_EQ(banco.attrezzi->completamenti.size(), 1u);
    const auto completamento = banco.attrezzi->completamenti[0];
    completamento(RispostaAttrezzo{"Uno.", json::object(), false});
    completamento(RispostaAttrezzo{"Due.", json::object(), false});
    ASSERT_EQ(banco.eventi.size(), 2u);
    EXPECT_EQ(banco.eventi[0], "call ? held ok");
    EXPECT_EQ(json::parse(banco.eventi[1])["result"]["content"][0]["text"], "Uno.");

    // At once, too: the second call inside the provider's own changes nothing.
    banco.eventi.clear();
    banco.ricevi(chiamata(9, "get_status"));
    banco.attrezzi->completamenti.back()(RispostaAttrezzo{"Ancora.", json::object(), true});
    EXPECT_EQ(banco.eventi.size(), 2u);
}

TEST(SessioneMCPDifferita, AProviderAnsweringLaterThatTheToolIsNotItsGivesUnknownTool) {
    Banco banco;
    banco.ricevi(chiamata(5, "absent_later"));
    banco.orologio.avanza(30s);
    ASSERT_EQ(banco.eventi.size(), 1u);
    EXPECT_EQ(json::parse(banco.eventi[0]),
              json::parse(R"({"jsonrpc":"2.0","id":5,"error":{"code":-32602,"message":"Unknown tool: absent_later"}})"));
}

TEST(SessioneMCPDifferita, AProviderGoneGivesUnknownToolAndNoCall) {
    Banco banco;
    banco.attrezzi.reset();
    banco.ricevi(chiamata(6, "get_status\\u0000"));
    EXPECT_EQ(banco.eventi, std::vector<std::string>{
                                R"({"error":{"code":-32602,"message":"Unknown tool: get_status"},"id":6,"jsonrpc":"2.0"})"});
}

TEST(SessioneMCPDifferita, TheSynchronousEntryDropsALateReply) {
    Banco banco;
    EXPECT_EQ(banco.sessione->rispondiSubito(chiamata(4, "extend_screen")), std::nullopt);
    EXPECT_EQ(banco.sessione->rispondiSubito(ping(5)), R"({"id":5,"jsonrpc":"2.0","result":{}})");
    banco.orologio.avanza(30s);
    EXPECT_EQ(banco.eventi, std::vector<std::string>{"call ? extend_screen failed"});
}
