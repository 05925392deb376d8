// A screen connection asked while a file arrives, between two simulated
// machines: B's orvanto switches file transfer on by itself and always lets
// the file peer program on A's side send; that peer's file crawls over a
// slowed cable. A's orvanto asks for B as a screen: B asks its user first,
// and closing the transfer stops the file and lets the pairing go on.

#include "DueOrvantoConMotore.hpp"
#include "foundation/L10n.hpp"
#include "foundation/network/TipoCollegamento.hpp"
#include "support/SideHelpers.hpp"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iostream>
#include <string>

namespace orvanto {
namespace {

using namespace std::chrono_literals;

class FileEngineScreenTest : public DueOrvantoConMotore {
  protected:
    std::vector<std::string> peer(const std::string& start) const { return lines(peer_->log(), start); }
};

TEST_F(FileEngineScreenTest, AScreenAskedWhileAFileArrivesIsAskedFirstAndClosingTheTransferStopsTheFile) {
    auto& machines = due_->machines();
    const auto& latoA = machines.sender();
    // Each key made ahead in its user's data, by a run of the engine role that ends at once: the peer's,
    // and the one B's orvanto will read.
    const auto chiaveDi = [&](const TwoMachines::Side& side, const std::string& user) {
        auto run = machines.start(side, user, {PEER_FILE, "motore"});
        EXPECT_TRUE(run->exitWithin(30s)) << run->log();
        const auto dette = lines(run->log(), "chiave ");
        return dette.empty() ? std::string() : dette.front();
    };
    const std::string chiavePeer = chiaveDi(latoA, "peer");
    const std::string chiaveB = chiaveDi(machines.receiver(), "B");
    ASSERT_FALSE(chiavePeer.empty());
    ASSERT_FALSE(chiaveB.empty());
    const auto impostazioni = [&](const std::string& user, const std::string& json) {
        const auto cartella = machines.folder() / user / "config" / "orvanto";
        std::filesystem::create_directories(cartella);
        std::ofstream(cartella / "com%2Enorvel%2Eorvanto.json") << json;
    };
    // B lets the peer send always, and switches file transfer on by itself; the peer has sent to B before.
    impostazioni("B", R"({"trasferimento.automatico": true, "trasferimento.decisioni.chiavi": {")" +
                          chiavePeer + R"(": {"nome": ")" + latoA.computerName +
                          R"(", "quando": 0.0, "chiave": ")" + chiavePeer + R"(", "dispositivo": "mac"}}})");
    impostazioni("peer", R"({"trasferimento.destinatari": {")" + machines.receiver().computerName +
                             R"(": {"chiave": ")" + chiaveB + R"(", "nome": ")" +
                             machines.receiver().computerName + R"(", "quando": 0.0}}})");
    avviaMotore(latoA, "peer");
    due_->startOrvanto(b());
    due_->startOrvanto(a());
    ASSERT_TRUE(TwoMachines::waitUntil([&] { return !peer("stato connected ").empty(); }, 60s))
        << peer_->log();

    // About 2 MB/s from A's end: the file takes minutes, the pairing's few messages do not notice.
    ASSERT_EQ(runChild({"tc", "-n", latoA.netns, "qdisc", "add", "dev", TwoMachines::cable, "root", "tbf",
                        "rate", "16mbit", "burst", "64kb", "latency", "400ms"}),
              0);
    const auto grande = machines.folder() / "grande.bin";
    std::ofstream(grande).close();
    std::filesystem::resize_file(grande, 400 * 1024 * 1024);
    comandi_->di("accoda " + grande.string());
    const auto inViaggio = [&] {
        for (const auto& f : peer("avanzamento "))
            if (f != "-" && std::stod(f) > 0) return true;
        return false;
    };
    ASSERT_TRUE(TwoMachines::waitUntil(inViaggio, 60s)) << peer_->log();

    const std::string finestra = DueOrvanto::screenWindow();
    ASSERT_TRUE(due_->openScreenWindow(a()));
    ASSERT_TRUE(a().control(
        finestra,
        L10n::format("sc.finestra.voce", {machines.receiver().computerName,
                                          TipoCollegamento(TipoCollegamento::thunderbolt).nomeDaMostrare()}),
        AccessibleNode::comboBox, 30s))
        << a().reader().dump();
    ASSERT_TRUE(due_->extend());
    const auto fallito = [&] {
        for (const auto& r : peer("registro "))
            if (r.find("grande.bin\tfailed") != std::string::npos) return true;
        return false;
    };

    // B's user is asked first, the transfer named, and closes it.
    const auto avviso = L10n::format("sc.conn.corso.titolo", {latoA.computerName});
    ASSERT_TRUE(b().control(avviso, L10n::text("sc.conn.corso.trasferimento"), AccessibleNode::label, 30s))
        << b().reader().dump();
    ASSERT_FALSE(fallito()) << peer_->log();
    ASSERT_TRUE(b().press(avviso, L10n::text("sc.conn.corso.chiudi"), 10s)) << b().reader().dump();
    EXPECT_NE(orvantoB().log().find("c'è un collegamento in corso, chiedo"), std::string::npos);
    EXPECT_TRUE(TwoMachines::waitUntil(
        [&] {
            return orvantoB().log().find("collegamento in corso chiuso, si prosegue") != std::string::npos;
        },
        10s));
    EXPECT_TRUE(TwoMachines::waitUntil(fallito, 30s)) << peer_->log();
    // The pairing goes on: B shows its six digits.
    EXPECT_FALSE(b().digits(finestra, 30s).empty()) << b().reader().dump();
}

} // namespace
} // namespace orvanto
