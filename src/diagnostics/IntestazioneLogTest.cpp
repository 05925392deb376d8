#include "diagnostics/IntestazioneLog.hpp"

#include "diagnostics/MacchinaFixture.hpp"
#include "foundation/AppVersion.hpp"
#include "platform/interfaces/InterfaceFixture.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

namespace orvanto {
namespace {

using namespace std::chrono_literals;
using F = InterfaceFixture;

const std::chrono::system_clock::time_point inizio =
    std::chrono::sys_days(std::chrono::year(2026) / 12 / 20) + 18h + 30min + 5s;

TEST(IntestazioneLog, HeaderGolden) {
    Macchina pc;
    pc.dmi("sys_vendor", "LENOVO").dmi("product_name", "20XW00J2GE").dmi("product_version", "ThinkPad X1 Carbon Gen 9");
    pc.processore("11th Gen Intel(R) Core(TM) i7-1165G7 @ 2.80GHz").sistema("Debian GNU/Linux 12 (bookworm)");
    pc.kernel("6.1.0-18-amd64");
    InterfaceFixture rete;
    rete.link(F::hardware("enp3s0", "e1000e"));
    rete.link(F::wireless("wlp2s0"));
    rete.link(F::hardware("thunderbolt0", "thunderbolt-net"));
    rete.address("enp3s0", "192.168.1.5");
    rete.address("wlp2s0", std::nullopt, 0);
    rete.address("thunderbolt0", "169.254.7.9");

    auto dati = IntestazioneLog::leggi(pc.info(), rete.info());
    EXPECT_EQ(dati.pid, ::getpid());
    EXPECT_GT(dati.processori, 0);
    EXPECT_GT(dati.memoria, 0u);
    dati.processori = 8;
    dati.memoria = 16ull << 30;
    dati.pid = 4242;
    const std::string build(AppVersion::build().empty() ? "?" : AppVersion::build());
    EXPECT_EQ(IntestazioneLog::testo(dati, inizio),
              "╔══════════════════════════════════════════════════════════════════╗\n"
              "║           Orvanto — Diagnostic Log                              ║\n"
              "╚══════════════════════════════════════════════════════════════════╝\n"
              "\n"
              "Sessione iniziata:     2026-12-20T18:30:05Z\n"
              "Mac:                   ThinkPad X1 Carbon Gen 9 · 11th Gen Intel Core i7-1165G7 @ 2.80GHz\n"
              "Identificativo:        20XW00J2GE\n"
              "App version:           " + std::string(AppVersion::current) + " (build " + build + ")\n"
              "Sistema:               Debian GNU/Linux 12 (bookworm) · kernel 6.1.0-18-amd64\n"
              "Hardware architettura: " + std::string(InfoMac::architetturaBuild) + "\n"
              "CPU core (logical):    8\n"
              "RAM totale:            16384 MB\n"
              "Process ID:            4242\n"
              "\n"
              "--- Network interfaces ---\n"
              "  • enp3s0 ethernet [ACTIVE] IP=192.168.1.5\n"
              "  • wlp2s0 wifi [inactive] IP=—\n"
              "  • thunderbolt0 thunderbolt [ACTIVE] IP=169.254.7.9\n"
              "\n"
              "────────────────────────────────────────────────────────────────────\n"
              "Da qui in poi: log applicativo (stdout + stderr catturati)\n"
              "────────────────────────────────────────────────────────────────────\n"
              "\n");
}

TEST(IntestazioneLog, NothingKnownStillMakesAWholeHeader) {
    Macchina vuota;
    InterfaceFixture nessuna;
    const std::string testo = IntestazioneLog::testo(IntestazioneLog::leggi(vuota.info(), nessuna.info()), inizio);
    EXPECT_NE(testo.find("\nMac:                   ? · ?\nIdentificativo:        ?\n"), std::string::npos) << testo;
    EXPECT_NE(testo.find("\nSistema:               ? · kernel ?\n"), std::string::npos) << testo;
    EXPECT_NE(testo.find("--- Network interfaces ---\n(nessuna interfaccia rilevata)\n\n"), std::string::npos) << testo;
}

} // namespace
} // namespace orvanto
