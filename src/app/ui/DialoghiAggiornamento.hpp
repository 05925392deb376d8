#pragma once

#include "app/Updater.hpp"

#include <QPointer>

class QMessageBox;

namespace orvanto {

// The dialogs of an update check the user asked for: an update with its
// version and a button that opens its page, up to date, or failed. One at a
// time: a new outcome replaces a dialog still open.
class DialoghiAggiornamento final : public Updater::Driver {
public:
    ~DialoghiAggiornamento() override;

    void mostraAggiornamento(const Updater::Item& item) override;
    void mostraAggiornato() override;
    void mostraErrore(const Updater::Error& error) override;

private:
    QMessageBox* nuovo(const QString& titolo, const QString& testo);

    QPointer<QMessageBox> aperto_;
};

} // namespace orvanto
