#include "app/screenshots/RipreseDiagnostica.hpp"

#include "diagnostics/DiagnosticsLogger.hpp"
#include "diagnostics/ui/DiagnosticsWindow.hpp"
#include "diagnostics/ui/GDContattoRow.hpp"
#include "diagnostics/ui/GDFeedbackFormView.hpp"
#include "diagnostics/ui/SezioneFeedback.hpp"
#include "platform/dispatch/MainQueue.hpp"

#include <QPlainTextEdit>

#include <chrono>
#include <memory>

namespace orvanto {
namespace {

Scena pannello() {
    auto finestra = std::make_unique<DiagnosticsWindow>(DiagnosticsLogger::condiviso(), MainQueue::shared(),
                                                        [] { return std::chrono::system_clock::now(); });
    QWidget* soggetto = finestra.get();
    return {std::move(finestra), soggetto};
}

Scena modulo(const QString& testo, std::optional<InvioFeedback::Esito> esito) {
    auto vista = std::make_unique<GDFeedbackFormView>();
    vista->setFixedWidth(560);
    vista->findChild<QPlainTextEdit*>()->setPlainText(testo);
    if (esito) vista->mostraStato(esito, true);
    QWidget* soggetto = vista.get();
    return {std::move(vista), soggetto};
}

Scena sezione() {
    std::unique_ptr<QWidget> vista(sezioneFeedback());
    vista->setFixedWidth(560);
    QWidget* soggetto = vista.get();
    return {std::move(vista), soggetto};
}

Scena tendina() {
    auto vista = std::make_unique<GDTendinaQR>("https://chat.orvanto.example/fondatore/abcdefghijk");
    vista->setWindowFlags(Qt::Widget);
    QWidget* soggetto = vista.get();
    return {std::move(vista), soggetto};
}

} // namespace

std::vector<Ripresa> ripreseDiagnostica() {
    return {
        {"diagnostics-panel", [] { return pannello(); }},
        {"feedback-form-empty", [] { return modulo({}, std::nullopt); }},
        {"feedback-form-too-long", [] { return modulo(QString(2001, QLatin1Char('a')), std::nullopt); }},
        {"feedback-form-sent", [] { return modulo({}, InvioFeedback::Esito::arrivato); }},
        {"feedback-section", [] { return sezione(); }},
        {"feedback-qr-popup", [] { return tendina(); }},
    };
}

} // namespace orvanto
