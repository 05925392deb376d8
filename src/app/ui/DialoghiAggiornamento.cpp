#include "app/ui/DialoghiAggiornamento.hpp"

#include "app/BuildInfo.hpp"
#include "app/ui/Collegamento.hpp"
#include "foundation/L10n.hpp"

#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

namespace orvanto {
namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

} // namespace

DialoghiAggiornamento::~DialoghiAggiornamento() {
    if (aperto_) aperto_->close();
}

QMessageBox* DialoghiAggiornamento::nuovo(const QString& titolo, const QString& testo) {
    if (aperto_) aperto_->close();
    auto* box = new QMessageBox();
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName(QStringLiteral("DialoghiAggiornamento"));
    // The message holds the feed's version: plain text only, so it stays in
    // the one label whose format is set (the informative label guesses).
    box->setWindowTitle(titolo);
    box->setTextFormat(Qt::PlainText);
    box->setText(testo);
    aperto_ = box;
    return box;
}

void DialoghiAggiornamento::mostraAggiornamento(const Updater::Item& item) {
    QMessageBox* box = nuovo(qs(L10n::text("update.dialog.available.title")),
                             qs(L10n::format("update.dialog.available.message",
                                             {item.displayVersion, std::string(BuildInfo::versione)})));
    box->setIcon(QMessageBox::Information);
    QPushButton* pagina = box->addButton(qs(L10n::text("update.dialog.available.open")), QMessageBox::AcceptRole);
    box->addButton(qs(L10n::text("update.dialog.later")), QMessageBox::RejectRole);
    box->setDefaultButton(pagina);
    const QUrl indirizzo(qs(item.pagina), QUrl::StrictMode);
    QObject::connect(pagina, &QPushButton::clicked, box, [indirizzo] { Collegamento::apri(indirizzo); });
    box->show();
}

void DialoghiAggiornamento::mostraAggiornato() {
    QMessageBox* box = nuovo(qs(L10n::text("update.dialog.up_to_date.title")),
                             qs(L10n::format("update.dialog.up_to_date.message", {std::string(BuildInfo::versione)})));
    box->setIcon(QMessageBox::Information);
    box->addButton(QMessageBox::Ok);
    box->show();
}

void DialoghiAggiornamento::mostraErrore(const Updater::Error& error) {
    QMessageBox* box = nuovo(qs(L10n::text("update.dialog.error.title")),
                             qs(L10n::format("update.dialog.error.message", {error.code})));
    box->setIcon(QMessageBox::Warning);
    box->addButton(QMessageBox::Ok);
    box->show();
}

} // namespace orvanto
