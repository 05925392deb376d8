#include "connector/ui/ConfermaAssistente.hpp"

#include "foundation/ui/StatiFinestraX.hpp"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>


namespace orvanto {

namespace {

// No close control; Escape and the window manager's close answer as the last
// button, Return answers nothing.
class FinestraConferma final : public QDialog {
public:
    explicit FinestraConferma(std::function<void()> esci)
        : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint),
          esci_(std::move(esci)) {}

protected:
    void keyPressEvent(QKeyEvent* evento) override {
        if (evento->key() == Qt::Key_Return || evento->key() == Qt::Key_Enter) return;
        QDialog::keyPressEvent(evento);
    }
    void reject() override { esci_(); }
    void closeEvent(QCloseEvent* evento) override {
        evento->ignore();
        esci_();
    }

private:
    std::function<void()> esci_;
};

} // namespace

ConfermaAssistente::~ConfermaAssistente() { delete avviso_; }

void ConfermaAssistente::mostra(const std::string& titolo, const std::string& testo, const Pulsanti& pulsanti,
                                std::chrono::milliseconds scadenza, std::function<void(Risposta)> fine) {
    chiudi(Risposta::nessuna);
    risposte_.clear();
    QPointer<ConfermaAssistente> io(this);
    auto* finestra = new FinestraConferma([io] {
        if (io) io->premuto(static_cast<int>(io->risposte_.size()) - 1);
    });
    finestra->setAttribute(Qt::WA_DeleteOnClose, false);
    finestra->setWindowTitle(QString::fromStdString(titolo));
    auto* colonna = new QVBoxLayout(finestra);
    for (const auto& riga : {titolo, testo}) {
        auto* etichetta = new QLabel(QString::fromStdString(riga), finestra);
        etichetta->setTextFormat(Qt::PlainText);
        etichetta->setWordWrap(true);
        colonna->addWidget(etichetta);
    }
    colonna->itemAt(0)->widget()->setStyleSheet(QStringLiteral("font-weight: bold"));
    auto* fila = new QHBoxLayout;
    fila->addStretch();
    for (const auto& [nome, risposta] : pulsanti) {
        auto* pulsante = new QPushButton(QString::fromStdString(nome), finestra);
        pulsante->setAccessibleName(pulsante->text());
        pulsante->setAutoDefault(false);
        pulsante->setDefault(false);
        const int indice = static_cast<int>(risposte_.size());
        risposte_.push_back(risposta);
        connect(pulsante, &QPushButton::clicked, this, [this, indice] { premuto(indice); });
        fila->addWidget(pulsante);
    }
    colonna->addLayout(fila);
    finestra->adjustSize();
    if (const QScreen* schermo = QGuiApplication::primaryScreen())
        finestra->move(schermo->availableGeometry().center() - finestra->rect().center());
    statiSuOgniDesktop(*finestra, {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_STICKY"});

    avviso_ = finestra;
    fine_ = std::move(fine);
    finestra->show();
    finestra->raise();
    finestra->activateWindow();

    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, [io] {
        if (io) io->chiudi(Risposta::nessuna);
    });
    timer->start(scadenza);
    timer_ = timer;
}

void ConfermaAssistente::chiudi(Risposta risposta) {
    if (!fine_) return;
    auto fine = std::exchange(fine_, nullptr);
    if (timer_) {
        timer_->stop();
        timer_->deleteLater();
    }
    timer_.clear();
    if (avviso_) {
        avviso_->hide();
        avviso_->deleteLater();
    }
    avviso_.clear();
    fine(risposta);
}

void ConfermaAssistente::premuto(int indice) {
    const bool valido = indice >= 0 && indice < static_cast<int>(risposte_.size());
    chiudi(valido ? risposte_[static_cast<std::size_t>(indice)] : Risposta::no);
}

} // namespace orvanto
