#include "connector/Assistenti.hpp"

#include "connector/mcp/SessioneMCP.hpp"
#include "platform/defaults/Defaults.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/dispatch/ManualClock.hpp"
#include "platform/notifications/NotificationCenter.hpp"
#include "support/IsolatedSettings.hpp"
#include "support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <functional>

using namespace orvanto;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

struct Riga {
    Frase frase;
    bool ok;
    bool operator==(const Riga&) const = default;
};

class AssistentiTest : public testing::Test {
protected:
    // Switching off reaches the shared actions, which read the shared settings.
    AssistentiTest() { isolateSettings(); }

    fs::path percorso() const { return temp.path() / "orvanto" / "connettore.sock"; }

    TemporaryFolder temp;
    std::shared_ptr<Defaults> preferenze = Defaults::suite("prova", temp.path() / "impostazioni");
    MainQueue principale;
    ManualClock orologio;
    std::vector<Riga> righe;
    int notifiche = 0;
    NotificationCenter::Registration osservatore =
        NotificationCenter::defaultCenter().addObserver(std::string(Assistenti::cambiato), [this] { ++notifiche; });
    Assistenti assistenti{{*preferenze, principale, orologio,
                           [this](const Frase& frase, bool ok) { righe.push_back({frase, ok}); }, percorso()}};
};

TEST_F(AssistentiTest, AccendereESpegnereSiRegistraUnaVoltaEMuoveIlCanale) {
    assistenti.acceso(true);
    EXPECT_TRUE(assistenti.acceso());
    EXPECT_TRUE(assistenti.canaleAttivo());
    EXPECT_TRUE(fs::is_socket(percorso()));
    EXPECT_EQ(preferenze->string(Assistenti::chiavePercorsoApp), fs::read_symlink("/proc/self/exe").string());
    EXPECT_EQ(righe, (std::vector<Riga>{{Frase("connettore.registro.assistenti.accesi"), true}}));
    EXPECT_EQ(notifiche, 1);

    // The stored value again: nothing stored, logged, posted or moved.
    assistenti.acceso(true);
    EXPECT_EQ(righe.size(), 1u);
    EXPECT_EQ(notifiche, 1);

    assistenti.acceso(false);
    EXPECT_FALSE(assistenti.canaleAttivo());
    EXPECT_FALSE(fs::exists(fs::symlink_status(percorso())));
    EXPECT_EQ(righe.back(), (Riga{Frase("connettore.registro.assistenti.spenti"), true}));
    EXPECT_EQ(righe.size(), 2u);
    EXPECT_EQ(notifiche, 2);
}

TEST_F(AssistentiTest, UnAvvioFallitoLasciaIlGuastoFinoAlProssimoAvvioRiuscito) {
    auto altra = std::make_unique<CanaleLocale>(percorso(), false, [] { return nullptr; }, principale);
    altra->avvia();
    assistenti.acceso(true);
    const Frase fallito = Assistenti::fraseGuasto({CanaleLocale::AltraCopia{}});
    EXPECT_EQ(assistenti.guasto(), fallito.testo());
    EXPECT_FALSE(assistenti.canaleAttivo());
    EXPECT_EQ(righe.back(), (Riga{Frase("connettore.registro.assistenti.guasto", {fallito}), false}));
    EXPECT_EQ(notifiche, 1);
    EXPECT_TRUE(fs::is_socket(percorso())) << "the other copy's file stays";

    assistenti.acceso(false);
    EXPECT_EQ(assistenti.guasto(), fallito.testo()) << "stays after switching off";
    altra.reset();
    assistenti.acceso(true);
    EXPECT_EQ(assistenti.guasto(), std::nullopt);
    EXPECT_TRUE(assistenti.canaleAttivo());
}

TEST_F(AssistentiTest, OgniAvvioFallitoDaIlSuoGuastoInParoleUnaRigaELaNotifica) {
    struct Caso {
        const char* nome;
        std::function<void()> prepara;
        CanaleLocale::Guasto guasto;
    };
    const fs::path cartella = percorso().parent_path();
    const Caso casi[] = {
        {"a regular file",
         [&] {
             fs::create_directory(cartella);
             std::ofstream(percorso()) << "x";
         },
         {CanaleLocale::Occupato{percorso().string()}}},
        {"a symlinked folder",
         [&] {
             fs::create_directory(temp.path() / "vera");
             fs::create_directory_symlink(temp.path() / "vera", cartella);
         },
         {CanaleLocale::Cartella{cartella.string()}}},
    };
    for (const Caso& caso : casi) {
        SCOPED_TRACE(caso.nome);
        fs::remove_all(cartella);
        fs::create_directories(cartella.parent_path());
        caso.prepara();
        righe.clear();
        notifiche = 0;
        assistenti.acceso(true);
        const Frase fallito = Assistenti::fraseGuasto(caso.guasto);
        EXPECT_EQ(assistenti.guasto(), fallito.testo());
        EXPECT_FALSE(assistenti.canaleAttivo());
        EXPECT_EQ(righe, (std::vector<Riga>{{Frase("connettore.registro.assistenti.accesi"), true},
                                            {Frase("connettore.registro.assistenti.guasto", {fallito}), false}}));
        EXPECT_EQ(notifiche, 1);
        assistenti.acceso(false);
    }
}

TEST_F(AssistentiTest, AnonimiSiScriveESiAnnunciaSempreSenzaRegistro) {
    assistenti.anonimi(false);
    EXPECT_EQ(preferenze->object(Assistenti::chiaveAnonimi), DefaultsValue(false)) << "written even unchanged";
    assistenti.anonimi(true);
    EXPECT_TRUE(assistenti.anonimi());
    EXPECT_EQ(notifiche, 2);
    EXPECT_TRUE(righe.empty());
    assistenti.sincronizza();
    EXPECT_EQ(notifiche, 3) << "sincronizza always posts";
    EXPECT_FALSE(preferenze->object(Assistenti::chiavePercorsoApp)) << "only while the connector is on";
}

TEST_F(AssistentiTest, SpegnereAllaFineFermaIlCanaleMaLasciaLInterruttore) {
    assistenti.acceso(true);
    const auto prima = righe.size();
    const int notificatePrima = notifiche;
    assistenti.spegniCanale();
    EXPECT_FALSE(assistenti.canaleAttivo());
    EXPECT_FALSE(fs::exists(fs::symlink_status(percorso())));
    EXPECT_TRUE(assistenti.acceso());
    EXPECT_EQ(righe.size(), prima);
    EXPECT_EQ(notifiche, notificatePrima);
}

TEST_F(AssistentiTest, UnaLetturaRipetutaSiRegistraUnaVoltaAlMinuto) {
    const auto riga = [](const char* cliente, const char* attrezzo) {
        return Frase("connettore.registro.assistente", {Assistenti::nomeCliente(cliente), Assistenti::nomeAttrezzo(attrezzo)});
    };
    assistenti.registraChiamata("claude-ai", "read_log", true);
    orologio.advance(59s);
    assistenti.registraChiamata("claude-ai", "read_log", false);
    ASSERT_EQ(righe, (std::vector<Riga>{{riga("claude-ai", "read_log"), true}}));
    orologio.advance(1s);
    assistenti.registraChiamata("claude-ai", "read_log", false);
    EXPECT_EQ(righe.size(), 2u) << "60 s after the last line written";
    EXPECT_FALSE(righe.back().ok);
    assistenti.registraChiamata("claude-ai", "get_status", true);
    assistenti.registraChiamata("cursor", "get_status", true);
    EXPECT_EQ(righe.size(), 4u) << "another tool or client at once";
    for (const auto& azione : SessioneMCP::nomiAzioni()) assistenti.registraChiamata("claude-ai", azione, true);
    assistenti.registraChiamata("claude-ai", "become_monitor", true);
    EXPECT_EQ(righe.size(), 4u) << "actions are not logged here";
    assistenti.registraChiamata("?", "list_mirror_devices", true);
    EXPECT_EQ(righe.back().frase, Frase("connettore.registro.assistente",
                                        {Frase("connettore.cliente.sconosciuto"), Frase::letterale("list_mirror_devices")}));
    EXPECT_EQ(Assistenti::nomeAttrezzo("read_log"), Frase("connettore.attrezzo.read_log"));
}

TEST(Assistenti, RiconosceIClientiNotiETieneGliAltriComeSono) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> casi{
        {"claude-ai", "Claude"},
        {"my-claude-code-helper", "Claude Code"},
        {"local-agent-mode", "Claude Code"},
        {"Claude Code", "Claude"},
        {"codex-mcp-client", "ChatGPT"},
        {"OpenAI", "ChatGPT"},
        {"Cursor", "Cursor"},
        {"GitHub Copilot", "VS Code"},
        {"Visual Studio Code", "VS Code"},
        {"LM-Studio", "LM Studio"},
        {"lmstudio", "LM Studio"},
        {"Zed", "Zed"},
        {"?", std::nullopt},
        {"", ""},
    };
    for (const auto& [nome, atteso] : casi) EXPECT_EQ(Assistenti::riconosciCliente(nome), atteso) << nome;
    EXPECT_EQ(Assistenti::nomeCliente("?"), Frase("connettore.cliente.sconosciuto"));
    EXPECT_EQ(Assistenti::nomeCliente(""), Frase::letterale(""));
    EXPECT_EQ(Assistenti::nomeClienteTesto("Zed"), "Zed");
}

TEST(Assistenti, IGuastiInParole) {
    EXPECT_EQ(Assistenti::fraseGuasto({CanaleLocale::Socket{"bind()", ENAMETOOLONG}}),
              Frase("connettore.guasto.sistema", {std::string("bind() ") + std::strerror(ENAMETOOLONG)}));
    EXPECT_EQ(Assistenti::fraseGuasto({CanaleLocale::Occupato{"/x/connettore.sock"}}),
              Frase("connettore.guasto.occupato", {"/x/connettore.sock"}));
    EXPECT_EQ(Assistenti::fraseGuasto({CanaleLocale::Cartella{"/x"}}), Frase("connettore.guasto.cartella", {"/x"}));
}

} // namespace
