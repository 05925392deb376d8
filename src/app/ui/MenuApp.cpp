#include "app/ui/MenuApp.hpp"

#include "app/ui/AboutPanel.hpp"
#include "app/ui/ApriGuida.hpp"
#include "app/ui/NoteVersioneWindow.hpp"
#include "app/ui/Termina.hpp"
#include "edition/TindroExporter.hpp"
#include "foundation/AppVersion.hpp"
#include "foundation/L10n.hpp"
#include "platform/resources/Resources.hpp"

#include <QAction>
#include <QApplication>
#include <QLayout>
#include <QMainWindow>
#include <QMenuBar>
#include <QPointer>

#include <string>
#include <utility>
#include <vector>

namespace orvanto {
namespace {

QString qt(const std::string& testo) { return QString::fromStdString(testo); }

QAction* aggiungi(QMenu& menu, const QString& titolo, void (AzioniMenuApp::*azione)()) {
    AzioniMenuApp* azioni = &AzioniMenuApp::condiviso();
    return menu.addAction(titolo, azioni, [azioni, azione] { (azioni->*azione)(); });
}

struct Installazione {
    MenuPrincipale menu;
    bool fatta = false;
    std::vector<QPointer<QWidget>> finestre;
};

Installazione& installazione() {
    static Installazione stato;
    return stato;
}

QMenuBar* barraDi(QWidget& finestra) {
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
    }
    if (menu.disconnetti) finestra.addAction(menu.disconnetti);
}

// Runs a standard editing slot ("cut()", ...) of the focused widget.
bool puo(const char* slot) {
    QWidget* fuoco = QApplication::focusWidget();
    return fuoco && fuoco->metaObject()->indexOfSlot(slot) >= 0;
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
    principale.applicazione = std::make_unique<QMenu>(qt(L10n::text("common.app_name")));
    QMenu& menu = *principale.applicazione;
    aggiungi(menu, qt(L10n::text("mainmenu.about")), &AzioniMenuApp::informazioni);
    aggiungi(menu, QString::fromStdString(L10n::format("versionnotes.menu", {AppVersion::current})),
             &AzioniMenuApp::noteVersione);
    menu.addSeparator();
    aggiungi(menu, qt(L10n::text("mainmenu.tutorial")), &AzioniMenuApp::guida);
    menu.addSeparator();
    aggiungi(menu, qt(L10n::text("tn.menu.prepara")), &AzioniMenuApp::preparaChiavetta)
        ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    aggiungi(menu, qt(L10n::text("tn.menu.airdrop")), &AzioniMenuApp::airDrop);
    menu.addSeparator();
    if (conDisconnetti) {
        // A shortcut without an entry: the action lives in every window,
        // never in a menu.
        principale.disconnetti = new QAction(qt(L10n::text("senderstatusbar.menu.disconnect")), &menu);
        principale.disconnetti->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Period));
        QObject::connect(principale.disconnetti, &QAction::triggered, &AzioniMenuApp::condiviso(),
                         [] { AzioniMenuApp::condiviso().disconnetti(); });
    }
    std::string processo = Resources::executablePath().filename().string();
    menu.addAction(QString::fromStdString(L10n::format("mainmenu.quit_format", {processo})), [] { termina(); })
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
    std::erase_if(stato.finestre, [](const QPointer<QWidget>& finestra) { return finestra.isNull(); });
    for (const auto& finestra : stato.finestre) applica(*finestra, stato.menu);
}

void MenuApp::mostraIn(QWidget& finestra) {
    Installazione& stato = installazione();
    for (const auto& gia : stato.finestre)
        if (gia == &finestra) return;
    stato.finestre.emplace_back(&finestra);
    if (stato.fatta) applica(finestra, stato.menu);
}

std::unique_ptr<QMenu> MenuModifica::costruisci() {
    auto menu = std::make_unique<QMenu>(qt(L10n::text("mainmenu.edit")));
    struct Voce {
        std::string titolo; // empty for a separator
        const char* slot;
        const char* metodo;
        QKeySequence tasto;
    };
    const Voce voci[] = {
        {L10n::text("mainmenu.edit.cut"), "cut()", "cut", QKeySequence(Qt::CTRL | Qt::Key_X)},
        {L10n::text("mainmenu.edit.copy"), "copy()", "copy", QKeySequence(Qt::CTRL | Qt::Key_C)},
        {L10n::text("mainmenu.edit.paste"), "paste()", "paste", QKeySequence(Qt::CTRL | Qt::Key_V)},
        {{}, nullptr, nullptr, {}},
        {L10n::text("mainmenu.edit.select_all"), "selectAll()", "selectAll", QKeySequence(Qt::CTRL | Qt::Key_A)},
    };
    std::vector<std::pair<QAction*, const char*>> azioni;
    for (const Voce& voce : voci) {
        if (voce.titolo.empty()) {
            menu->addSeparator();
            continue;
        }
        QAction* azione = menu->addAction(qt(voce.titolo), [metodo = voce.metodo, slot = voce.slot] {
            if (puo(slot)) QMetaObject::invokeMethod(QApplication::focusWidget(), metodo);
        });
        azione->setShortcut(voce.tasto);
        azioni.emplace_back(azione, voce.slot);
    }
    QObject::connect(menu.get(), &QMenu::aboutToShow, menu.get(), [azioni] {
        for (const auto& [azione, slot] : azioni) azione->setEnabled(puo(slot));
    });
    return menu;
}

} // namespace orvanto
