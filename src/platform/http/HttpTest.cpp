#include "platform/http/Http.hpp"

#include "platform/dispatch/MainQueue.hpp"
#include "platform/http/TestHttpsServer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <tuple>
#include <optional>
#include <thread>

using namespace orvanto;
using namespace std::chrono_literals;
using Kind = Http::Error::Kind;

namespace {

class HttpTest : public ::testing::Test {
protected:
    TemporaryFolder folder;
    test::TestPki pki = test::TestPki::make(folder.path(), "trusted");
    test::TestHttpsServer server{pki};
    MainQueue main;

    // One GET (or, with `json`, a POST) through a fresh layer that trusts
    // `ca`, waited for on the main queue.
    Http::Result fetch(Http::Request request, const std::filesystem::path& ca,
                       std::optional<std::string> json = std::nullopt) {
        Http http(main, {ca});
        std::optional<Http::Result> result;
        bool onMain = false;
        auto done = [&](Http::Result r) {
            onMain = main.isCurrent();
            result = std::move(r);
        };
        if (json)
            http.post(std::move(request), std::move(*json), done);
        else
            http.get(std::move(request), done);
        EXPECT_TRUE(main.runUntil([&] { return result.has_value(); }, 20s));
        EXPECT_TRUE(onMain);
        return result.value_or(Http::Error{Kind::network, 0, "no answer"});
    }
};

TEST_F(HttpTest, FetchesABodyFromAServerItsAuthorityVouchesFor) {
    server.serve("/feed.json", R"({"version":"4.0.2"})");
    auto result = fetch({server.url("/feed.json")}, pki.caCertificate);
    ASSERT_TRUE(std::holds_alternative<Http::Response>(result)) << std::get<Http::Error>(result).detail;
    EXPECT_EQ(std::get<Http::Response>(result).status, 200);
    EXPECT_EQ(std::get<Http::Response>(result).body, R"({"version":"4.0.2"})");
}

TEST_F(HttpTest, FailuresAreToldApart) {
    TemporaryFolder other;
    auto stranger = test::TestPki::make(other.path(), "stranger");
    server.serve("/big", std::string(2000, 'x'));
    server.serve("/small", "ok");

    struct Case {
        const char* name;
        std::string url;
        std::filesystem::path ca;
        std::size_t maxBytes;
        std::optional<Kind> kind; // none: a body
        long status;
    };
    const Case cases[] = {
        {"another authority", server.url("/small"), stranger.caCertificate, 1 << 20, Kind::notAuthentic, 0},
        {"plain http", "http://127.0.0.1:1/small", pki.caCertificate, 1 << 20, Kind::invalidAddress, 0},
        {"not an address", "::not a url", pki.caCertificate, 1 << 20, Kind::invalidAddress, 0},
        {"missing page", server.url("/missing"), pki.caCertificate, 1 << 20, Kind::httpStatus, 404},
        {"above the cap", server.url("/big"), pki.caCertificate, 1000, Kind::tooLarge, 0},
        {"exactly the cap", server.url("/big"), pki.caCertificate, 2000, std::nullopt, 200},
    };
    for (const auto& c : cases) {
        auto result = fetch({c.url, c.maxBytes}, c.ca);
        if (!c.kind) {
            ASSERT_TRUE(std::holds_alternative<Http::Response>(result)) << c.name;
            EXPECT_EQ(std::get<Http::Response>(result).body.size(), c.maxBytes) << c.name;
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<Http::Error>(result)) << c.name;
        EXPECT_EQ(std::get<Http::Error>(result).kind, c.kind) << c.name << ": " << std::get<Http::Error>(result).detail;
        EXPECT_EQ(std::get<Http::Error>(result).status, c.status) << c.name;
    }
}

TEST_F(HttpTest, APostSendsItsJsonAndHandsBackEveryStatusWithItsBody) {
    server.serve("/api", R"({"esito":"ok"})");
    server.serve("/busy", "slow down", 429);
    // Above a kilobyte, where curl would otherwise wait for a "100 Continue".
    const std::string json = R"({"a":"è","b":")" + std::string(3000, 'x') + "\"}";
    auto result = fetch({server.url("/api")}, pki.caCertificate, json);
    ASSERT_TRUE(std::holds_alternative<Http::Response>(result)) << std::get<Http::Error>(result).detail;
    EXPECT_EQ(std::get<Http::Response>(result).body, R"({"esito":"ok"})");
    auto seen = server.seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].body, json);
    EXPECT_NE(std::find(seen[0].headers.begin(), seen[0].headers.end(), "Content-Type: application/json"),
              seen[0].headers.end());
    for (const auto& header : seen[0].headers) EXPECT_NE(header.rfind("Expect", 0), 0u) << header;

    for (auto [path, status, body] : {std::tuple{"/busy", 429L, "slow down"}, std::tuple{"/missing", 404L, ""}}) {
        result = fetch({server.url(path)}, pki.caCertificate, "{}");
        ASSERT_TRUE(std::holds_alternative<Http::Response>(result)) << path;
        EXPECT_EQ(std::get<Http::Response>(result).status, status) << path;
        EXPECT_EQ(std::get<Http::Response>(result).body, body) << path;
    }
    // The cap and the scheme hold for a POST as for a GET.
    server.serve("/big", std::string(2000, 'x'));
    result = fetch({server.url("/big"), 1000}, pki.caCertificate, "{}");
    ASSERT_TRUE(std::holds_alternative<Http::Error>(result));
    EXPECT_EQ(std::get<Http::Error>(result).kind, Kind::tooLarge);
    result = fetch({"http://127.0.0.1:1/api"}, pki.caCertificate, "{}");
    ASSERT_TRUE(std::holds_alternative<Http::Error>(result));
    EXPECT_EQ(std::get<Http::Error>(result).kind, Kind::invalidAddress);
}

TEST_F(HttpTest, AnAddressNoOneListensOnIsUnreachableNotAnotherFailure) {
    for (bool post : {false, true}) {
        auto result = fetch({test::addressWithoutListener("/api")}, pki.caCertificate,
                            post ? std::optional<std::string>("{}") : std::nullopt);
        ASSERT_TRUE(std::holds_alternative<Http::Error>(result));
        EXPECT_EQ(std::get<Http::Error>(result).kind, Kind::unreachable) << std::get<Http::Error>(result).detail;
    }
}

TEST_F(HttpTest, ASilentServerRunsIntoTheTimeLimit) {
    server.setSilent(true);
    auto result = fetch({server.url("/feed.json"), 1 << 20, 300ms}, pki.caCertificate);
    ASSERT_TRUE(std::holds_alternative<Http::Error>(result));
    EXPECT_EQ(std::get<Http::Error>(result).kind, Kind::timedOut);
}

TEST_F(HttpTest, DestroyingTheLayerAbortsTransfersWithoutTheirCompletions) {
    server.setSilent(true);
    bool called = false;
    auto started = std::chrono::steady_clock::now();
    {
        Http http(main, {pki.caCertificate});
        http.get({server.url("/feed.json")}, [&](Http::Result) { called = true; });
        while (server.connections() == 0 && std::chrono::steady_clock::now() - started < 5s)
            std::this_thread::sleep_for(5ms);
    }
    main.runUntil([] { return false; }, 100ms);
    EXPECT_FALSE(called);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
}

} // namespace
