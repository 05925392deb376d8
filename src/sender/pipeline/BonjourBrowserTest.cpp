#include "sender/pipeline/BonjourBrowser.hpp"

#include "diagnostics/RiepilogoSessione.hpp"
#include "platform/discovery/InProcessDirectory.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/dispatch/ManualClock.hpp"
#include "platform/interfaces/InterfaceFixture.hpp"
#include "support/CapturedLog.hpp"

#include <algorithm>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orvanto {
namespace {

using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::HasSubstr;
using K = NetworkInterfaceKind;
using Ricevitori = std::vector<BonjourBrowser::FoundReceiver>;

constexpr const char* tipo = "_orvanto._udp";
constexpr const char* codiceA = "6F9619FF-8B86-D011-B42D-00C04FC964FF";
constexpr const char* codiceB = "0E984725-C51C-4BF4-9960-E1C80E27ABA0";

TxtRecord txt(std::initializer_list<std::pair<std::string, std::string>> voci) {
    TxtRecord record;
    for (const auto& [chiave, valore] : voci)
        record.items.push_back({chiave, TxtRecord::Bytes(valore.begin(), valore.end())});
    return record;
}

// This machine: Ethernet on 10.0.0.0/24, Thunderbolt on a link-local
// address, Wi-Fi on 192.168.1.0/24, and a wire that is down on 172.16.0.0/24.
struct Macchina {
    InterfaceFixture fixture;
    InterfaceInfo info = [this] {
        fixture.link(InterfaceFixture::hardware("eth0", "e1000e"));
        fixture.link(InterfaceFixture::hardware("thunderbolt0", "thunderbolt-net"));
        fixture.link(InterfaceFixture::wireless("wlan0"));
        fixture.link(InterfaceFixture::hardware("eth1", "igb"));
        fixture.address("eth0", "10.0.0.2");
        fixture.address("thunderbolt0", "169.254.5.5");
        fixture.address("wlan0", "192.168.1.4");
        fixture.address("eth1", "172.16.0.1", 0);
        return fixture.info();
    }();
};

struct Esito {
    int trovato = 0;
    int nonTrovato = 0;
    Ricevitori candidati;
    std::optional<bool> hevc;
};

// A browser on a queue whose time moves by hand, over a directory in which
// every service resolves to `indirizzi`.
class Banco {
  public:
    explicit Banco(std::vector<std::string> indirizzi = {"10.0.0.7"},
                   NetworkPreferences preferenze = NetworkPreferences::allAllowed)
        : directory(queue, std::move(indirizzi)), preferenze(preferenze),
          browser(directory, queue, tipo, {macchina.info, [this] { return this->preferenze; }}) {}

    void pubblica(const std::string& nome, std::uint16_t porta, const TxtRecord& record = {}) {
        servizi.push_back(directory.publish(tipo, nome, porta, record, {}));
    }

    void avvia(double timeout = 8.0) {
        browser.start(
            timeout,
            [this](const Ricevitori& candidati, std::optional<bool> hevc) {
                ++esito.trovato;
                esito.candidati = candidati;
                esito.hevc = hevc;
            },
            [this] { ++esito.nonTrovato; });
    }

    // Runs what is queued, and what that queues in turn, without moving time.
    void gira() {
        for (int i = 0; i < 20; ++i)
            queue.drain();
    }

    void avanza(std::chrono::milliseconds quanto) {
        clock.advance(quanto);
        gira();
    }

    std::vector<std::string> messaggi() const {
        std::vector<std::string> testi;
        for (const auto& riga : log.lines())
            if (const auto at = riga.find("] [BonjourBrowser] "); at != std::string::npos)
                testi.push_back(riga.substr(at + 19));
        return testi;
    }

    CapturedLog log;
    ManualClock clock;
    MainQueue queue{clock};
    InProcessDirectory directory;
    Macchina macchina;
    NetworkPreferences preferenze;
    BonjourBrowser browser;
    std::vector<std::unique_ptr<ServiceDirectory::Publication>> servizi;
    Esito esito;
};

class BonjourBrowserTest : public ::testing::Test {
  protected:
    void SetUp() override {
        BonjourBrowser::impostaMacSchermoScelto(std::nullopt);
        RiepilogoSessione::condiviso().azzera();
    }
    void TearDown() override { BonjourBrowser::impostaMacSchermoScelto(std::nullopt); }
};

TEST_F(BonjourBrowserTest, AnnouncedAddressesBecomeOrderedPolicyFilteredCandidates) {
    const NetworkPreferences senzaWiFi{true, true, false};
    struct Case {
        const char* what;
        std::vector<std::string> indirizzi;
        TxtRecord record;
        NetworkPreferences preferenze;
        std::optional<Ricevitori> attesi; // none: not found, at once
    };
    const Case cases[] = {
        {"own networks decide the kind, wired kinds first",
         {"192.168.1.20", "10.0.0.7", "169.254.9.9"},
         {},
         NetworkPreferences::allAllowed,
         Ricevitori{{"169.254.9.9", K::thunderbolt, 4000},
                    {"10.0.0.7", K::ethernet, 4000},
                    {"192.168.1.20", K::wifi, 4000}}},
        {"a link-local address is Thunderbolt without an own link-local network, the rest Wi-Fi",
         {"169.254.77.1", "172.16.0.9", "10.0.1.7"},
         {},
         NetworkPreferences::allAllowed,
         Ricevitori{{"169.254.77.1", K::thunderbolt, 4000},
                    {"172.16.0.9", K::wifi, 4000},
                    {"10.0.1.7", K::wifi, 4000}}},
        {"public and IPv6 addresses never become candidates",
         {"8.8.8.8", "fe80::1", "127.0.0.1"},
         {},
         NetworkPreferences::allAllowed,
         std::nullopt},
        {"tb_ip re-kinds a Wi-Fi address, which then comes first",
         {"10.0.0.7", "192.168.1.20"},
         txt({{"tb_ip", "192.168.1.20"}}),
         NetworkPreferences::allAllowed,
         Ricevitori{{"192.168.1.20", K::thunderbolt, 4000}, {"10.0.0.7", K::ethernet, 4000}}},
        {"TXT addresses are added once, after a private-address check",
         {"10.0.0.7"},
         txt({{"tb_ip", "8.8.4.4"}, {"eth_ip", "10.0.0.7"}, {"wifi_ip", "172.20.1.1"}}),
         NetworkPreferences::allAllowed,
         Ricevitori{{"10.0.0.7", K::ethernet, 4000}, {"172.20.1.1", K::wifi, 4000}}},
        {"a TXT address that is not one is refused",
         {"10.0.0.7"},
         txt({{"eth_ip", "10.0.0.8.x"}}),
         NetworkPreferences::allAllowed,
         Ricevitori{{"10.0.0.7", K::ethernet, 4000}}},
        {"wifi_ip while Wi-Fi is not allowed removes the address Bonjour gave",
         {"10.0.0.7", "169.254.9.9"},
         txt({{"wifi_ip", "10.0.0.7"}}),
         senzaWiFi,
         Ricevitori{{"169.254.9.9", K::thunderbolt, 4000}}},
        {"Wi-Fi addresses are dropped when Wi-Fi is not allowed",
         {"192.168.1.20", "10.0.0.7"},
         {},
         senzaWiFi,
         Ricevitori{{"10.0.0.7", K::ethernet, 4000}}},
        {"lock=1 removes Wi-Fi",
         {"192.168.1.20", "10.0.0.7"},
         txt({{"lock", "1"}, {"wifi_ip", "192.168.1.21"}}),
         NetworkPreferences::allAllowed,
         Ricevitori{{"10.0.0.7", K::ethernet, 4000}}},
        {"lock=1 with nothing but Wi-Fi is not found at once",
         {"192.168.1.20"},
         txt({{"lock", "1"}}),
         NetworkPreferences::allAllowed,
         std::nullopt},
        {"lock other than 1 is no Lockdown",
         {"192.168.1.20"},
         txt({{"lock", "true"}}),
         NetworkPreferences::allAllowed,
         Ricevitori{{"192.168.1.20", K::wifi, 4000}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Banco banco(c.indirizzi, c.preferenze);
        banco.pubblica("Studio", 4000, c.record);
        banco.avvia();
        banco.gira();
        if (c.attesi) {
            EXPECT_EQ(banco.esito.trovato, 1);
            EXPECT_EQ(banco.esito.nonTrovato, 0);
            EXPECT_EQ(banco.esito.candidati, *c.attesi);
        } else {
            EXPECT_EQ(banco.esito.trovato, 0);
            EXPECT_EQ(banco.esito.nonTrovato, 1);
        }
        // Handled once: the time-out that follows changes nothing.
        banco.avanza(9s);
        EXPECT_EQ(banco.esito.trovato + banco.esito.nonTrovato, 1);
    }
}

TEST_F(BonjourBrowserTest, LogsSayWhyEachAddressWasTakenOrLeft) {
    Banco banco({"8.8.8.8", "192.168.1.20", "10.0.0.7", "10.0.0.8", "10.0.0.9"}, {true, true, false});
    banco.pubblica("Studio", 4000,
                   txt({{"tb_ip", "10.0.0.8"}, {"wifi_ip", "10.0.0.9"}, {"eth_ip", "10.0.0.7"}}));
    banco.avvia(60);
    banco.gira();
    const auto m = banco.messaggi();
    EXPECT_THAT(m, Contains("🔍 Browsing per '_orvanto._udp' (timeout 60s)…"));
    EXPECT_THAT(m, Contains("📡 Trovato: 'Studio' (_orvanto._udp) moreComing=false"));
    EXPECT_THAT(
        m, Contains(
               "⛔️ IP 8.8.8.8 rifiutato — non è un indirizzo di rete locale. Lo schermo si trasmette "
               "solo fra Mac sulla stessa rete."));
    EXPECT_THAT(m, Contains("⊘ IP 192.168.1.20 (wifi) ignorato — non permesso da preferenze utente"));
    EXPECT_THAT(m, Contains("📋 TXT record ricevuto: [\"eth_ip\", \"tb_ip\", \"wifi_ip\"]"));
    EXPECT_THAT(m,
                Contains("🔧 TXT tb_ip=10.0.0.8 corregge kind: ethernet → thunderbolt (TXT è autoritativo)"));
    EXPECT_THAT(m, Contains("⊘ TXT wifi_ip=10.0.0.9 (wifi) ignorato — non permesso da preferenze utente"));
    EXPECT_THAT(
        m, Contains("⊘ TXT wifi_ip=10.0.0.9 era già fra i candidati (dagli indirizzi di Bonjour): tolto"));
    EXPECT_THAT(
        m,
        Contains(
            "ℹ️ TXT eth_ip=10.0.0.7 (ethernet) già in candidates con stesso kind — skip duplicato"));
    EXPECT_THAT(m, Contains("✅ Resolved 'Studio' → 2 candidati [thunderbolt:10.0.0.8 → ethernet:10.0.0.7]"));
    EXPECT_EQ(m.back(), "🔍 Browser stopped");
}

TEST_F(BonjourBrowserTest, NothingUsableLogsThePolicyAndEndsAtOnce) {
    Banco banco({"192.168.1.20"}, {true, false, false});
    banco.pubblica("Studio", 4000);
    banco.avvia();
    banco.gira();
    EXPECT_EQ(banco.esito.nonTrovato, 1);
    const auto m = banco.messaggi();
    EXPECT_THAT(
        m,
        Contains(
            "⚠️ Resolve OK ma nessun IPv4 disponibile (tutti filtrati o nessuno valido) per 'Studio'"));
    EXPECT_THAT(m, Contains("   Preferenze utente: TB=true Eth=false WiFi=false"));
    EXPECT_THAT(m,
                Contains("   → trigger notFoundHandler immediato (skip 8s timeout, vai a smart fallback)"));
}

TEST_F(BonjourBrowserTest, DeclaredValuesAreCheckedAndPublished) {
    struct Case {
        const char* what;
        TxtRecord record;
        std::optional<std::pair<int, int>> schermo;
        std::optional<int> scala;
        std::optional<std::pair<double, double>> pannello;
        std::optional<int> grandezze;
        std::optional<std::string> codice;
        std::optional<std::uint16_t> porta;
        std::optional<bool> hevc;
    };
    const std::string nonUtf8 = "\xC3\x28";
    const Case cases[] = {
        {"everything declared",
         txt({{"disp", "2880x1800"},
              {"dpr", "2"},
              {"pan", "390x844"},
              {"gr", "3"},
              {"scr", codiceA},
              {"aud", "47001"},
              {"hevc", "1"}}),
         std::pair{2880, 1800}, 2, std::pair{390.0, 844.0}, 3, codiceA, 47001, true},
        {"the largest screen, signs and hevc other than 1",
         txt({{"disp", "+8192x8192"}, {"dpr", "+4"}, {"aud", "65535"}, {"hevc", "yes"}}),
         std::pair{8192, 8192}, 4, std::nullopt, std::nullopt, std::nullopt, 65535, false},
        {"screens out of range, scale out of range", txt({{"disp", "8193x100"}, {"dpr", "2"}}), std::nullopt,
         std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"dpr 5", txt({{"disp", "1920x1080"}, {"dpr", "5"}}), std::pair{1920, 1080}, std::nullopt,
         std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"dpr without disp", txt({{"dpr", "2"}}), std::nullopt, std::nullopt, std::nullopt, std::nullopt,
         std::nullopt, std::nullopt, std::nullopt},
        {"1 by 100", txt({{"disp", "1x100"}}), std::nullopt, std::nullopt, std::nullopt, std::nullopt,
         std::nullopt, std::nullopt, std::nullopt},
        {"width without height", txt({{"disp", "1920x"}}), std::nullopt, std::nullopt, std::nullopt,
         std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"three parts", txt({{"disp", "1920x1080x2"}}), std::nullopt, std::nullopt, std::nullopt,
         std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"a width beyond any integer", txt({{"disp", "99999999999999999999x100"}}), std::nullopt,
         std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"audio port 0", txt({{"aud", "0"}}), std::nullopt, std::nullopt, std::nullopt, std::nullopt,
         std::nullopt, std::nullopt, std::nullopt},
        {"audio port 70000", txt({{"aud", "70000"}}), std::nullopt, std::nullopt, std::nullopt, std::nullopt,
         std::nullopt, std::nullopt, std::nullopt},
        {"audio port -1", txt({{"aud", "-1"}}), std::nullopt, std::nullopt, std::nullopt, std::nullopt,
         std::nullopt, std::nullopt, std::nullopt},
        {"gr out of range and an invalid code", txt({{"pan", "390x844"}, {"gr", "4"}, {"scr", "not-a-code"}}),
         std::nullopt, std::nullopt, std::pair{390.0, 844.0}, std::nullopt, std::nullopt, std::nullopt,
         std::nullopt},
        {"values that are not UTF-8 are absent", txt({{"hevc", nonUtf8}, {"disp", "1920x1080" + nonUtf8}}),
         std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Banco banco;
        banco.pubblica("Studio", 4000, c.record);
        banco.avvia();
        banco.gira();
        ASSERT_EQ(banco.esito.trovato, 1);
        EXPECT_EQ(banco.esito.hevc, c.hevc);
        EXPECT_EQ(BonjourBrowser::schermoRicevitore(), c.schermo);
        EXPECT_EQ(BonjourBrowser::scalaRicevitore(), c.scala);
        EXPECT_EQ(BonjourBrowser::pannelloRicevitore(), c.pannello);
        EXPECT_EQ(BonjourBrowser::grandezzeRicevitore(), c.grandezze);
        EXPECT_EQ(BonjourBrowser::codiceRicevitore(), c.codice);
        EXPECT_EQ(BonjourBrowser::portaAudioRicevitore(), c.porta);
    }
}

TEST_F(BonjourBrowserTest, DeclarationsAreLoggedAndClearedByTheNextStart) {
    Banco banco;
    banco.pubblica("Studio", 4000,
                   txt({{"disp", "2880x1800"},
                        {"pan", "390.5x844"},
                        {"hevc", "0"},
                        {"scr", codiceA},
                        {"lock", "1"},
                        {"mac", "Mac14,3|14.5|4.0 (1)|Mac mini\n[x] forged|Apple M2"}}));
    banco.avvia();
    banco.gira();
    const auto m = banco.messaggi();
    EXPECT_THAT(m, Contains("🎥 Capacità Receiver: decodifica HEVC hardware = NO → useremo H.264"));
    EXPECT_THAT(
        m,
        Contains(
            "🖥  Schermo del Receiver: 2880×1800 pixel fisici — i preset più grandi verranno esclusi"));
    EXPECT_THAT(
        m, Contains("📱 Pannello dichiarato (pan): 390.5×844.0 pixel, grandezze offerte: non dette (due)"));
    EXPECT_THAT(m, Contains("🪪 Il Mac-monitor ha un codice schermo: lo schermo virtuale terrà la stessa identità"));
    EXPECT_THAT(m, Contains("🔒 Il Mac-monitor è in Modalità Lockdown: si collega solo via cavo"));
    const std::string altroMac = "Mac mini[x] forged · Apple M2 · Mac14,3 · macOS 14.5 · Orvanto 4.0 (1)";
    EXPECT_THAT(m, Contains("🖥  Mac-monitor: " + altroMac));
    EXPECT_EQ(RiepilogoSessione::condiviso().istantanea().altroMac, altroMac);
    ASSERT_TRUE(BonjourBrowser::schermoRicevitore());

    banco.servizi.clear();
    banco.avvia();
    EXPECT_EQ(BonjourBrowser::schermoRicevitore(), std::nullopt);
    EXPECT_EQ(BonjourBrowser::pannelloRicevitore(), std::nullopt);
    EXPECT_EQ(BonjourBrowser::codiceRicevitore(), std::nullopt);
}

TEST_F(BonjourBrowserTest, WithAChosenScreenOtherReceiversAreSkipped) {
    BonjourBrowser::impostaMacSchermoScelto(codiceA);
    Banco banco;
    banco.pubblica("Altro", 4001, txt({{"scr", codiceB}}));
    banco.pubblica("Senza codice", 4002);
    banco.avvia();
    banco.gira();
    EXPECT_EQ(banco.esito.trovato + banco.esito.nonTrovato, 0);
    EXPECT_THAT(banco.messaggi(),
                Contains("⏭ 'Altro' non è il Mac-schermo scelto: lo salto e continuo a cercare"));
    EXPECT_THAT(banco.messaggi(),
                Contains("⏭ 'Senza codice' non è il Mac-schermo scelto: lo salto e continuo a cercare"));

    banco.avanza(2s);
    banco.pubblica("Scelto", 4003, txt({{"scr", codiceA}}));
    banco.gira();
    ASSERT_EQ(banco.esito.trovato, 1);
    EXPECT_EQ(banco.esito.candidati, (Ricevitori{{"10.0.0.7", K::ethernet, 4003}}));
    EXPECT_EQ(BonjourBrowser::codiceRicevitore(), codiceA);
}

// Whoever announces the chosen code without the session link's address
// lends the stream none of its declarations.
TEST_F(BonjourBrowserTest, InAPairedSessionOnlyTheChosenScreenAtTheLinksAddressIsTaken) {
    BonjourBrowser::impostaMacSchermoScelto(codiceA);
    Banco banco;
    banco.browser.soloConIndirizzo("10.0.0.9");
    banco.pubblica("Impostore", 4001, txt({{"scr", codiceA}, {"aud", "6001"}}));
    banco.avvia();
    banco.gira();
    EXPECT_EQ(banco.esito.trovato + banco.esito.nonTrovato, 0);
    EXPECT_THAT(banco.messaggi(),
                Contains("⏭ 'Impostore' non annuncia 10.0.0.9, l'indirizzo del collegamento della "
                         "sessione: lo salto e continuo a cercare"));
    EXPECT_EQ(BonjourBrowser::portaAudioRicevitore(), std::nullopt);

    banco.pubblica("Vero", 4003, txt({{"scr", codiceA}, {"eth_ip", "10.0.0.9"}, {"aud", "6003"}}));
    banco.gira();
    ASSERT_EQ(banco.esito.trovato, 1);
    EXPECT_THAT(banco.esito.candidati,
                Contains(BonjourBrowser::FoundReceiver{"10.0.0.9", K::ethernet, 4003}));
    EXPECT_EQ(BonjourBrowser::portaAudioRicevitore(), 6003);

    // Unpaired again: the first with the code, whatever its addresses.
    banco.browser.soloConIndirizzo(std::nullopt);
    banco.avvia();
    banco.gira();
    EXPECT_EQ(banco.esito.trovato, 2);
}

TEST_F(BonjourBrowserTest, OfTwoReceiversOnlyTheFirstToResolveIsReported) {
    Banco banco;
    banco.pubblica("Primo", 4001);
    banco.pubblica("Secondo", 4002);
    banco.avvia();
    banco.gira();
    EXPECT_EQ(banco.esito.trovato, 1);
    EXPECT_EQ(banco.esito.candidati.at(0).port, 4001);
}

TEST_F(BonjourBrowserTest, NoReceiverIsNotFoundAtTheTimeOut) {
    Banco banco;
    banco.avvia(8.9);
    banco.avanza(8s);
    EXPECT_EQ(banco.esito.nonTrovato, 0);
    banco.avanza(900ms);
    EXPECT_EQ(banco.esito.nonTrovato, 1);
    const auto m = banco.messaggi();
    const auto scaduto = std::find(m.begin(), m.end(), "⏰ Timeout Bonjour (8s) — nessun Receiver trovato.");
    ASSERT_NE(scaduto, m.end());
    EXPECT_EQ(*std::next(scaduto), "   Possibili cause:");
    EXPECT_EQ(m.back(), "🔍 Browser stopped");

    // A receiver that appears later is not looked at any more.
    banco.pubblica("Tardi", 4000);
    banco.gira();
    EXPECT_EQ(banco.esito.trovato, 0);
}

TEST_F(BonjourBrowserTest, EachTimeOutActsOnlyForItsOwnStart) {
    Banco banco;
    banco.pubblica("Studio", 4000);
    banco.avvia(8);
    banco.gira();
    ASSERT_EQ(banco.esito.trovato, 1);

    // The receiver leaves; a new search starts 5 s into the first one.
    banco.servizi.clear();
    banco.avanza(5s);
    banco.avvia(8);
    banco.avanza(4s); // the first start's time-out has passed
    EXPECT_EQ(banco.esito.nonTrovato, 0);
    banco.pubblica("Ritorno", 4005);
    banco.gira();
    EXPECT_EQ(banco.esito.trovato, 2);
    EXPECT_EQ(banco.esito.candidati.at(0).port, 4005);

    // Stop, then start again: only the last start's time-out ends a search.
    banco.servizi.clear();
    banco.avvia(8);
    banco.browser.stop();
    banco.avanza(1s);
    banco.avvia(8);
    banco.avanza(7s);
    EXPECT_EQ(banco.esito.nonTrovato, 0);
    banco.avanza(1s);
    EXPECT_EQ(banco.esito.nonTrovato, 1);
}

TEST_F(BonjourBrowserTest, AResolutionThatFailsIsRecordedAndTheSearchGoesOn) {
    Banco banco;
    banco.pubblica("Muto", 4000);
    banco.avvia();
    banco.servizi.clear(); // found, but gone before it answers
    banco.gira();
    EXPECT_FALSE(BonjourBrowser::annuncioSenzaRisposta());
    banco.avanza(3s);
    EXPECT_TRUE(BonjourBrowser::annuncioSenzaRisposta());
    EXPECT_EQ(banco.esito.trovato + banco.esito.nonTrovato, 0);
    const auto avvisi = RiepilogoSessione::condiviso().istantanea().avvisi;
    ASSERT_TRUE(avvisi.contains("KZ-3005"));
    EXPECT_EQ(avvisi.at("KZ-3005").quante, 1);
    EXPECT_THAT(banco.messaggi(),
                Contains(HasSubstr("❌ [KZ-3005] Annuncio trovato ma nessuna risposta all'indirizzo: ")));

    banco.pubblica("Vivo", 4001);
    banco.gira();
    EXPECT_EQ(banco.esito.trovato, 1);
    EXPECT_TRUE(BonjourBrowser::annuncioSenzaRisposta()) << "kept for the engine until the next start";
    banco.avvia();
    EXPECT_FALSE(BonjourBrowser::annuncioSenzaRisposta());
}

TEST_F(BonjourBrowserTest, ResolutionsEndWithTheirSearch) {
    for (const bool nuovaRicerca : {false, true}) {
        SCOPED_TRACE(nuovaRicerca ? "a new start" : "a stop");
        Banco banco;
        banco.pubblica("Muto", 4000);
        banco.avvia();
        banco.servizi.clear();
        banco.gira();
        banco.avanza(1s);
        if (nuovaRicerca)
            banco.avvia();
        else
            banco.browser.stop();
        banco.avanza(3s);
        EXPECT_FALSE(BonjourBrowser::annuncioSenzaRisposta());
        EXPECT_FALSE(RiepilogoSessione::condiviso().istantanea().avvisi.contains("KZ-3005"));
    }
}

// Counts the resolution handles that the browser holds.
class DirectoryContata final : public ServiceDirectory {
  public:
    explicit DirectoryContata(WorkQueue& queue) : interna_(queue, {"10.0.0.7"}) {}

    std::unique_ptr<Publication> publish(const std::string& type, const std::string& name, std::uint16_t port,
                                         const TxtRecord& txt, PublishEvents events) override {
        return interna_.publish(type, name, port, txt, std::move(events));
    }
    std::unique_ptr<Browse> browse(const std::string& type, BrowseEvents events) override {
        return interna_.browse(type, std::move(events));
    }
    std::unique_ptr<Resolution> resolve(const FoundService& service, std::chrono::milliseconds timeout,
                                        ResolveEvents events) override {
        struct Contata final : Resolution {
            std::unique_ptr<Resolution> interna;
            int& vive;
            Contata(std::unique_ptr<Resolution> r, int& v) : interna(std::move(r)), vive(v) { ++vive; }
            ~Contata() override { --vive; }
        };
        auto contata = std::make_unique<Contata>(interna_.resolve(service, timeout, std::move(events)), vive);
        massimo = std::max(massimo, vive);
        return contata;
    }

    int vive = 0;
    int massimo = 0;

  private:
    InProcessDirectory interna_;
};

class RisoluzioniTest : public BonjourBrowserTest {
  protected:
    void pubblica(int quanti, const TxtRecord& record = {}) {
        for (int i = 0; i < quanti; ++i)
            servizi.push_back(directory.publish(tipo, "Schermo " + std::to_string(i), 4000, record, {}));
    }
    void avvia() { browser.start(60.0, [this](const Ricevitori&, std::optional<bool>) { ++trovati; }, [] {}); }
    void gira() {
        for (int i = 0; i < 50; ++i) queue.drain();
    }
    std::size_t righeCon(std::string_view testo) const {
        const auto righe = log.lines();
        return static_cast<std::size_t>(
            std::count_if(righe.begin(), righe.end(), [&](const auto& r) { return r.find(testo) != std::string::npos; }));
    }

    CapturedLog log;
    ManualClock clock;
    MainQueue queue{clock};
    DirectoryContata directory{queue};
    Macchina macchina;
    BonjourBrowser browser{directory, queue, tipo, {macchina.info, [] { return NetworkPreferences::allAllowed; }}};
    std::vector<std::unique_ptr<ServiceDirectory::Publication>> servizi;
    int trovati = 0;
};

// Announcements that never answer hold at most the cap of resolutions and
// of waiting ones; the rest are dropped and counted. A failed resolution is
// let go at once and gives its place to one waiting.
TEST_F(RisoluzioniTest, AnnouncementsThatNeverAnswerHoldNoMoreThanTheCaps) {
    constexpr auto massime = BonjourBrowser::risoluzioniMassime;
    constexpr auto inAttesa = BonjourBrowser::annunciInAttesaMassimi;
    pubblica(int(massime + inAttesa + 20));
    avvia();
    servizi.clear(); // found, and gone before they answer
    gira();
    EXPECT_EQ(directory.vive, int(massime));
    EXPECT_EQ(righeCon("⚠️ troppi annunci in questa ricerca: 'Schermo "), 1u);
    EXPECT_EQ(righeCon("(scartati finora: 1)"), 1u);

    clock.advance(3s);
    gira();
    EXPECT_EQ(righeCon("Annuncio trovato ma nessuna risposta"), massime);
    EXPECT_EQ(directory.vive, int(massime)) << "the waiting ones took the places";
    EXPECT_EQ(directory.massimo, int(massime));

    browser.stop();
    EXPECT_EQ(directory.vive, 0);
    clock.advance(3s);
    gira();
    EXPECT_EQ(directory.vive, 0) << "nothing waiting starts after the stop";
}

// While a screen is chosen, every other receiver is resolved, skipped and let
// go, making room for the next: the chosen one is found among many.
TEST_F(RisoluzioniTest, SkippedReceiversAreLetGoAndTheChosenOneIsFound) {
    BonjourBrowser::impostaMacSchermoScelto(codiceA);
    pubblica(40, txt({{"scr", codiceB}}));
    servizi.push_back(directory.publish(tipo, "Scelto", 4000, txt({{"scr", codiceA}}), {}));
    avvia();
    gira();
    EXPECT_EQ(righeCon("non è il Mac-schermo scelto"), 40u);
    EXPECT_EQ(righeCon("troppi annunci"), 0u);
    EXPECT_EQ(trovati, 1);
    EXPECT_EQ(directory.vive, 0);
    EXPECT_LE(directory.massimo, int(BonjourBrowser::risoluzioniMassime));
}

TEST_F(BonjourBrowserTest, AHandlerMayStartTheNextSearch) {
    Banco banco;
    banco.pubblica("Studio", 4000);
    int trovati = 0;
    BonjourBrowser& browser = banco.browser;
    std::function<void(const Ricevitori&, std::optional<bool>)> ancora = [&](const Ricevitori&,
                                                                             std::optional<bool>) {
        if (++trovati == 1) browser.start(8, ancora, {});
    };
    browser.start(8, ancora, {});
    banco.gira();
    EXPECT_EQ(trovati, 2) << "the search started by the handler was not stopped under it";
}

TEST_F(BonjourBrowserTest, NetworkTextReachesTheLogWithoutControlCharacters) {
    Banco banco({"10.0.0.7"});
    banco.pubblica("Stu\x1b[2Jdio\r", 4000, txt({{"eth_ip", "10.0.0.1\n[x] ⛔️ forged"}}));
    banco.avvia();
    banco.gira();
    for (const auto& riga : banco.log.lines())
        EXPECT_EQ(riga.find_first_of("\x1b\r\n"), std::string::npos) << riga;
    EXPECT_THAT(banco.messaggi(), Contains("📡 Trovato: 'Stu[2Jdio' (_orvanto._udp) moreComing=false"));
    EXPECT_THAT(banco.messaggi(),
                Contains(HasSubstr("⛔️ TXT eth_ip=10.0.0.1[x] ⛔️ forged rifiutato")));
}

} // namespace
} // namespace orvanto
