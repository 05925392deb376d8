// The prepare-a-stick flow, driven through its dialogs, against a udisks2 of
// our own on a private system bus and a tmpfs "stick".

#include "edition/ui/PreparaChiavetta.hpp"

#include "edition/ui/PreparaChiavettaBanco.hpp"
#include "foundation/L10n.hpp"
#include "platform/dispatch/GlobalQueue.hpp"
#include "platform/session/TestBus.hpp"
#include "support/EventLoopWait.hpp"
#include "support/OffscreenApplication.hpp"
#include "support/TemporaryFolder.hpp"
#include "support/TestFileManager1.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace orvanto {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::ElementsAre;

QString qs(const std::string& testo) {
    return QString::fromStdString(testo);
}

// The one dialog the flow shows now, other than its busy note.
QDialog* aperto() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible() && !qobject_cast<QProgressDialog*>(d))
            return d;
    return nullptr;
}

// Waits for a dialog titled `titolo`; its text when it comes.
QDialog* atteso(const std::string& titolo) {
    QDialog* trovato = nullptr;
    runEventsUntil(
        [&] {
            trovato = aperto();
            return trovato && trovato->windowTitle() == qs(titolo);
        },
        20s);
    if (!trovato || trovato->windowTitle() != qs(titolo)) {
        ADD_FAILURE() << "no dialog \"" << titolo << "\"; open: "
                      << (trovato ? trovato->windowTitle().toStdString() : std::string("none"));
        return nullptr;
    }
    return trovato;
}

void premi(QDialog* dialogo, const std::string& testo) {
    ASSERT_NE(dialogo, nullptr);
    for (QAbstractButton* b : dialogo->findChildren<QAbstractButton*>())
        if (b->text() == qs(testo)) {
            b->click();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return;
        }
    ADD_FAILURE() << "no button \"" << testo << "\" in " << dialogo->windowTitle().toStdString();
}

std::string informativo(QDialog* dialogo) {
    auto* box = qobject_cast<QMessageBox*>(dialogo);
    return box ? box->informativeText().toStdString() : std::string();
}

bool finito(QPointer<PreparaChiavetta> flusso) {
    return runEventsUntil([&] { return flusso.isNull(); }, 20s);
}

// One stick of `byte`, its mount options as `tipo` and `superOpzioni` say.
struct Banco : PreparaChiavettaBanco {
    Banco(std::size_t byte, const std::string& tipo, const std::string& superOpzioni)
        : PreparaChiavettaBanco({{"TINDRO", byte, tipo, superOpzioni}}) {
        if (saltaPerche.empty()) offscreenApplication();
    }
    const fs::path& chiavetta() const { return punto(0); }
};

TEST(PreparaChiavetta, ChooseCopyEject) {
    Banco banco(4 << 20, "ext4", "rw");
    if (!banco.saltaPerche.empty()) GTEST_SKIP() << banco.saltaPerche;
    QPointer<PreparaChiavetta> flusso = PreparaChiavetta::avvia(banco.ambiente());

    QDialog* scelta = atteso(L10n::text("tn.scelta.titolo"));
    ASSERT_NE(scelta, nullptr);
    auto* elenco = scelta->findChild<QListWidget*>();
    ASSERT_NE(elenco, nullptr);
    ASSERT_EQ(elenco->count(), 1);
    EXPECT_TRUE(elenco->item(0)->text().startsWith("TINDRO")) << elenco->item(0)->text().toStdString();
    premi(scelta, L10n::text("tn.scelta.copia"));

    QDialog* offerta = atteso(L10n::format("tn.espelli.titolo", {"TINDRO"}));
    EXPECT_EQ(readFile(banco.chiavetta() / "Orvanto Tindro" / "bin" / "orvanto"),
              readFile(banco.edizione.radice() / "bin" / "orvanto"));
    premi(offerta, L10n::text("tn.espelli.pulsante"));

    premi(atteso(L10n::format("tn.espelli.fatto.titolo", {"TINDRO"})), "OK");
    EXPECT_THAT(banco.udisks().chiamate(), ElementsAre("Unmount /org/freedesktop/UDisks2/block_devices/sdb1",
                                                       "PowerOff /org/freedesktop/UDisks2/drives/sdb"));
    EXPECT_TRUE(finito(flusso));
    GlobalQueue::waitIdle(std::chrono::seconds(20));
}

TEST(PreparaChiavetta, AStickTooSmallIsToldAndNothingIsWritten) {
    Banco banco(64 << 10, "ext4", "rw");
    if (!banco.saltaPerche.empty()) GTEST_SKIP() << banco.saltaPerche;
    QPointer<PreparaChiavetta> flusso = PreparaChiavetta::avvia(banco.ambiente());

    premi(atteso(L10n::text("tn.scelta.titolo")), L10n::text("tn.scelta.copia"));
    premi(atteso(L10n::text("tn.spazio.titolo")), "OK");
    EXPECT_TRUE(finito(flusso));
    EXPECT_TRUE(fs::is_empty(banco.chiavetta()));
    EXPECT_TRUE(banco.udisks().chiamate().empty());
}

TEST(PreparaChiavetta, OnAStickThatKeepsNoExecuteBitTheCopyIsMadeAndTheNoteFollows) {
    Banco banco(4 << 20, "vfat", "rw,fmask=0022,dmask=0022,showexec,utf8");
    if (!banco.saltaPerche.empty()) GTEST_SKIP() << banco.saltaPerche;
    QPointer<PreparaChiavetta> flusso = PreparaChiavetta::avvia(banco.ambiente());

    premi(atteso(L10n::text("tn.scelta.titolo")), L10n::text("tn.scelta.copia"));
    QDialog* nota = atteso(L10n::text("tn.esecuzione.titolo"));
    EXPECT_THAT(informativo(nota), ::testing::HasSubstr("bin/orvanto"));
    EXPECT_TRUE(fs::exists(banco.chiavetta() / "Orvanto Tindro" / "bin" / "orvanto"));
    premi(nota, "OK");
    premi(atteso(L10n::format("tn.espelli.titolo", {"TINDRO"})), L10n::text("tn.espelli.dopo"));
    EXPECT_TRUE(finito(flusso));
    EXPECT_TRUE(banco.udisks().chiamate().empty());
}

TEST(PreparaChiavetta, ARefusedEjectIsToldWithTheServicesWords) {
    Banco banco(4 << 20, "ext4", "rw");
    if (!banco.saltaPerche.empty()) GTEST_SKIP() << banco.saltaPerche;
    banco.udisks().rifiutaSmontaggio("Error unmounting /dev/sdb1: target is busy");
    QPointer<PreparaChiavetta> flusso = PreparaChiavetta::avvia(banco.ambiente());

    premi(atteso(L10n::text("tn.scelta.titolo")), L10n::text("tn.scelta.copia"));
    premi(atteso(L10n::format("tn.espelli.titolo", {"TINDRO"})), L10n::text("tn.espelli.pulsante"));
    QDialog* errore = atteso(L10n::text("tn.espelli.errore.titolo"));
    EXPECT_EQ(informativo(errore), "Error unmounting /dev/sdb1: target is busy");
    premi(errore, "OK");
    EXPECT_TRUE(finito(flusso));
}

TEST(PreparaChiavetta, NoEditionOrNoStickIsToldAndEndsTheFlow) {
    offscreenApplication();
    PreparaChiavetta::Ambiente senzaEdizione;
    senzaEdizione.trovaPacchetto = [] { return std::optional<fs::path>(); };
    QPointer<PreparaChiavetta> flusso = PreparaChiavetta::avvia(senzaEdizione);
    premi(atteso(L10n::text("export.error.bundle_missing.title")), "OK");
    EXPECT_TRUE(finito(flusso));

    EdizioneDiProva edizione;
    PreparaChiavetta::Ambiente senzaChiavette;
    senzaChiavette.trovaPacchetto = [&] { return std::optional<fs::path>(edizione.radice()); };
    senzaChiavette.elencaChiavette = [] { return std::vector<TindroExporter::Chiavetta>{}; };
    flusso = PreparaChiavetta::avvia(senzaChiavette);
    premi(atteso(L10n::text("tn.nessuna.titolo")), "OK");
    EXPECT_TRUE(finito(flusso));
}

TEST(PreparaChiavetta, ACopyThatFailsIsToldWithItsError) {
    offscreenApplication();
    EdizioneDiProva edizione;
    PreparaChiavetta::Ambiente a;
    a.trovaPacchetto = [&] { return std::optional<fs::path>(edizione.radice()); };
    a.elencaChiavette = [] { return std::vector<TindroExporter::Chiavetta>{{"/media/u/T", "T", 1 << 30}}; };
    a.copiaSu = [](const fs::path&, const TindroExporter::Chiavetta&, std::stop_token) {
        return std::optional<TindroExporter::Errore>(
            erroreCopia(EIO, "/media/u/T/Orvanto Tindro/bin/orvanto"));
    };
    QPointer<PreparaChiavetta> flusso = PreparaChiavetta::avvia(a);
    premi(atteso(L10n::text("tn.scelta.titolo")), L10n::text("tn.scelta.copia"));
    QDialog* errore = atteso(L10n::text("tn.copia.errore.titolo"));
    EXPECT_THAT(informativo(errore), ::testing::HasSubstr(std::strerror(EIO)));
    premi(errore, "OK");
    EXPECT_TRUE(finito(flusso));
}

TEST(EsportaTindro, TheFileManagerShowsTheEditionFolderOrTheAlertSaysItIsMissing) {
    TestBus bus;
    if (!bus.running()) GTEST_SKIP() << bus.failure();
    bus.useAsSessionBus();
    TestFileManager1 fileManager;
    ASSERT_TRUE(fileManager.running());
    offscreenApplication();

    esportaTindro([] { return std::optional<fs::path>("/usr/share/orvanto/Orvanto Tindro"); });
    EXPECT_THAT(fileManager.mostrati(1, 20s), ElementsAre("file:///usr/share/orvanto/Orvanto%20Tindro"));
    GlobalQueue::waitIdle(std::chrono::seconds(20));

    esportaTindro([] { return std::optional<fs::path>(); });
    premi(atteso(L10n::text("export.error.bundle_missing.title")), "OK");
}

} // namespace
} // namespace orvanto
