#include "app/ui/MenuApp.hpp"

#include "app/ui/AboutPanel.hpp"
#include "app/ui/ApriGuida.hpp"
#include "foundation/ui/Disponibilita.hpp"
#include "app/ui/NoteVersioneWindow.hpp"
#include "app/ui/Termina.hpp"
#include "edition/TindroExporter.hpp"
#include "foundation/AppVersion.hpp"
#include "foundation/L10n.hpp"
#include "guide/ui/GDWindowController.hpp"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QLayout>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orvanto {
namespace {

QString qtMenu(const std::string& testo) { return QString::fromStdString(testo); }

// A menu's title with its first letter as the key that opens it with Alt.
QString conTastoDiAccesso(const std::string& titolo) {
    return QLatin1Char('&') + qtMenu(titolo).replace(QLatin1Char('&'), QLatin1String("&&"));
}

QAction* aggiungi(QMenu& menu, const QString& titolo, void (AzioniMenuApp::*azione)()) {
    AzioniMenuApp* azioni = &AzioniMenuApp::condiviso();
    return menu.addAction(titolo, azioni, [azioni, azione] { (azioni->*azione)(); });
}

// Gives every window of the application the main menu when it is first
// shown, so that windows of other folders need not know about it.
class Osservatore : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            auto* finestra = static_cast<QWidget*>(watched);
            if (finestra->isWindow() && finestra->windowType() == Qt::Window &&
                MenuApp::finestraDellApplicazione(*finestra))
                MenuApp::mostraIn(*finestra);
        }
        return QObject::eventFilter(watched, event);
    }
};

struct Installazione {
    MenuPrincipale menu;
    bool fatta = false;
    std::vector<QPointer<QWidget>> finestre;
    std::unique_ptr<Osservatore> osservatore;
};

Installazione& installazione() {
    static Installazione stato;
    return stato;
}

bool senzaBordo(const QWidget& finestra) { return finestra.windowFlags().testFlag(Qt::FramelessWindowHint); }

QMenuBar* barraDi(QWidget& finestra) {
    if (senzaBordo(finestra)) return nullptr;
    if (auto* principale = qobject_cast<QMainWindow*>(&finestra)) return principale->menuBar();
    QLayout* layout = finestra.layout();
    if (!layout) return nullptr;
    if (auto* barra = qobject_cast<QMenuBar*>(layout->menuBar())) return barra;
    auto* barra = new QMenuBar(&finestra);
    layout->setMenuBar(barra);
    return barra;
}

void applica(QWidget& finestra, const MenuPrincipale& menu) {
    if (QMenuBar* barra = barraDi(finestra)) {
        barra->clear();
        barra->addMenu(menu.applicazione.get());
        barra->addMenu(menu.modifica.get());
    } else {
        // No bar to hold the menus: their shortcuts live in the window.
        finestra.addActions(menu.applicazione->actions());
        finestra.addActions(menu.modifica->actions());
    }
    if (menu.disconnetti) finestra.addAction(menu.disconnetti);
}

// What the focused widget can do with text now.
struct Capacita {
    bool selezione = false;
    bool modificabile = false;
    bool testo = false;
};

template <class Campo>
Capacita capacitaDi(const Campo& campo) {
    return {campo.textCursor().hasSelection(), !campo.isReadOnly(), !campo.document()->isEmpty()};
}

std::optional<Capacita> capacita(const QWidget* fuoco) {
    if (auto* riga = qobject_cast<const QLineEdit*>(fuoco))
        return Capacita{riga->hasSelectedText(), !riga->isReadOnly(), !riga->text().isEmpty()};
    if (auto* testo = qobject_cast<const QTextEdit*>(fuoco)) return capacitaDi(*testo);
    if (auto* testo = qobject_cast<const QPlainTextEdit*>(fuoco)) return capacitaDi(*testo);
    return std::nullopt;
}

bool testoNegliAppunti() {
    const QMimeData* dati = QApplication::clipboard()->mimeData();
    return dati && dati->hasText() && !dati->text().isEmpty();
}

enum class Modifica { taglia, copia, incolla, tuttoSelezionato };

bool puo(Modifica modifica) {
    auto c = capacita(QApplication::focusWidget());
    if (!c) return false;
    switch (modifica) {
    case Modifica::taglia: return c->selezione && c->modificabile;
    case Modifica::copia: return c->selezione;
    case Modifica::incolla: return c->modificabile && testoNegliAppunti();
    case Modifica::tuttoSelezionato: return c->testo;
    }
    return false;
}

} // namespace

AzioniMenuApp& AzioniMenuApp::condiviso() {
    static AzioniMenuApp azioni;
    return azioni;
}

void AzioniMenuApp::informazioni() { AboutPanel::mostra(); }

void AzioniMenuApp::noteVersione() { NoteVersioneWindow::mostra(); }

void AzioniMenuApp::guida() { apriGuida(); }

void AzioniMenuApp::preparaChiavetta() { TindroExporter::preparaChiavetta(); }

void AzioniMenuApp::airDrop() { TindroExporter::esportaInAirDrop(); }

void AzioniMenuApp::disconnetti() {
    if (suDisconnetti) suDisconnetti();
}

MenuPrincipale MenuApp::costruisci(std::function<void()> suDisconnetti) {
    const bool conDisconnetti = static_cast<bool>(suDisconnetti);
    AzioniMenuApp::condiviso().suDisconnetti = std::move(suDisconnetti);

    MenuPrincipale principale;
    principale.applicazione = std::make_unique<QMenu>(conTastoDiAccesso(L10n::text("common.app_name")));
    QMenu& menu = *principale.applicazione;
    menu.setToolTipsVisible(true);
    aggiungi(menu, qtMenu(L10n::text("mainmenu.about")), &AzioniMenuApp::informazioni);
    aggiungi(menu, QString::fromStdString(L10n::format("versionnotes.menu", {AppVersion::current})),
             &AzioniMenuApp::noteVersione);
    menu.addSeparator();
    Disponibilita::segna(*aggiungi(menu, qtMenu(L10n::text("mainmenu.tutorial")), &AzioniMenuApp::guida),
                         GDWindowController::disponibile);
    menu.addSeparator();
    QAction* chiavetta = aggiungi(menu, qtMenu(L10n::text("tn.menu.prepara")), &AzioniMenuApp::preparaChiavetta);
    chiavetta->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    Disponibilita::segna(*chiavetta, TindroExporter::disponibile);
    Disponibilita::segna(*aggiungi(menu, qtMenu(L10n::text("tn.menu.airdrop")), &AzioniMenuApp::airDrop),
                         TindroExporter::disponibile);
    menu.addSeparator();
    if (conDisconnetti) {
        // A shortcut without an entry: the action lives in every window,
        // never in a menu.
        principale.disconnetti = new QAction(qtMenu(L10n::text("senderstatusbar.menu.disconnect")), &menu);
        principale.disconnetti->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Period));
        QObject::connect(principale.disconnetti, &QAction::triggered, &AzioniMenuApp::condiviso(),
                         [] { AzioniMenuApp::condiviso().disconnetti(); });
    }
    // The name the user knows, as the menu's title has it: the binary's is lower case.
    menu.addAction(QString::fromStdString(L10n::format("mainmenu.quit_format", {L10n::text("common.app_name")})),
                   [] { termina(); })
        ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));

    principale.modifica = MenuModifica::costruisci();
    return principale;
}

void MenuApp::installa(std::function<void()> suDisconnetti) {
    Installazione& stato = installazione();
    // The old menus go only after the new ones are built; destroying them
    // takes their entries and the old shortcut out of every window.
    MenuPrincipale vecchio = std::exchange(stato.menu, costruisci(std::move(suDisconnetti)));
    stato.fatta = true;
    if (!stato.osservatore && qApp) {
        stato.osservatore = std::make_unique<Osservatore>();
        qApp->installEventFilter(stato.osservatore.get());
        // The menus are widgets: they go with the event loop, before the
        // application object, not with the process's statics after it.
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, stato.osservatore.get(), [] {
            Installazione& fine = installazione();
            fine.finestre.clear();
            fine.menu = {};
            fine.fatta = false;
            // It is the context of this very call: it goes once the call is over.
            qApp->removeEventFilter(fine.osservatore.get());
            fine.osservatore.release()->deleteLater();
        });
    }
    std::erase_if(stato.finestre, [](const QPointer<QWidget>& finestra) { return finestra.isNull(); });
    for (const auto& finestra : stato.finestre) applica(*finestra, stato.menu);
}

bool MenuApp::finestraDellApplicazione(const QWidget& finestra) {
    if (!finestra.isWindow()) return false;
    const Qt::WindowType tipo = finestra.windowType();
    // The tray's own widget bypasses the window manager, as no window of
    // ours does.
    return (tipo == Qt::Window || tipo == Qt::Dialog) &&
           !finestra.windowFlags().testFlag(Qt::BypassWindowManagerHint);
}

void MenuApp::mostraIn(QWidget& finestra) {
    Installazione& stato = installazione();
    for (const auto& gia : stato.finestre)
        if (gia == &finestra) return;
    stato.finestre.emplace_back(&finestra);
    if (stato.fatta) applica(finestra, stato.menu);
}

std::unique_ptr<QMenu> MenuModifica::costruisci() {
    auto menu = std::make_unique<QMenu>(conTastoDiAccesso(L10n::text("mainmenu.edit")));
    struct Voce {
        const char* chiave;
        Modifica modifica;
        const char* metodo;
        QKeySequence tasto;
    };
    const Voce voci[] = {
        {"mainmenu.edit.cut", Modifica::taglia, "cut", QKeySequence(Qt::CTRL | Qt::Key_X)},
        {"mainmenu.edit.copy", Modifica::copia, "copy", QKeySequence(Qt::CTRL | Qt::Key_C)},
        {"mainmenu.edit.paste", Modifica::incolla, "paste", QKeySequence(Qt::CTRL | Qt::Key_V)},
        {"mainmenu.edit.select_all", Modifica::tuttoSelezionato, "selectAll", QKeySequence(Qt::CTRL | Qt::Key_A)},
    };
    std::vector<std::pair<QAction*, Modifica>> azioni;
    for (const Voce& voce : voci) {
        if (voce.modifica == Modifica::tuttoSelezionato) menu->addSeparator();
        QAction* azione = menu->addAction(qtMenu(L10n::text(voce.chiave)), [metodo = voce.metodo, modifica = voce.modifica] {
            if (puo(modifica)) QMetaObject::invokeMethod(QApplication::focusWidget(), metodo);
        });
        azione->setShortcut(voce.tasto);
        azioni.emplace_back(azione, voce.modifica);
    }
    auto aggiorna = [azioni] {
        for (const auto& [azione, modifica] : azioni) azione->setEnabled(puo(modifica));
    };
    aggiorna();
    // Seen when the menu opens, and kept for the shortcuts as the focus and
    // the clipboard change.
    QObject::connect(menu.get(), &QMenu::aboutToShow, menu.get(), aggiorna);
    QObject::connect(qApp, &QApplication::focusChanged, menu.get(), aggiorna);
    QObject::connect(QApplication::clipboard(), &QClipboard::dataChanged, menu.get(), aggiorna);
    return menu;
}

} // namespace orvanto
