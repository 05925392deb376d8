#include "edition/ui/FinestraTindro.hpp"

#include "edition/Tindro.hpp"
#include "foundation/L10n.hpp"
#include "foundation/Lockdown.hpp"
#include "foundation/ui/MostraDavanti.hpp"
#include "platform/dispatch/GlobalQueue.hpp"
#include "screen/MotoreSchermo.hpp"
#include "screen/VistaRigaStato.hpp"
#include "screen/ui/SCRigaStato.hpp"

#include <QAction>
#include <QGuiApplication>
#include <QLabel>
#include <QMenuBar>
#include <QPointer>
#include <QScreen>
#include <QVBoxLayout>
#include <cstdint>

namespace orvanto {
namespace {

QString testoFinestra(const std::string& testo) {
    return QString::fromStdString(testo);
}

QPointer<FinestraTindro> istanza;

} // namespace

FinestraTindro::FinestraTindro(MotoreSchermo& motore, Tindro& tindro, std::function<void()> esci)
    : motore_(motore), tindro_(tindro),
      chiave_("finestra-tindro-" + std::to_string(reinterpret_cast<std::uintptr_t>(this))),
      stato_(new SCRigaStato) {
    setWindowTitle(testoFinestra(L10n::text("tn.finestra.titolo")));
    setAccessibleName(windowTitle());
    auto* contenuto = new QWidget;
    auto* colonna = new QVBoxLayout(contenuto);
    colonna->setContentsMargins(20, 16, 20, 20);
    auto* testo = new QLabel(testoFinestra(L10n::text("tn.finestra.testo")));
    testo->setTextFormat(Qt::PlainText);
    testo->setWordWrap(true);
    testo->setAccessibleName(testo->text());
    colonna->addWidget(testo);
    colonna->addWidget(stato_);
    colonna->addStretch();
    setCentralWidget(contenuto);
    resize(460, 200);

    QMenu* menu = menuBar()->addMenu(testoFinestra(L10n::text("tn.finestra.titolo")));
    menu->setAccessibleName(menu->title());
    espelli_ = menu->addAction(testoFinestra(L10n::text("tn.menu.espelli")));
    espelli_->setEnabled(tindro_.chiavetta().has_value());
    // Unmounting flushes what is left to write: not on the main queue.
    connect(espelli_, &QAction::triggered, this, [&tindro] {
        GlobalQueue::async("orvanto.tindro.espelli", [&tindro] { tindro.espelliChiavetta(); });
    });
    menu->addSeparator();
    esci_ = menu->addAction(testoFinestra(L10n::text("common.button.quit")));
    esci_->setShortcut(QKeySequence::Quit);
    connect(esci_, &QAction::triggered, this, [esci = std::move(esci)] {
        if (esci) esci();
    });

    QPointer<FinestraTindro> debole(this);
    motore_.suCambiamento[chiave_] = [debole] {
        if (debole) debole->aggiorna();
    };
    aggiorna();
}

FinestraTindro::~FinestraTindro() {
    motore_.suCambiamento.erase(chiave_);
}

void FinestraTindro::aggiorna() {
    stato_->applica(VistaRigaStato::di(VistaRigaStato::Foto::di(motore_, Lockdown::attivo(), std::nullopt)));
}

void FinestraTindro::costruisci(MotoreSchermo& motore, Tindro& tindro, std::function<void()> esci) {
    if (istanza) return;
    istanza = new FinestraTindro(motore, tindro, std::move(esci));
    // The edition has no tray icon: its window is all the user sees of it.
    mostra();
}

FinestraTindro* FinestraTindro::corrente() {
    return istanza;
}

void FinestraTindro::mostra() {
    FinestraTindro* finestra = istanza;
    if (!finestra) return;
    if (!finestra->isVisible()) {
        if (const QScreen* schermo = QGuiApplication::primaryScreen()) {
            QRect cornice = finestra->frameGeometry();
            cornice.moveCenter(schermo->availableGeometry().center());
            finestra->move(cornice.topLeft());
        }
    }
    mostraDavanti(*finestra);
    finestra->activateWindow();
}

} // namespace orvanto
