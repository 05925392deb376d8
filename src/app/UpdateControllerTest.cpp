#include "app/UpdateController.hpp"

#include "diagnostics/RiepilogoSessione.hpp"
#include "platform/crypto/Crypto.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/dispatch/ManualClock.hpp"
#include "platform/http/TestHttpsServer.hpp"
#include "support/CapturedLog.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

using namespace orvanto;
using namespace std::chrono_literals;
using Result = UpdateController::CheckResult;

namespace {

std::string hex(const Crypto::PublicKey& key) {
    std::string out;
    char digits[3];
    for (auto byte : key) {
        std::snprintf(digits, sizeof digits, "%02x", byte);
        out += digits;
    }
    return out;
}

std::string feed(const std::string& version, const std::string& display) {
    return R"({"version":")" + version + R"(","displayVersion":")" + display +
           R"(","page":"https://orvanto.example/download"})";
}

std::int64_t warnings(ErrorCode code) {
    auto avvisi = RiepilogoSessione::condiviso().istantanea().avvisi;
    auto it = avvisi.find(code.code());
    return it == avvisi.end() ? 0 : it->second.quante;
}

struct RecordingDriver : Updater::Driver {
    std::vector<std::string> shown;
    void mostraAggiornamento(const Updater::Item& item) override { shown.push_back("found " + item.displayVersion); }
    void mostraAggiornato() override { shown.push_back("up to date"); }
    void mostraErrore(const Updater::Error& error) override { shown.push_back("error " + std::to_string(error.code)); }
};

class UpdateControllerTest : public ::testing::Test {
protected:
    TemporaryFolder folder;
    test::TestPki pki = test::TestPki::make(folder.path(), "updates");
    test::TestHttpsServer server{pki};
    ManualClock clock;
    MainQueue main{clock};
    Updater::Impostazioni settings{server.url("/feed.json"), ""};
    std::filesystem::path trusted = pki.caCertificate;
    std::shared_ptr<RecordingDriver> driver = std::make_shared<RecordingDriver>();
    std::unique_ptr<CapturedLog> log = std::make_unique<CapturedLog>();

    std::shared_ptr<UpdateController> started() {
        auto controller = UpdateController::make({&main, [this] { return settings; }, {trusted}});
        controller->start(driver);
        return controller;
    }

    // One quiet check, waited for in real time (the driven clock stays put).
    std::vector<Result> quietCheck(UpdateController& controller) {
        std::vector<Result> results;
        controller.checkSilently([&](const Result& r) { results.push_back(r); });
        main.runUntil([&] { return !results.empty(); }, 20s);
        return results;
    }

    void waitForConnection() {
        auto until = std::chrono::steady_clock::now() + 10s;
        while (server.connections() == 0 && std::chrono::steady_clock::now() < until) {
            main.drain();
            std::this_thread::sleep_for(5ms);
        }
        ASSERT_GT(server.connections(), 0);
    }
};

TEST_F(UpdateControllerTest, NoUpdateAnswersUpToDateOnceAndTheWatchdogStaysQuiet) {
    server.serve("/feed.json", feed("4.0.1", "4.0.1"));
    auto controller = started();
    auto before = warnings(ErrorCode::aggiornamentoNonScaricato) + warnings(ErrorCode::aggiornamentoNonAutentico);
    std::vector<Result> results;
    controller->checkSilently([&](const Result& r) {
        EXPECT_TRUE(main.isCurrent());
        results.push_back(r);
    });
    main.runUntil([&] { return !results.empty(); }, 20s);
    clock.advance(31s);
    main.drain();
    EXPECT_EQ(results, std::vector<Result>{Result::upToDate()});
    EXPECT_EQ(warnings(ErrorCode::aggiornamentoNonScaricato) + warnings(ErrorCode::aggiornamentoNonAutentico), before);
    EXPECT_TRUE(log->lines().empty());
}

TEST_F(UpdateControllerTest, ANewerVersionIsAvailableWithItsDisplayVersion) {
    server.serve("/feed.json", feed("4.0.10", "4.0.10 (autunno)"));
    auto controller = started();
    EXPECT_EQ(quietCheck(*controller), std::vector<Result>{Result::updateAvailable("4.0.10 (autunno)")});
    EXPECT_TRUE(driver->shown.empty()) << "a quiet check shows no dialog";
}

TEST_F(UpdateControllerTest, ASilentServerEndsInAnErrorAfterThirtySeconds) {
    server.setSilent(true);
    auto controller = started();
    std::vector<Result> results;
    controller->checkSilently([&](const Result& r) { results.push_back(r); });
    waitForConnection();
    clock.advance(29s);
    main.drain();
    EXPECT_TRUE(results.empty());
    clock.advance(1s);
    main.drain();
    EXPECT_EQ(results, std::vector<Result>{Result::error()});

    // What the updater says later belongs to no quiet check and is dropped.
    server.setSilent(false);
    server.serve("/feed.json", feed("5.0", "5.0"));
    controller->checkNow();
    main.runUntil([&] { return !driver->shown.empty(); }, 20s);
    EXPECT_EQ(driver->shown, std::vector<std::string>{"found 5.0"});
    EXPECT_EQ(results.size(), 1u);
}

TEST_F(UpdateControllerTest, FailuresThatAreNotAuthenticAreRecordedAsSuch) {
    TemporaryFolder other;
    auto stranger = test::TestPki::make(other.path(), "stranger");
    auto key = Crypto::SigningKey::generate();
    auto otherKey = Crypto::SigningKey::generate();
    const std::string body = feed("5.0", "5.0");
    auto signature = [&](const Crypto::SigningKey& signer, const std::string& text) {
        auto s = signer.sign(Crypto::ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
        return std::string(s.begin(), s.end());
    };

    struct Case {
        const char* name;
        std::filesystem::path ca;
        std::string publicKey;
        std::optional<std::string> sig; // none: no signature file
        Result result;
        ErrorCode recorded;
    };
    const Case cases[] = {
        {"certificate of another authority", stranger.caCertificate, "", {}, Result::error(),
         ErrorCode::aggiornamentoNonAutentico},
        {"signature by another key", pki.caCertificate, hex(key.publicKey()), signature(otherKey, body), Result::error(),
         ErrorCode::aggiornamentoNonAutentico},
        {"signature of other bytes", pki.caCertificate, hex(key.publicKey()), signature(key, body + " "),
         Result::error(), ErrorCode::aggiornamentoNonAutentico},
        {"no signature", pki.caCertificate, hex(key.publicKey()), {}, Result::error(),
         ErrorCode::aggiornamentoNonAutentico},
        {"a key that is not one", pki.caCertificate, "zz", signature(key, body), Result::error(),
         ErrorCode::aggiornamentoNonAutentico},
        {"good signature", pki.caCertificate, hex(key.publicKey()), signature(key, body), Result::updateAvailable("5.0"),
         ErrorCode::aggiornamentoNonAutentico},
    };
    int index = 0;
    for (const auto& c : cases) {
        // Each case at an address of its own, so that no signature of another case lingers.
        const std::string path = "/feed-" + std::to_string(index++) + ".json";
        server.serve(path, body);
        if (c.sig) server.serve(path + ".sig", *c.sig);
        settings.feed = server.url(path);
        trusted = c.ca;
        settings.chiavePubblica = c.publicKey;
        log.reset(); // one capture at a time: the old one must let go first
        log = std::make_unique<CapturedLog>();
        auto before = warnings(c.recorded);
        auto controller = started();
        EXPECT_EQ(quietCheck(*controller), std::vector<Result>{c.result}) << c.name;
        const bool failed = c.result == Result::error();
        EXPECT_EQ(warnings(c.recorded), before + (failed ? 1 : 0)) << c.name;
        if (failed) {
            auto lines = log->lines();
            ASSERT_EQ(lines.size(), 1u) << c.name;
            EXPECT_NE(lines[0].find("[UpdateController] ⚠️ [" + std::string(c.recorded.code()) +
                                       "] Controllo aggiornamenti non riuscito: OrvantoUpdater 3001"),
                      std::string::npos)
                << lines[0];
        }
    }
}

TEST_F(UpdateControllerTest, AnEmptyFeedSettingAnswersErrorAtOnceWithoutAConnection) {
    settings.feed = "";
    auto controller = started();
    std::vector<Result> results;
    controller->checkSilently([&](const Result& r) { results.push_back(r); });
    EXPECT_EQ(results, std::vector<Result>{Result::noSource()}) << "answered before returning";
    controller->checkNow();
    main.runUntil([] { return false; }, 200ms);
    EXPECT_EQ(server.connections(), 0);
    // Nor do the scheduled checks ask anything, or record anything.
    const auto before = warnings(ErrorCode::aggiornamentoNonScaricato);
    clock.advance(49h);
    main.runUntil([] { return false; }, 200ms);
    EXPECT_EQ(server.connections(), 0);
    EXPECT_EQ(warnings(ErrorCode::aggiornamentoNonScaricato), before);
}

TEST_F(UpdateControllerTest, TheFeedIsReadAsEachCheckStarts) {
    settings.feed = "";
    auto controller = started();
    EXPECT_EQ(quietCheck(*controller), std::vector<Result>{Result::noSource()});
    server.serve("/feed.json", feed("4.0.1", "4.0.1"));
    settings.feed = server.url("/feed.json");
    EXPECT_EQ(quietCheck(*controller), std::vector<Result>{Result::upToDate()});
    EXPECT_EQ(server.connections(), 1);
}

TEST_F(UpdateControllerTest, ScheduledChecksRunAfterStartThenDailyAndShowOnlyANewerVersion) {
    server.serve("/feed.json", feed("4.0.1", "4.0.1"));
    auto controller = started();
    clock.advance(59s);
    main.runUntil([] { return false; }, 100ms);
    EXPECT_EQ(server.connections(), 0);
    clock.advance(1s);
    main.runUntil([&] { return server.connections() == 1; }, 20s);
    main.runUntil([] { return false; }, 300ms);
    EXPECT_TRUE(driver->shown.empty()) << "up to date is not shown by a scheduled check";

    server.serve("/feed.json", feed("5.0", "5.0"));
    clock.advance(24h);
    main.runUntil([&] { return !driver->shown.empty(); }, 20s);
    EXPECT_EQ(driver->shown, std::vector<std::string>{"found 5.0"});
    EXPECT_EQ(server.connections(), 2);
}

TEST_F(UpdateControllerTest, StoppingLetsGoOfTheDialogsAndDropsAPendingCheck) {
    server.serve("/feed.json", feed("5.0", "5.0"));
    auto controller = started();
    std::weak_ptr<RecordingDriver> dialogs = driver;
    driver.reset();
    std::vector<Result> results;
    controller->checkSilently([&](const Result& r) { results.push_back(r); });
    controller->ferma();
    EXPECT_TRUE(dialogs.expired());
    clock.advance(40s);
    main.runUntil([] { return false; }, 300ms);
    EXPECT_TRUE(results.empty());
}

TEST_F(UpdateControllerTest, ACheckBeforeStartAnswersErrorAtOnceAndCheckNowDoesNothing) {
    auto controller = UpdateController::make({&main, [this] { return settings; }, {trusted}});
    std::vector<Result> results;
    controller->checkSilently([&](const Result& r) { results.push_back(r); });
    EXPECT_EQ(results, std::vector<Result>{Result::error()});
    controller->checkNow();
    main.runUntil([] { return false; }, 200ms);
    EXPECT_EQ(server.connections(), 0);
}

TEST_F(UpdateControllerTest, OfTwoQuietChecksOnlyTheSecondCompletesOnce) {
    server.serve("/feed.json", feed("5.0", "5.0"));
    auto controller = started();
    std::vector<std::string> calls;
    controller->checkSilently([&](const Result&) { calls.push_back("first"); });
    clock.advance(5s);
    controller->checkSilently([&](const Result&) { calls.push_back("second"); });
    main.runUntil([&] { return server.connections() >= 2 && !calls.empty(); }, 20s);
    main.runUntil([] { return false; }, 300ms);
    clock.advance(40s);
    main.drain();
    EXPECT_EQ(calls, std::vector<std::string>{"second"});
}

TEST_F(UpdateControllerTest, ACheckTheUserAskedForShowsItsOutcomeAndStillRecordsFailures) {
    auto controller = started();
    struct Case {
        const char* body; // null: no feed at the address
        std::string shown;
        std::int64_t newWarnings;
    };
    const Case cases[] = {
        {nullptr, "error 2002", 1},
        {R"({"version":"4.0.1","page":"https://orvanto.example/"})", "up to date", 0},
        {R"({"version":"6.1","displayVersion":"6.1\u0007 beta","page":"https://orvanto.example/"})", "found 6.1 beta", 0},
        {R"({"version":"6.1","page":"http://orvanto.example/"})", "error 2003", 1},
    };
    for (const auto& c : cases) {
        if (c.body) server.serve("/feed.json", c.body);
        driver->shown.clear();
        log.reset(); // one capture at a time: the old one must let go first
        log = std::make_unique<CapturedLog>();
        auto before = warnings(ErrorCode::aggiornamentoNonScaricato);
        controller->checkNow();
        main.runUntil([&] { return !driver->shown.empty(); }, 20s);
        EXPECT_EQ(driver->shown, std::vector<std::string>{c.shown});
        EXPECT_EQ(warnings(ErrorCode::aggiornamentoNonScaricato), before + c.newWarnings) << c.shown;
        EXPECT_EQ(log->lines().size(), static_cast<std::size_t>(c.newWarnings)) << c.shown;
    }
}

TEST(Updater, VersionsCompareByNumericParts) {
    struct Case {
        const char* a;
        const char* b;
        std::strong_ordering order;
    };
    const Case cases[] = {
        {"4.0.10", "4.0.9", std::strong_ordering::greater},
        {"4.0", "4.0.0", std::strong_ordering::equal},
        {"4.0.1", "4.0", std::strong_ordering::greater},
        {"4.01", "4.1", std::strong_ordering::equal},
        {"10.0", "9.99.99", std::strong_ordering::greater},
        {"4.0.1", "4.0.1", std::strong_ordering::equal},
        {"123456789012345678901234567890", "123456789012345678901234567889", std::strong_ordering::greater},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(Updater::confronta(c.a, c.b) == c.order) << c.a << " vs " << c.b;
        EXPECT_TRUE(Updater::confronta(c.b, c.a) == 0 <=> c.order) << c.b << " vs " << c.a;
    }
    for (const char* invalid : {"", "4..0", "4.0.", ".4", "4.0b", "v4", "4 .0"})
        EXPECT_FALSE(Updater::versioneValida(invalid)) << invalid;
}

TEST(Updater, FeedsThatAreNotUsableAreRefused) {
    for (const char* body : {"", "[]", "{", R"({"page":"https://a.example/"})", R"({"version":"5","page":"ftp://a/"})",
                             R"({"version":5,"page":"https://a.example/"})", R"({"version":"5.x","page":"https://a/"})"}) {
        auto read = Updater::leggiFeed(body);
        ASSERT_TRUE(std::holds_alternative<Updater::Codice>(read)) << body;
        EXPECT_EQ(std::get<Updater::Codice>(read), Updater::feedNonValido) << body;
    }
    auto read = Updater::leggiFeed(R"({"version":"5.0","page":"HTTPS://a.example/x"})");
    ASSERT_TRUE(std::holds_alternative<Updater::Item>(read));
    EXPECT_EQ(std::get<Updater::Item>(read).displayVersion, "5.0") << "the version stands in for a missing display";
}

} // namespace
