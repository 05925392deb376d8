#include "app/screenshots/RipreseTindro.hpp"

#include "edition/Tindro.hpp"
#include "edition/ui/FinestraTindro.hpp"
#include "edition/ui/PreparaChiavetta.hpp"
#include "foundation/L10n.hpp"
#include "platform/defaults/Defaults.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "screen/TestMotoreSchermo.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QProgressDialog>
#include <QTemporaryDir>
#include <chrono>
#include <fstream>

namespace orvanto {
namespace {

namespace fs = std::filesystem;

Scena finestra(const std::function<void(TestMotoreSchermo&)>& prepara) {
    struct Portatore final : QWidget {
        MainQueue principale;
        TestMotoreSchermo motore{principale, Defaults::standard()};
        Tindro tindro{Tindro::Ambiente{.argomenti = {"--tindro-chiavetta=/media/anna/TINDRO"}}};
        std::unique_ptr<FinestraTindro> finestra;
    };
    auto portatore = std::make_unique<Portatore>();
    portatore->tindro.avvia({});
    portatore->motore.impostaStato(StatoSchermo::inAscolto());
    prepara(portatore->motore);
    portatore->finestra = std::make_unique<FinestraTindro>(portatore->motore, portatore->tindro, [] {});
    QWidget* soggetto = portatore->finestra.get();
    return Scena{std::move(portatore), soggetto};
}

// Holds a scene of the flow: its dialogs go with it.
struct DialoghiDelFlusso : QWidget {
    ~DialoghiDelFlusso() override {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<QDialog*>(w)) w->deleteLater();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

// The dialog of the flow open now, other than its busy note.
QDialog* aperto() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible() && !qobject_cast<QProgressDialog*>(d))
            return d;
    return nullptr;
}

// The dialog titled `titolo`, once the flow has opened it.
QDialog* attendi(const std::string& titolo) {
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < limite) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (QDialog* d = aperto(); d && d->windowTitle() == QString::fromStdString(titolo)) return d;
    }
    return nullptr;
}

// The flow driven on two sticks of its own through the buttons of
// `premuti`, up to the dialog titled `titolo`; the flow's dialogs go with
// the scene.
Scena flusso(std::vector<std::string> premuti, const std::string& titolo, std::int64_t spazio = 2'000'000'000,
             const std::string& montaggio = "ext4 /dev/sdb1 rw") {
    struct Portatore final : DialoghiDelFlusso {
        QTemporaryDir cartella;
    };
    auto portatore = std::make_unique<Portatore>();
    const fs::path radice = portatore->cartella.path().toStdString();
    const fs::path edizione = radice / "Orvanto Tindro";
    fs::create_directories(edizione / "bin");
    std::ofstream(edizione / "bin" / "orvanto") << std::string(1 << 20, 'o');
    std::ofstream(radice / "mountinfo")
        << "40 22 8:17 / /media/anna/TINDRO rw,nosuid,nodev - " << montaggio << "\n";

    PreparaChiavetta::Ambiente a;
    a.trovaPacchetto = [edizione] { return std::optional<fs::path>(edizione); };
    a.elencaChiavette = [spazio] {
        return std::vector<TindroExporter::Chiavetta>{{"/media/anna/TINDRO", "TINDRO", spazio},
                                                      {"/media/anna/Foto 2019", "Foto 2019", 310'000'000}};
    };
    a.copiaSu = [](const fs::path&, const TindroExporter::Chiavetta&, std::stop_token) {
        return std::optional<TindroExporter::Errore>();
    };
    a.espelli = [](const fs::path&) { return std::optional<std::string>(); };
    a.mountinfo = radice / "mountinfo";
    PreparaChiavetta::avvia(a);
    QDialog* dialogo = nullptr;
    for (const std::string& pulsante : premuti) {
        dialogo = aperto();
        if (!dialogo) return {};
        for (QAbstractButton* b : dialogo->findChildren<QAbstractButton*>())
            if (b->text() == QString::fromStdString(pulsante)) b->click();
    }
    dialogo = attendi(titolo);
    return Scena{std::move(portatore), dialogo};
}

} // namespace

std::vector<Ripresa> ripreseTindro() {
    return {
        {"tindro-window", [] { return finestra([](TestMotoreSchermo&) {}); }},
        {"tindro-window-session",
         [] {
             return finestra([](TestMotoreSchermo& m) {
                 m.impostaSessione("MacBook di Anna", false, std::nullopt);
                 m.impostaStato(StatoSchermo::inUso("MacBook di Anna", false));
             });
         }},
        {"tindro-choose-stick", [] { return flusso({}, L10n::text("tn.scelta.titolo")); }},
        {"tindro-stick-too-small",
         [] { return flusso({L10n::text("tn.scelta.copia")}, L10n::text("tn.spazio.titolo"), 400'000); }},
        {"tindro-no-exec-note",
         [] {
             return flusso({L10n::text("tn.scelta.copia")}, L10n::text("tn.esecuzione.titolo"), 2'000'000'000,
                           "vfat /dev/sdb1 rw,showexec,utf8");
         }},
        {"tindro-eject-offer",
         [] {
             return flusso({L10n::text("tn.scelta.copia")}, L10n::format("tn.espelli.titolo", {"TINDRO"}));
         }},
        {"tindro-bundle-missing",
         [] {
             PreparaChiavetta::Ambiente a;
             a.trovaPacchetto = [] { return std::optional<fs::path>(); };
             PreparaChiavetta::avvia(a);
             return Scena{std::make_unique<DialoghiDelFlusso>(),
                          attendi(L10n::text("export.error.bundle_missing.title"))};
         }},
    };
}

} // namespace orvanto
