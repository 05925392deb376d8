// The edition's start-up: from a stick it runs a copy from the session folder
// and quits; the copy removes its folder; dead copies' folders go at the next
// start.

#include "edition/Tindro.hpp"

#include "support/CapturedLog.hpp"
#include "support/ChildProcess.hpp"
#include "support/TemporaryFolder.hpp"

#include <chrono>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace orvanto {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// A stick with the edition on it and a session folder, each in a folder of
// the test's, and the seams recording what the start-up does.
struct Banco {
    Banco() {
        cartella.write("chiavetta/Orvanto Tindro/bin/orvanto", "#!/bin/sh\nexit 0\n");
        fs::permissions(edizione() / "bin" / "orvanto", fs::perms(0755));
        cartella.write("chiavetta/Orvanto Tindro/share/orvanto/.receiver_only_edition", "");
        cartella.write("chiavetta/Orvanto Tindro/share/orvanto/l10n/it.json", "{}");
        fs::create_directories(sessione());
    }
    fs::path chiavetta() const { return cartella.path() / "chiavetta"; }
    fs::path edizione() const { return chiavetta() / "Orvanto Tindro"; }
    fs::path sessione() const { return cartella.path() / "sessione"; }

    Tindro::Ambiente ambiente(fs::path eseguibile, std::vector<std::string> argomenti = {}) {
        Tindro::Ambiente a;
        a.eseguibile = std::move(eseguibile);
        a.argomenti = std::move(argomenti);
        a.chiavette = [this] { return std::vector<fs::path>{"/media/altra", chiavetta()}; };
        a.cartellaDiSessione = sessione();
        a.rilancia = [this](const std::function<std::optional<std::vector<std::string>>(pid_t)>& prepara) {
            const auto argv = prepara(pidNuovo);
            if (argv) lanciati.push_back(*argv);
            return argv.has_value();
        };
        a.vivo = [this](pid_t pid) { return vivi.count(pid) > 0; };
        a.espelli = [this](const fs::path& punto) {
            espulse.push_back(punto);
            return rifiutoEspulsione;
        };
        return a;
    }

    TemporaryFolder cartella;
    pid_t pidNuovo = 4242421;
    std::set<pid_t> vivi{4242421};
    std::vector<std::vector<std::string>> lanciati;
    std::vector<fs::path> espulse;
    std::optional<std::string> rifiutoEspulsione;
};

std::optional<bool> avviato(Tindro& tindro) {
    std::optional<bool> esito;
    tindro.avvia([&](bool avanti) { esito = avanti; });
    return esito;
}

TEST(Tindro, FromAStickItRunsACopyFromTheSessionFolderAndQuits) {
    Banco banco;
    Tindro tindro(banco.ambiente(banco.edizione() / "bin" / "orvanto", {"-platform", "xcb"}));

    EXPECT_EQ(avviato(tindro), false);
    const auto copia = banco.sessione() / "tindro-4242421";
    ASSERT_EQ(banco.lanciati.size(), 1u);
    EXPECT_THAT(banco.lanciati[0],
                ElementsAre((copia / "bin" / "orvanto").string(),
                            "--tindro-chiavetta=" + banco.chiavetta().string(), "-platform", "xcb"));
    EXPECT_EQ(readFile(copia / "bin" / "orvanto"), readFile(banco.edizione() / "bin" / "orvanto"));
    EXPECT_EQ(::access((copia / "bin" / "orvanto").c_str(), X_OK), 0);
    EXPECT_TRUE(fs::exists(copia / "share" / "orvanto" / ".receiver_only_edition"));
    // The session folder stays this user's alone.
    EXPECT_EQ(fs::status(banco.sessione()).permissions() & fs::perms::all, fs::perms::owner_all);
    // Not the runtime copy: nothing of its own to remove, no stick to eject.
    tindro.espelliChiavetta();
    EXPECT_TRUE(banco.espulse.empty());
}

TEST(Tindro, AnywhereElseItGoesOn) {
    Banco banco;
    banco.cartella.write("installata/bin/orvanto", "x");
    for (const fs::path& eseguibile : {banco.cartella.path() / "installata" / "bin" / "orvanto",
                                       // A name that starts like the stick's is not inside it.
                                       fs::path(banco.chiavetta().string() + "-2") / "bin" / "orvanto"}) {
        Tindro tindro(banco.ambiente(eseguibile));
        EXPECT_EQ(avviato(tindro), true) << eseguibile;
    }
    EXPECT_TRUE(banco.lanciati.empty());
    EXPECT_TRUE(fs::is_empty(banco.sessione()));
}

TEST(Tindro, ACopyThatCannotBeMadeRunsFromTheStickAndLeavesNothing) {
    Banco banco;
    fs::create_symlink("/etc", banco.edizione() / "share" / "fuori");
    CapturedLog log;
    Tindro tindro(banco.ambiente(banco.edizione() / "bin" / "orvanto"));

    EXPECT_EQ(avviato(tindro), true);
    EXPECT_TRUE(banco.lanciati.empty());
    EXPECT_TRUE(fs::is_empty(banco.sessione()));
    EXPECT_THAT(log.lines(), testing::Contains(HasSubstr("copia fuori dalla chiavetta non riuscita")));
}

TEST(Tindro, AtStartADeadCopysFolderGoesAndALiveOnesStays) {
    Banco banco;
    for (const char* nome : {"tindro-4242421", "tindro-4242422", "tindro-12x", "tindro-", "orvanto.lock"})
        banco.cartella.write(fs::path("sessione") / nome / "bin" / "orvanto", "x");
    const auto proprio = "tindro-" + std::to_string(::getpid());
    banco.cartella.write(fs::path("sessione") / proprio / "bin" / "orvanto", "x");
    banco.cartella.write("installata/bin/orvanto", "x");
    Tindro tindro(banco.ambiente(banco.cartella.path() / "installata" / "bin" / "orvanto"));

    EXPECT_EQ(avviato(tindro), true);
    std::set<std::string> restano;
    for (const auto& voce : fs::directory_iterator(banco.sessione()))
        restano.insert(voce.path().filename());
    EXPECT_EQ(restano,
              (std::set<std::string>{"tindro-4242421", "tindro-12x", "tindro-", "orvanto.lock", proprio}));
}

TEST(Tindro, TheRuntimeCopyEjectsItsStickAndRemovesItsFolderAsItEnds) {
    Banco banco;
    const auto copia = banco.sessione() / ("tindro-" + std::to_string(::getpid()));
    banco.cartella.write(fs::relative(copia, banco.cartella.path()) / "bin" / "orvanto", "x");
    {
        Tindro tindro(banco.ambiente(copia / "bin" / "orvanto", {"--tindro-chiavetta=/media/u/TINDRO"}));
        EXPECT_EQ(avviato(tindro), true);
        EXPECT_EQ(tindro.chiavetta(), fs::path("/media/u/TINDRO"));
        EXPECT_TRUE(banco.lanciati.empty());

        CapturedLog log;
        banco.rifiutoEspulsione = "Error unmounting /dev/sdb1: target is busy";
        tindro.espelliChiavetta();
        EXPECT_THAT(banco.espulse, ElementsAre("/media/u/TINDRO"));
        EXPECT_THAT(log.lines(),
                    testing::Contains(HasSubstr(
                        "Non riesco a espellere la chiavetta: Error unmounting /dev/sdb1: target is busy")));
        EXPECT_TRUE(fs::exists(copia));
    }
    EXPECT_FALSE(fs::exists(copia));
}

TEST(Tindro, AMarkerOnAnotherFolderNeverRemovesIt) {
    Banco banco;
    banco.cartella.write("altrove/bin/orvanto", "x");
    {
        Tindro tindro(banco.ambiente(banco.cartella.path() / "altrove" / "bin" / "orvanto",
                                     {"--tindro-chiavetta=/media/u/TINDRO"}));
        EXPECT_EQ(avviato(tindro), true);
        tindro.rimuoviCopia();
    }
    EXPECT_TRUE(fs::exists(banco.cartella.path() / "altrove" / "bin" / "orvanto"));
}

// The real start: fork, the copy made for the child's own id, then exec of
// the copy with its command line; the copy here records what it was given.
TEST(Tindro, TheRealRelaunchRunsTheCopyMadeForTheNewProcess) {
    Banco banco;
    const auto registro = banco.cartella.path() / "argv";
    banco.cartella.write("chiavetta/Orvanto Tindro/bin/orvanto",
                         "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" \"$$\" \"$(pwd)\" > '" + registro.string() +
                             ".tmp'\nmv '" + registro.string() + ".tmp' '" + registro.string() + "'\n");
    auto ambiente = banco.ambiente(banco.edizione() / "bin" / "orvanto", {"orvanto:schermo"});
    ambiente.rilancia = Tindro::ambienteVero().rilancia;
    Tindro tindro(std::move(ambiente));

    EXPECT_EQ(avviato(tindro), false);
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!fs::exists(registro) && std::chrono::steady_clock::now() < limite)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(fs::exists(registro));
    std::istringstream righe(readFile(registro));
    std::vector<std::string> detto;
    for (std::string riga; std::getline(righe, riga);)
        detto.push_back(riga);
    ASSERT_EQ(detto.size(), 5u);
    const std::string pid = detto[3];
    EXPECT_EQ(detto[0], (banco.sessione() / ("tindro-" + pid) / "bin" / "orvanto").string());
    EXPECT_EQ(detto[1], "--tindro-chiavetta=" + banco.chiavetta().string());
    EXPECT_EQ(detto[2], "orvanto:schermo");
    EXPECT_EQ(detto[4], "/");
    waitForChild(static_cast<pid_t>(std::stol(pid)));
}

} // namespace
} // namespace orvanto
