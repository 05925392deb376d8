#include "sender/ui/LaunchWindow.hpp"

#include "foundation/L10n.hpp"
#include "virtualdisplay/ui/SezioneSchermoVirtuale.hpp"

#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace orvanto {

LaunchWindow::LaunchWindow()
    : chiedi(&LaunchWindow::chiediConMessageBox), prefs_(NetworkPreferences::current()),
      sezioneSchermo_(new SezioneSchermoVirtuale) {
    setObjectName("LaunchWindow");
    setWindowTitle("Orvanto");
    auto* colonna = new QVBoxLayout(this);
    colonna->addWidget(sezioneSchermo_);

    QPointer<LaunchWindow> finestra(this);
    sezioneSchermo_->isPipelineActiveChecker = [finestra] {
        return finestra && finestra->isPipelineActiveChecker && finestra->isPipelineActiveChecker();
    };
    sezioneSchermo_->onDensityChangeRequested = [finestra](double densita) {
        return finestra && finestra->onDensityChangeRequested && finestra->onDensityChangeRequested(densita);
    };
    sezioneSchermo_->onDisconnectRequested = [finestra] {
        if (finestra && finestra->onDisconnectRequested) finestra->onDisconnectRequested();
    };
}

LaunchWindow::~LaunchWindow() = default;

int LaunchWindow::chiediConMessageBox(const Domanda& domanda) {
    // Without a parent: the window may go while the alert's loop runs.
    QMessageBox avviso;
    avviso.setIcon(QMessageBox::Warning);
    avviso.setTextFormat(Qt::PlainText);
    avviso.setText(QString::fromStdString(domanda.titolo));
    avviso.setInformativeText(QString::fromStdString(domanda.testo));
    std::vector<QPushButton*> bottoni;
    for (const auto& titolo : domanda.bottoni)
        bottoni.push_back(avviso.addButton(QString::fromStdString(titolo),
                                           bottoni.empty() ? QMessageBox::AcceptRole : QMessageBox::RejectRole));
    if (!bottoni.empty()) avviso.setDefaultButton(bottoni.front());
    avviso.exec();
    for (std::size_t i = 0; i < bottoni.size(); ++i)
        if (avviso.clickedButton() == bottoni[i]) return static_cast<int>(i);
    return -1;
}

bool LaunchWindow::avviaConnessione() {
    const auto validazione = sezioneSchermo_->displayConfig().validate();
    QPointer<LaunchWindow> finestra(this);
    // A copy: the alert's loop may release the window, and the slot with it.
    const Chiedi chiedi = this->chiedi;
    if (!validazione.valid) {
        const std::string messaggio = validazione.message ? *validazione.message : L10n::text("common.error.unknown");
        const auto minimo = std::to_string(VirtualDisplayConfig::minWidth);
        const auto massimo = std::to_string(VirtualDisplayConfig::maxWidth);
        chiedi({L10n::text("launchwindow.alert.invalid_config.title"),
                messaggio + "\n\n" + L10n::format("launchwindow.alert.invalid_config.hint", {minimo, massimo}),
                {L10n::text("launchwindow.alert.invalid_config.button.fix")}});
        return false;
    }
    if (prefs_.allowWiFi && !prefs_.allowThunderbolt && !prefs_.allowEthernet) {
        const int scelta = chiedi({L10n::text("launchwindow.alert.wifi_only.title"),
                                   L10n::text("launchwindow.alert.wifi_only.message"),
                                   {L10n::text("launchwindow.alert.wifi_only.button.proceed"),
                                    L10n::text("common.button.cancel")}});
        // The alert's loop may have closed the window.
        if (scelta != 0 || !finestra) return false;
    }
    if (onStartConnection) {
        auto avvia = onStartConnection;
        avvia(prefs_, sezioneSchermo_->displayConfig());
    }
    return true;
}

void LaunchWindow::impostaDispositivo(std::optional<std::string> chiave) {
    sezioneSchermo_->setDispositivo(std::move(chiave));
}

std::optional<std::pair<int, int>> LaunchWindow::schermoAltroMacPixel() const {
    return sezioneSchermo_->schermoAltroMacPixel();
}

void LaunchWindow::impostaSchermoAltroMacPixel(std::optional<std::pair<int, int>> pixel) {
    sezioneSchermo_->setSchermoAltroMacPixel(pixel);
    pubblica();
}

void LaunchWindow::applica(const VirtualDisplayConfig& config) {
    sezioneSchermo_->applica(config);
    pubblica();
}

void LaunchWindow::impostaBloccoIOS(bool bloccata) {
    sezioneSchermo_->setBloccataPerIOS(bloccata);
    pubblica();
}

VirtualDisplayConfig LaunchWindow::displayConfig() const { return sezioneSchermo_->displayConfig(); }

void LaunchWindow::ordinaFuori() { hide(); }

void LaunchWindow::pubblica() { SezioneSchermoVirtuale::impostaInSessione(sezioneSchermo_); }

} // namespace orvanto
