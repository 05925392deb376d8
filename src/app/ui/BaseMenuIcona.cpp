#include "app/ui/BaseMenuIcona.hpp"

#include "app/AvvioAllAccesso.hpp"
#include "app/ui/ApriGuida.hpp"
#include "foundation/ui/Disponibilita.hpp"
#include "app/ui/Termina.hpp"
#include "diagnostics/DiagnosticsLogger.hpp"
#include "foundation/L10n.hpp"
#include "guide/ui/GDWindowController.hpp"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>

#include <utility>

namespace orvanto {
namespace {

QString qt(const std::string& testo) { return QString::fromStdString(testo); }

// Explains a change of the open-at-login state that did not take, and
// offers the place where the user can make it by hand. Not run modally:
// the tray menu's caller goes on.
void avvisaAlLogin(AvvioAllAccesso::Esito esito) {
    const bool consenso = esito == AvvioAllAccesso::Esito::daConsentire;
    const std::string percorso = AvvioAllAccesso::percorsoImpostazioni();
    auto* avviso = new QMessageBox();
    avviso->setAttribute(Qt::WA_DeleteOnClose);
    avviso->setIcon(QMessageBox::Warning);
    avviso->setTextFormat(Qt::PlainText);
    avviso->setWindowTitle(qt(L10n::text("common.app_name")));
    avviso->setText(consenso ? qt(L10n::text("avvio.login.consenso.titolo")) : qt(L10n::text("avvio.login.errore.titolo")));
    avviso->setInformativeText(QString::fromStdString(consenso ? L10n::format("avvio.login.consenso.testo", {percorso})
                                                               : L10n::format("avvio.login.errore.testo", {percorso})));
    QPushButton* apri = avviso->addButton(qt(L10n::text("avvio.login.apri.impostazioni")), QMessageBox::AcceptRole);
    avviso->addButton(qt(L10n::text("common.button.ok")), QMessageBox::RejectRole);
    avviso->setDefaultButton(apri);
    QObject::connect(avviso, &QMessageBox::buttonClicked, avviso, [apri](QAbstractButton* premuto) {
        if (premuto == apri) AvvioAllAccesso::apriImpostazioni();
    });
    avviso->show();
    avviso->raise();
    avviso->activateWindow();
}

} // namespace

BaseMenuIcona::BaseMenuIcona(std::function<void()> guidaAzione, std::function<void()> impostazioniAzione,
                             DiagnosticsLogger& logger)
    : guidaAzione_(std::move(guidaAzione)), impostazioniAzione_(std::move(impostazioniAzione)),
      alLogin_(new QAction(this)), logDiagnostico_(logger, this), feedback_(this) {
    alLogin_->setCheckable(true);
    connect(alLogin_, &QAction::triggered, this, [this] { alLoginClic(); });
}

BaseMenuIcona::BaseMenuIcona(std::function<void()> guidaAzione, std::function<void()> impostazioniAzione)
    : BaseMenuIcona(std::move(guidaAzione), std::move(impostazioniAzione), DiagnosticsLogger::condiviso()) {}

std::function<void()> BaseMenuIcona::guidaPredefinita() {
    return [] { apriGuida(); };
}

void BaseMenuIcona::menu(QMenu& menu) {
    menu.setToolTipsVisible(true);
    Disponibilita::segna(*menu.addAction(qt(L10n::text("mainmenu.tutorial")), this, [this] { guidaClic(); }),
                         GDWindowController::disponibile);
    menu.addAction(feedback_.voce());
    menu.addAction(qt(L10n::text("menubar.open_settings")), this, [this] { impostazioniClic(); });
    menu.addSeparator();
    alLogin_->setText(qt(L10n::text("avvio.login.voce")));
    menu.addAction(alLogin_);
    menu.addAction(logDiagnostico_.voce());
    menu.addAction(logDiagnostico_.cartella());
    menu.addSeparator();
    QAction* esci = menu.addAction(qt(L10n::text("common.button.quit")), this, [] { termina(); });
    esci->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    connect(&menu, &QMenu::aboutToShow, this, [this] { menuNeedsUpdate(); });
}

void BaseMenuIcona::vociTindro(QMenu& menu) {
    auto* feedback = new VoceFeedback(&menu);
    auto* log = new VoceLogDiagnostico(DiagnosticsLogger::condiviso(), &menu);
    menu.setToolTipsVisible(true);
    menu.addAction(feedback->voce());
    menu.addAction(log->voce());
    menu.addAction(log->cartella());
    connect(&menu, &QMenu::aboutToShow, log, [log] { log->aggiorna(); });
}

void BaseMenuIcona::menuNeedsUpdate() {
    alLogin_->setChecked(AvvioAllAccesso::attivo());
    logDiagnostico_.aggiorna();
}

void BaseMenuIcona::guidaClic() {
    if (guidaAzione_) guidaAzione_();
}

void BaseMenuIcona::impostazioniClic() {
    if (impostazioniAzione_) impostazioniAzione_();
}

void BaseMenuIcona::alLoginClic() {
    // A checkable action flips its mark before this runs: what the menu
    // showed is the opposite of the mark now.
    const bool voluto = alLogin_->isChecked();
    const AvvioAllAccesso::Esito esito = AvvioAllAccesso::imposta(voluto);
    alLogin_->setChecked(AvvioAllAccesso::attivo());
    if (esito != AvvioAllAccesso::Esito::fatto) avvisaAlLogin(esito);
}

} // namespace orvanto
