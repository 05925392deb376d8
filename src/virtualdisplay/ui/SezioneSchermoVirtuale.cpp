#include "virtualdisplay/ui/SezioneSchermoVirtuale.hpp"

#include "foundation/L10n.hpp"
#include "foundation/ui/Caratteri.hpp"
#include "foundation/ui/Colori.hpp"
#include "foundation/ui/EtichettaACapo.hpp"
#include "foundation/ui/Interruttore.hpp"
#include "foundation/ui/LockdownLucchetto.hpp"
#include "foundation/ui/Tinta.hpp"
#include "platform/defaults/Defaults.hpp"
#include "platform/log/Log.hpp"
#include "platform/notifications/NotificationCenter.hpp"
#include "sender/pipeline/SenderConfig.hpp"
#include "sender/pipeline/TendinaFotogrammi.hpp"

#include <QComboBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <cstdio>

namespace orvanto {
namespace {

using Preset = VirtualDisplayConfig::Preset;

QString qt(const std::string& testo) {
    return QString::fromStdString(testo);
}
QString qt(std::string_view testo) {
    return QString::fromUtf8(testo.data(), static_cast<qsizetype>(testo.size()));
}

QPointer<SezioneSchermoVirtuale>& sezioneInSessione() {
    static QPointer<SezioneSchermoVirtuale> sezione;
    return sezione;
}

QLabel* etichetta(const QString& testo, double punti, Colori::Ruolo ruolo,
                  QFont::Weight peso = QFont::Normal) {
    auto* label = new QLabel(testo);
    label->setTextFormat(Qt::PlainText);
    label->setFont(Caratteri::sistema(punti, peso));
    // The label colour is the palette's own, so a disabled label takes the
    // palette's disabled text; the others are named colours.
    if (ruolo != Colori::etichetta) Tinta::testo(label, ruolo);
    return label;
}

QLabel* etichettaADcapo(double punti, Colori::Ruolo ruolo) {
    auto* label = new EtichettaACapo;
    label->setFont(Caratteri::sistema(punti));
    if (ruolo != Colori::etichetta) Tinta::testo(label, ruolo);
    return label;
}

// A switch row: the label at the leading edge, the switch at the trailing
// one, at least 28 points high.
QWidget* rigaInterruttore(QLabel* label, Interruttore* interruttore, QWidget* lucchetto) {
    auto* riga = new QWidget;
    riga->setMinimumHeight(28);
    auto* layout = new QHBoxLayout(riga);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(label, 0, Qt::AlignVCenter);
    if (lucchetto) {
        layout->addSpacing(5);
        layout->addWidget(lucchetto, 0, Qt::AlignVCenter);
    }
    layout->addSpacing(10);
    layout->addStretch(1);
    layout->addWidget(interruttore, 0, Qt::AlignVCenter);
    return riga;
}

QHBoxLayout* rigaOrizzontale(QWidget* riga, int spaziatura) {
    auto* layout = new QHBoxLayout(riga);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spaziatura);
    return layout;
}

template <typename T> std::optional<T> oggetto(const QComboBox* tendina, int indice) {
    if (indice < 0 || indice >= tendina->count()) return std::nullopt;
    const QVariant dato = tendina->itemData(indice);
    if (dato.metaType() != QMetaType::fromType<T>()) return std::nullopt;
    return dato.value<T>();
}

std::optional<Preset> presetDi(const QComboBox* tendina, int indice) {
    const auto nome = oggetto<QString>(tendina, indice);
    return nome ? Preset::fromRawValue(nome->toStdString()) : std::nullopt;
}

std::string testoMisura(std::int64_t larghezza, std::int64_t altezza) {
    return std::to_string(larghezza) + "×" + std::to_string(altezza);
}

} // namespace

std::function<bool()> SezioneSchermoVirtuale::confermaModifica = &SezioneSchermoVirtuale::mostraConferma;

SezioneSchermoVirtuale::SezioneSchermoVirtuale() : displayConfig_(VirtualDisplayConfig::load()) {
    costruisci();
}

SezioneSchermoVirtuale::~SezioneSchermoVirtuale() {
    // Destroying the children takes the focus from a field, which ends its
    // editing: that must not reach this half-destroyed section.
    customWidthField_->disconnect(this);
    customHeightField_->disconnect(this);
}

void SezioneSchermoVirtuale::costruisci() {
    lucchettoAdatta_ = Lockdown::lucchettoNascosto("launchwindow.virtual_display.ios.auto.title",
                                                   "launchwindow.virtual_display.ios.auto.body");
    lucchettoAdatta_->setObjectName(QStringLiteral("lucchettoAdatta"));
    lucchettoDensita_ = Lockdown::lucchettoNascosto("launchwindow.virtual_display.ios.density.title",
                                                    "launchwindow.virtual_display.ios.density.body");
    lucchettoDensita_->setObjectName(QStringLiteral("lucchettoDensita"));
    const VirtualDisplayConfig& config = displayConfig_;

    const QString titolo = qt(L10n::text("launchwindow.virtual_display.section_title"));
    auto* icona = new QLabel;
    Tinta::simbolo(icona, Simbolo{"rectangle.on.rectangle.angled", 14, QFont::Normal,
                                  Colori::etichettaSecondaria, titolo});
    auto* intestazione = new QWidget;
    QHBoxLayout* layoutIntestazione = rigaOrizzontale(intestazione, 6);
    layoutIntestazione->addWidget(icona, 0, Qt::AlignVCenter);
    layoutIntestazione->addWidget(etichetta(titolo, 13, Colori::etichetta, QFont::DemiBold), 0,
                                  Qt::AlignVCenter);
    layoutIntestazione->addStretch(1);

    QLabel* sottotitolo = etichettaADcapo(11, Colori::etichettaSecondaria);
    sottotitolo->setText(qt(L10n::text("launchwindow.virtual_display.subtitle")));

    presetPopUp_ = new QComboBox;
    presetPopUp_->setObjectName(QStringLiteral("presetPopUp"));
    presetPopUp_->setAccessibleName(qt(L10n::text("launchwindow.virtual_display.preset.label")));
    for (Preset preset : Preset::allCases()) {
        presetPopUp_->addItem(qt(preset.menuTitle()), qt(preset.rawValue()));
        presetPopUp_->setItemData(presetPopUp_->count() - 1, qt(preset.subtitle()), Qt::ToolTipRole);
    }
    selezionaPreset(config.preset);

    const auto campo = [](const char* nome, std::string_view chiave, std::int64_t minimo, std::int64_t massimo) {
        auto* campo = new QLineEdit;
        campo->setObjectName(QString::fromLatin1(nome));
        campo->setAccessibleName(qt(L10n::text(chiave)));
        campo->setAlignment(Qt::AlignCenter);
        campo->setFont(Caratteri::sistema(12));
        campo->setValidator(new QIntValidator(static_cast<int>(minimo), static_cast<int>(massimo), campo));
        campo->setFixedWidth(64);
        return campo;
    };
    customWidthField_ =
        campo("customWidthField", "launchwindow.virtual_display.custom.width", VirtualDisplayConfig::minWidth, VirtualDisplayConfig::maxWidth);
    // The height's own bounds, so that every height the rules accept can be typed.
    customHeightField_ =
        campo("customHeightField", "launchwindow.virtual_display.custom.height", VirtualDisplayConfig::minHeight, VirtualDisplayConfig::maxHeight);
    mostraDimensioni(config.mode);

    customRefreshPopUp_ = new QComboBox;
    customRefreshPopUp_->setObjectName(QStringLiteral("customRefreshPopUp"));
    customRefreshPopUp_->setAccessibleName(qt(L10n::text("launchwindow.virtual_display.custom.refresh")));
    for (double frequenza : VirtualDisplayConfig::refreshRateOptions)
        customRefreshPopUp_->addItem(QStringLiteral("%1 Hz").arg(std::lround(frequenza)), frequenza);
    selezionaFrequenzaVicina(config.mode.refreshRate);
    customRefreshPopUp_->setMinimumWidth(75);

    customRowContainer_ = new QWidget;
    customRowContainer_->setObjectName(QStringLiteral("customRowContainer"));
    QHBoxLayout* rigaCustom = rigaOrizzontale(customRowContainer_, 6);
    rigaCustom->addWidget(customWidthField_, 0, Qt::AlignVCenter);
    rigaCustom->addWidget(etichetta(QStringLiteral("×"), 13, Colori::etichettaTerziaria), 0,
                          Qt::AlignVCenter);
    rigaCustom->addWidget(customHeightField_, 0, Qt::AlignVCenter);
    rigaCustom->addWidget(etichetta(QStringLiteral("@"), 13, Colori::etichettaTerziaria), 0,
                          Qt::AlignVCenter);
    rigaCustom->addWidget(customRefreshPopUp_, 0, Qt::AlignVCenter);
    customRowContainer_->setHidden(config.preset != Preset::custom);

    adattaSwitch_ = new Interruttore;
    adattaSwitch_->setObjectName(QStringLiteral("adattaSwitch"));
    adattaSwitch_->setChecked(config.adattaAllAltroMac);
    QLabel* adattaLabel =
        etichetta(qt(L10n::text("launchwindow.virtual_display.auto.label")), 13, Colori::etichetta);
    adattaSwitch_->setAccessibleName(adattaLabel->text());
    QWidget* rigaAdatta = rigaInterruttore(adattaLabel, adattaSwitch_, lucchettoAdatta_);

    adattaHint_ = etichettaADcapo(11, Colori::etichettaSecondaria);
    adattaHint_->setObjectName(QStringLiteral("adattaHint"));
    adattaWarning_ = etichettaADcapo(11, Colori::arancione);
    adattaWarning_->setObjectName(QStringLiteral("adattaWarning"));

    hiDPISwitch_ = new Interruttore;
    hiDPISwitch_->setObjectName(QStringLiteral("hiDPISwitch"));
    hiDPISwitch_->setChecked(config.hiDPI);
    hiDPILabel_ =
        etichetta(qt(L10n::text("launchwindow.virtual_display.hidpi.label")), 13, Colori::etichetta);
    hiDPILabel_->setObjectName(QStringLiteral("hiDPILabel"));
    hiDPISwitch_->setAccessibleName(hiDPILabel_->text());
    QWidget* rigaHiDPI = rigaInterruttore(hiDPILabel_, hiDPISwitch_, nullptr);

    guiDensityPopUp_ = new QComboBox;
    guiDensityPopUp_->setObjectName(QStringLiteral("guiDensityPopUp"));
    for (const auto& opzione : VirtualDisplayConfig::densityOptions())
        guiDensityPopUp_->addItem(qt(opzione.etichetta), opzione.densita);
    aggiornaDensitaAmmesse();
    selezionaDensita(config.guiDensity);
    guiDensityPopUp_->setEnabled(config.hiDPI && !bloccataPerIOS_);
    densitaLabel_ =
        etichetta(qt(L10n::text("launchwindow.virtual_display.gui_density.label")), 12, Colori::etichetta);
    densitaLabel_->setObjectName(QStringLiteral("densitaLabel"));
    guiDensityPopUp_->setAccessibleName(densitaLabel_->text());
    aggiornaColoriEtichette();

    auto* rigaDensita = new QWidget;
    QHBoxLayout* layoutDensita = rigaOrizzontale(rigaDensita, 8);
    layoutDensita->addWidget(densitaLabel_, 0, Qt::AlignVCenter);
    layoutDensita->addWidget(lucchettoDensita_, 0, Qt::AlignVCenter);
    layoutDensita->addWidget(guiDensityPopUp_, 0, Qt::AlignVCenter);

    QLabel* notaDensita = etichettaADcapo(10, Colori::etichettaTerziaria);
    notaDensita->setText(qt(L10n::text("launchwindow.virtual_display.gui_density.hint")));

    fotogrammiPopUp_ = new QComboBox;
    fotogrammiPopUp_->setObjectName(QStringLiteral("fotogrammiPopUp"));
    for (std::int64_t fotogrammi : VirtualDisplayConfig::fotogrammiOptions)
        fotogrammiPopUp_->addItem(QString::number(fotogrammi), QVariant::fromValue<qint64>(fotogrammi));
    fotogrammiLabel_ =
        etichetta(qt(L10n::text("launchwindow.virtual_display.fps.label")), 12, Colori::etichetta);
    fotogrammiLabel_->setObjectName(QStringLiteral("fotogrammiLabel"));
    fotogrammiPopUp_->setAccessibleName(fotogrammiLabel_->text());
    auto* rigaFotogrammi = new QWidget;
    QHBoxLayout* layoutFotogrammi = rigaOrizzontale(rigaFotogrammi, 8);
    layoutFotogrammi->addWidget(fotogrammiLabel_, 0, Qt::AlignVCenter);
    layoutFotogrammi->addWidget(fotogrammiPopUp_, 0, Qt::AlignVCenter);

    fotogrammiHint_ = etichettaADcapo(10, Colori::etichettaTerziaria);
    fotogrammiHint_->setObjectName(QStringLiteral("fotogrammiHint"));
    ritmoWarning_ = etichettaADcapo(11, Colori::arancione);
    ritmoWarning_->setText(qt(L10n::text("launchwindow.virtual_display.fps.avviso")));

    pulsantePassaA30_ = new QPushButton(qt(L10n::text("launchwindow.virtual_display.fps.passa")));
    pulsantePassaA30_->setObjectName(QStringLiteral("pulsantePassaA30"));
    pulsantePassaA30_->setAccessibleName(pulsantePassaA30_->text());
    pulsantePassaA30_->setFont(Caratteri::sistema(11));
    ritmoBox_ = new QWidget;
    ritmoBox_->setObjectName(QStringLiteral("ritmoBox"));
    auto* layoutRitmo = new QVBoxLayout(ritmoBox_);
    layoutRitmo->setContentsMargins(0, 0, 0, 0);
    layoutRitmo->setSpacing(6);
    layoutRitmo->addWidget(ritmoWarning_);
    layoutRitmo->addWidget(pulsantePassaA30_, 0, Qt::AlignLeft);
    ritmoBox_->hide();

    aggiornaFotogrammi();

    displaySummaryLabel_ = etichetta({}, 11, Colori::etichettaTerziaria);
    displaySummaryLabel_->setObjectName(QStringLiteral("displaySummaryLabel"));
    aggiornaRiepilogo();

    auto* pila = new QVBoxLayout(this);
    pila->setContentsMargins(0, 0, 0, 0);
    pila->setSpacing(8);
    pila->addWidget(intestazione);
    pila->addWidget(sottotitolo);
    pila->addWidget(rigaAdatta);
    pila->addWidget(adattaHint_);
    pila->addWidget(presetPopUp_);
    pila->addWidget(customRowContainer_, 0, Qt::AlignLeft);
    pila->addWidget(rigaHiDPI);
    pila->addWidget(rigaDensita, 0, Qt::AlignLeft);
    pila->addWidget(notaDensita);
    pila->addWidget(rigaFotogrammi, 0, Qt::AlignLeft);
    pila->addWidget(fotogrammiHint_);
    pila->addWidget(ritmoBox_);
    pila->addWidget(adattaWarning_);
    pila->addWidget(displaySummaryLabel_, 0, Qt::AlignLeft);

    connect(presetPopUp_, &QComboBox::activated, this, &SezioneSchermoVirtuale::presetChanged);
    connect(hiDPISwitch_, &Interruttore::clicked, this, &SezioneSchermoVirtuale::hiDPIChanged);
    connect(guiDensityPopUp_, &QComboBox::activated, this, &SezioneSchermoVirtuale::guiDensityChanged);
    connect(fotogrammiPopUp_, &QComboBox::activated, this, &SezioneSchermoVirtuale::fotogrammiChanged);
    connect(pulsantePassaA30_, &QPushButton::clicked, this, &SezioneSchermoVirtuale::passaA30);
    connect(customRefreshPopUp_, &QComboBox::activated, this, &SezioneSchermoVirtuale::refreshRateChanged);
    connect(adattaSwitch_, &Interruttore::clicked, this, &SezioneSchermoVirtuale::adattaChanged);
    connect(customWidthField_, &QLineEdit::editingFinished, this,
            &SezioneSchermoVirtuale::customFieldChanged);
    connect(customHeightField_, &QLineEdit::editingFinished, this,
            &SezioneSchermoVirtuale::customFieldChanged);
}

// Properties

void SezioneSchermoVirtuale::setBloccataPerIOS(bool bloccata) {
    if (bloccata == bloccataPerIOS_) return;
    bloccataPerIOS_ = bloccata;
    ++generazione_;
    aggiornaBloccoIOS();
}

void SezioneSchermoVirtuale::setDispositivo(std::optional<std::string> dispositivo) {
    dispositivo_ = std::move(dispositivo);
    ricarica();
}

void SezioneSchermoVirtuale::setSuWiFi(bool wifi) {
    if (wifi == suWiFi_) return;
    suWiFi_ = wifi;
    aggiornaFotogrammi();
}

void SezioneSchermoVirtuale::setSchermoInAffanno(bool inAffanno) {
    if (inAffanno == schermoInAffanno_) return;
    schermoInAffanno_ = inAffanno;
    aggiornaRitmo();
}

// Operations for the hosts

void SezioneSchermoVirtuale::applica(const VirtualDisplayConfig& config) {
    ++generazione_;
    displayConfig_ = config;
    const TendinaFotogrammi stato = statoFotogrammi();
    const int fotogrammi = fotogrammiPopUp_->findData(QVariant::fromValue<qint64>(stato.mostrato));
    if (fotogrammi >= 0) fotogrammiPopUp_->setCurrentIndex(fotogrammi);
    mostraConfigurazione();
    adattaSwitch_->setChecked(displayConfig_.adattaAllAltroMac);
    guiDensityPopUp_->setEnabled(displayConfig_.hiDPI && !bloccataPerIOS_);
    aggiornaColoriEtichette();
    aggiornaRiepilogo();
    aggiornaAdatta();
}

void SezioneSchermoVirtuale::copiaStato(const SezioneSchermoVirtuale& da) {
    if (&da == this) return;
    schermoAltroMacPixel_ = da.schermoAltroMacPixel_;
    setBloccataPerIOS(da.bloccataPerIOS_);
    applica(da.displayConfig_);
}

void SezioneSchermoVirtuale::ricarica() {
    ++generazione_;
    setBloccataPerIOS(false);
    displayConfig_ = VirtualDisplayConfig::load(dispositivo_);
    schermoAltroMacPixel_.reset();
    mostraConfigurazione();
    aggiornaRiepilogo();
    guiDensityPopUp_->setEnabled(displayConfig_.hiDPI && !bloccataPerIOS_);
    aggiornaColoriEtichette();
    adattaSwitch_->setChecked(displayConfig_.adattaAllAltroMac);
    aggiornaAdatta();
    aggiornaFotogrammi();
}

SezioneSchermoVirtuale* SezioneSchermoVirtuale::inSessione() {
    return sezioneInSessione().data();
}

void SezioneSchermoVirtuale::impostaInSessione(SezioneSchermoVirtuale* sezione) {
    sezioneInSessione() = sezione;
    NotificationCenter::defaultCenter().post(notificaInSessione);
}

bool SezioneSchermoVirtuale::mostraConferma() {
    QMessageBox avviso;
    avviso.setIcon(QMessageBox::Warning);
    avviso.setTextFormat(Qt::PlainText);
    avviso.setText(qt(L10n::text("launchwindow.alert.modify_virtual_display.title")));
    avviso.setInformativeText(qt(L10n::text("launchwindow.alert.modify_virtual_display.message")));
    QPushButton* scollega =
        avviso.addButton(qt(L10n::text("launchwindow.button.disconnect")), QMessageBox::AcceptRole);
    QPushButton* chiudi = avviso.addButton(qt(L10n::text("common.button.close")), QMessageBox::RejectRole);
    avviso.setDefaultButton(chiudi);
    avviso.setEscapeButton(chiudi);
    avviso.exec();
    return avviso.clickedButton() == scollega;
}

// Saving

bool SezioneSchermoVirtuale::sessioneAttiva() const {
    if (!isPipelineActiveChecker) return false;
    const auto controlla = isPipelineActiveChecker;
    return controlla();
}

TendinaFotogrammi SezioneSchermoVirtuale::statoFotogrammi() const {
    return TendinaFotogrammi::calcola(displayConfig_.fotogrammi, suWiFi_, SenderConfig::cavoLimitaA30(),
                                      std::string(SenderConfig::chiaveNotaFotogrammi()));
}

SezioneSchermoVirtuale::Risposta SezioneSchermoVirtuale::chiedi() {
    // The alert runs a nested event loop, in which the host may replace the
    // section's state or drop the section: the answer then no longer applies.
    const QPointer<SezioneSchermoVirtuale> io(this);
    const std::uint64_t prima = generazione_;
    const auto conferma = confermaModifica;
    const bool scollega = conferma && conferma();
    if (!io || generazione_ != prima) return Risposta::superata;
    return scollega ? Risposta::scollega : Risposta::chiudi;
}

bool SezioneSchermoVirtuale::salvaOConferma(const std::function<void()>& ripristina) {
    if (!sessioneAttiva()) {
        salva();
        return true;
    }
    const QPointer<SezioneSchermoVirtuale> io(this);
    switch (chiedi()) {
    case Risposta::scollega:
        salva();
        chiediDisconnessione();
        break;
    case Risposta::chiudi:
        ripristina();
        break;
    case Risposta::superata:
        break;
    }
    return !io.isNull();
}

void SezioneSchermoVirtuale::salva() const {
    displayConfig_.save(dispositivo_);
}

void SezioneSchermoVirtuale::chiediDisconnessione() {
    if (const auto scollega = onDisconnectRequested) scollega();
}

// Refresh rules

void SezioneSchermoVirtuale::aggiornaRiepilogo() {
    const VirtualDisplayConfig& c = displayConfig_;
    // Fitted, the size and sharpness are the other screen's, known once it
    // connects; the sender then shows its fitted configuration here.
    if (c.adattaAllAltroMac && !schermoAltroMacPixel_) {
        displaySummaryLabel_->setText(qt("→ " + L10n::text("launchwindow.virtual_display.summary.adatta")));
        return;
    }
    std::string testo = "→ " + std::to_string(c.mode.width) + " × " + std::to_string(c.mode.height) + " · " +
                        (c.hiDPI ? L10n::text("launchwindow.virtual_display.summary.hidpi")
                                 : L10n::text("launchwindow.virtual_display.summary.standard"));
    if (c.hiDPI && std::abs(c.guiDensity - 2.0) > 0.01) {
        char densita[32];
        std::snprintf(densita, sizeof densita, "%.2f", c.guiDensity);
        testo += " · " + L10n::format("launchwindow.virtual_display.summary.density", {std::string(densita)});
    }
    displaySummaryLabel_->setText(qt(testo));
}

void SezioneSchermoVirtuale::aggiornaColoriEtichette() {
    hiDPILabel_->setEnabled(hiDPISwitch_->isEnabled());
    densitaLabel_->setEnabled(guiDensityPopUp_->isEnabled());
}

void SezioneSchermoVirtuale::aggiornaDensitaAmmesse() {
    auto* modello = qobject_cast<QStandardItemModel*>(guiDensityPopUp_->model());
    if (!modello) return;
    for (int i = 0; i < guiDensityPopUp_->count(); ++i) {
        const auto densita = oggetto<double>(guiDensityPopUp_, i);
        if (!densita) continue;
        const RasterDensita::Raster raster = displayConfig_.rasterPerDensita(*densita);
        if (QStandardItem* voce = modello->item(i))
            voce->setEnabled(raster.width <= VirtualDisplayConfig::maxWidth &&
                             raster.height <= VirtualDisplayConfig::maxHeight);
    }
}

void SezioneSchermoVirtuale::aggiornaAdatta() {
    const bool adatta = displayConfig_.adattaAllAltroMac;
    aggiornaRiepilogo();
    // Dimmed by their disabled look alone: an alpha laid over it as well
    // would leave their values unreadable.
    for (QWidget* controllo : std::initializer_list<QWidget*>{presetPopUp_, hiDPISwitch_, customWidthField_,
                                                              customHeightField_, customRefreshPopUp_})
        controllo->setEnabled(!adatta);
    customWidthField_->setReadOnly(adatta);
    customHeightField_->setReadOnly(adatta);
    aggiornaColoriEtichette();
    aggiornaDensitaAmmesse();
    guiDensityPopUp_->setEnabled(displayConfig_.hiDPI && !bloccataPerIOS_);
    aggiornaColoriEtichette();

    std::string suggerimento;
    std::string avviso;
    if (adatta) {
        if (!schermoAltroMacPixel_) {
            suggerimento = bloccataPerIOS_ ? L10n::text("launchwindow.virtual_display.ios.hint")
                                           : L10n::text("launchwindow.virtual_display.auto.hint");
            Tinta::testo(adattaHint_, Colori::etichettaSecondaria);
        } else {
            suggerimento =
                L10n::format("launchwindow.virtual_display.auto.detected",
                             {testoMisura(schermoAltroMacPixel_->first, schermoAltroMacPixel_->second)});
            Tinta::testo(adattaHint_, Colori::accento);
        }
    } else if (schermoAltroMacPixel_) {
        const auto [altraLarghezza, altraAltezza] = *schermoAltroMacPixel_;
        const VirtualDisplayMode& mode = displayConfig_.mode;
        const L10n::Arguments misure{testoMisura(mode.width, mode.height),
                                     testoMisura(altraLarghezza, altraAltezza)};
        if (mode.width < altraLarghezza || mode.height < altraAltezza)
            avviso = L10n::format("launchwindow.virtual_display.auto.smaller", misure);
        else if (mode.width != altraLarghezza || mode.height != altraAltezza)
            avviso = L10n::format("launchwindow.virtual_display.auto.larger", misure);
    }
    adattaHint_->setText(qt(suggerimento));
    adattaWarning_->setText(qt(avviso));
    adattaHint_->setHidden(suggerimento.empty());
    adattaWarning_->setHidden(avviso.empty());
    segnalaAltezzaDopo();
}

void SezioneSchermoVirtuale::aggiornaFotogrammi() {
    const TendinaFotogrammi stato = statoFotogrammi();
    const int indice = fotogrammiPopUp_->findData(QVariant::fromValue<qint64>(stato.mostrato));
    if (indice >= 0) fotogrammiPopUp_->setCurrentIndex(indice);
    fotogrammiPopUp_->setEnabled(stato.attiva);
    Tinta::testo(fotogrammiLabel_, stato.attiva ? Colori::etichetta : Colori::etichettaTerziaria);
    fotogrammiHint_->setText(qt(L10n::text(stato.nota)));
    aggiornaRitmo();
}

void SezioneSchermoVirtuale::aggiornaRitmo() {
    const bool mostra = schermoInAffanno_ && statoFotogrammi().diversaDaTrenta();
    if (ritmoBox_->isHidden() == !mostra) return;
    ritmoBox_->setHidden(!mostra);
    if (const auto avvisa = suAltezzaCambiata) avvisa();
}

void SezioneSchermoVirtuale::aggiornaBloccoIOS() {
    if (bloccataPerIOS_) {
        // Shown, not saved: the lock belongs to this session only.
        displayConfig_ = displayConfig_.perIOS();
        selezionaDensita(2.0);
    }
    lucchettoAdatta_->setVisible(bloccataPerIOS_);
    lucchettoDensita_->setVisible(bloccataPerIOS_);
    adattaSwitch_->setChecked(displayConfig_.adattaAllAltroMac);
    adattaSwitch_->setEnabled(!bloccataPerIOS_);
    aggiornaRiepilogo();
    aggiornaAdatta();
    aggiornaFotogrammi();
}

// The preset, HiDPI switch, custom row and density of the configuration.
void SezioneSchermoVirtuale::mostraConfigurazione() {
    const VirtualDisplayConfig& config = displayConfig_;
    selezionaPreset(config.preset);
    hiDPISwitch_->setChecked(config.hiDPI);
    customRowContainer_->setHidden(config.preset != Preset::custom);
    mostraDimensioni(config.mode);
    // Else a later edit of the size would take the rate the popup last showed.
    selezionaFrequenzaVicina(config.mode.refreshRate);
    selezionaDensita(config.guiDensity);
}

void SezioneSchermoVirtuale::mostraDimensioni(const VirtualDisplayMode& mode) {
    customWidthField_->setText(QString::number(mode.width));
    customHeightField_->setText(QString::number(mode.height));
}

void SezioneSchermoVirtuale::selezionaPreset(Preset preset) {
    const int indice = presetPopUp_->findData(qt(preset.rawValue()));
    if (indice >= 0) presetPopUp_->setCurrentIndex(indice);
}

// The item within 0.01 of the density; with none, the selection stays.
void SezioneSchermoVirtuale::selezionaDensita(double densita) {
    for (int i = 0; i < guiDensityPopUp_->count(); ++i) {
        const auto opzione = oggetto<double>(guiDensityPopUp_, i);
        if (opzione && std::abs(*opzione - densita) <= 0.01) {
            guiDensityPopUp_->setCurrentIndex(i);
            return;
        }
    }
}

// The nearest rate; among equally near ones the first.
void SezioneSchermoVirtuale::selezionaFrequenzaVicina(double frequenza) {
    int migliore = -1;
    double distanza = 0;
    for (int i = 0; i < customRefreshPopUp_->count(); ++i) {
        const auto opzione = oggetto<double>(customRefreshPopUp_, i);
        if (!opzione) continue;
        const double d = std::abs(*opzione - frequenza);
        if (migliore < 0 || d < distanza) {
            migliore = i;
            distanza = d;
        }
    }
    if (migliore >= 0) customRefreshPopUp_->setCurrentIndex(migliore);
}

// The item exactly equal to the rate, or none.
void SezioneSchermoVirtuale::selezionaFrequenzaEsatta(double frequenza) {
    customRefreshPopUp_->setCurrentIndex(customRefreshPopUp_->findData(frequenza));
}

void SezioneSchermoVirtuale::segnalaAltezzaDopo() {
    QTimer::singleShot(0, this, [this] {
        if (const auto avvisa = suAltezzaCambiata) avvisa();
    });
}

void SezioneSchermoVirtuale::ripristinaInterruttoreDopo(Interruttore* interruttore, bool stato) {
    QTimer::singleShot(0, interruttore, [interruttore, stato] {
        interruttore->setChecked(stato);
        interruttore->update();
    });
}

// Actions

void SezioneSchermoVirtuale::presetChanged(int indice) {
    if (const auto preset = presetDi(presetPopUp_, indice)) {
        const VirtualDisplayConfig prima = displayConfig_;
        const bool hiDPIPrima = hiDPISwitch_->isChecked();
        const bool customNascostaPrima = customRowContainer_->isHidden();
        const int frequenzaPrima = customRefreshPopUp_->currentIndex();

        displayConfig_.preset = *preset;
        if (*preset != Preset::custom) {
            displayConfig_.mode = preset->mode();
            displayConfig_.hiDPI = preset->hiDPIPredefinito();
            hiDPISwitch_->setChecked(displayConfig_.hiDPI);
            guiDensityPopUp_->setEnabled(displayConfig_.hiDPI && !bloccataPerIOS_);
            aggiornaColoriEtichette();
            mostraDimensioni(displayConfig_.mode);
            selezionaFrequenzaEsatta(displayConfig_.mode.refreshRate);
        }
        customRowContainer_->setHidden(*preset != Preset::custom);
        aggiornaRiepilogo();
        segnalaAltezzaDopo();

        const bool presente = salvaOConferma([&] {
            displayConfig_ = prima;
            selezionaPreset(prima.preset);
            ripristinaInterruttoreDopo(hiDPISwitch_, hiDPIPrima);
            guiDensityPopUp_->setEnabled(hiDPIPrima && !bloccataPerIOS_);
            aggiornaColoriEtichette();
            customRowContainer_->setHidden(customNascostaPrima);
            mostraDimensioni(prima.mode);
            if (frequenzaPrima >= 0) customRefreshPopUp_->setCurrentIndex(frequenzaPrima);
            aggiornaRiepilogo();
            segnalaAltezzaDopo();
        });
        if (!presente) return;
    }
    aggiornaAdatta();
}

void SezioneSchermoVirtuale::hiDPIChanged(bool acceso) {
    const bool prima = displayConfig_.hiDPI;
    displayConfig_.hiDPI = acceso;
    guiDensityPopUp_->setEnabled(acceso && !bloccataPerIOS_);
    aggiornaColoriEtichette();
    aggiornaRiepilogo();
    salvaOConferma([&] {
        displayConfig_.hiDPI = prima;
        ripristinaInterruttoreDopo(hiDPISwitch_, prima);
        guiDensityPopUp_->setEnabled(prima && !bloccataPerIOS_);
        aggiornaColoriEtichette();
        aggiornaRiepilogo();
    });
}

void SezioneSchermoVirtuale::guiDensityChanged(int indice) {
    const auto densita = oggetto<double>(guiDensityPopUp_, indice);
    if (!densita) return;
    const double prima = displayConfig_.guiDensity;
    displayConfig_.guiDensity = *densita;
    aggiornaRiepilogo();
    if (!sessioneAttiva()) {
        salva();
        return;
    }
    int indicePrima = 0;
    for (int i = 0; i < guiDensityPopUp_->count(); ++i) {
        const auto opzione = oggetto<double>(guiDensityPopUp_, i);
        if (opzione && std::abs(*opzione - prima) <= 0.01) {
            indicePrima = i;
            break;
        }
    }
    const QPointer<SezioneSchermoVirtuale> io(this);
    const auto chiedi = onDensityChangeRequested;
    const bool applicata = chiedi && chiedi(*densita);
    if (!io) return;
    if (applicata) {
        VirtualDisplayConfig::saveGuiDensity(*densita, dispositivo_);
        return;
    }
    displayConfig_.guiDensity = prima;
    guiDensityPopUp_->setCurrentIndex(indicePrima);
    aggiornaRiepilogo();
}

void SezioneSchermoVirtuale::fotogrammiChanged(int indice) {
    const auto fotogrammi = oggetto<qint64>(fotogrammiPopUp_, indice);
    if (!fotogrammi) return;
    displayConfig_.fotogrammi = *fotogrammi;
    VirtualDisplayConfig::saveFotogrammi(*fotogrammi, dispositivo_);
    if (sessioneAttiva()) {
        const QPointer<SezioneSchermoVirtuale> io(this);
        if (const auto applica = onFrameRateChangeRequested) applica(*fotogrammi);
        if (!io) return;
    }
    aggiornaRitmo();
}

void SezioneSchermoVirtuale::passaA30() {
    const int indice = fotogrammiPopUp_->findData(QVariant::fromValue<qint64>(30));
    if (indice < 0) return;
    fotogrammiPopUp_->setCurrentIndex(indice);
    fotogrammiChanged(indice);
}

void SezioneSchermoVirtuale::refreshRateChanged(int indice) {
    const auto frequenza = oggetto<double>(customRefreshPopUp_, indice);
    if (!frequenza) return;
    const VirtualDisplayMode prima = displayConfig_.mode;
    displayConfig_.mode.refreshRate = *frequenza;
    aggiornaRiepilogo();
    salvaOConferma([&] {
        displayConfig_.mode = prima;
        selezionaFrequenzaEsatta(prima.refreshRate);
        aggiornaRiepilogo();
    });
}

void SezioneSchermoVirtuale::adattaChanged(bool acceso) {
    const bool prima = displayConfig_.adattaAllAltroMac;
    displayConfig_.adattaAllAltroMac = acceso;
    aggiornaAdatta();
    if (!sessioneAttiva()) {
        salva();
        return;
    }
    switch (chiedi()) {
    case Risposta::scollega: {
        // What is in memory may be the session's adapted form: store the
        // saved settings with only the switch changed.
        VirtualDisplayConfig memorizzata = VirtualDisplayConfig::load(dispositivo_);
        memorizzata.adattaAllAltroMac = acceso;
        memorizzata.save(dispositivo_);
        chiediDisconnessione();
        break;
    }
    case Risposta::chiudi:
        displayConfig_.adattaAllAltroMac = prima;
        ripristinaInterruttoreDopo(adattaSwitch_, prima);
        aggiornaAdatta();
        break;
    case Risposta::superata:
        break;
    }
}

void SezioneSchermoVirtuale::customFieldChanged() {
    if (displayConfig_.preset != Preset::custom) return;
    const VirtualDisplayMode prima = displayConfig_.mode;
    const auto leggi = [](const QLineEdit* campo, std::int64_t attuale) {
        return Defaults::decimalInteger(campo->text().toStdString()).value_or(attuale);
    };
    std::int64_t larghezza = leggi(customWidthField_, prima.width);
    std::int64_t altezza = leggi(customHeightField_, prima.height);
    double frequenza = prima.refreshRate;
    if (const auto scelta = oggetto<double>(customRefreshPopUp_, customRefreshPopUp_->currentIndex()))
        frequenza = *scelta;
    else
        Log::line("LaunchWindow",
                  "⚠️  customRefreshPopUp.representedObject cast fail — uso valore corrente");
    const auto pari = [](std::int64_t valore) { return valore & ~std::int64_t{1}; };
    larghezza = pari(std::clamp(larghezza, VirtualDisplayConfig::minWidth, VirtualDisplayConfig::maxWidth));
    altezza = pari(std::clamp(altezza, VirtualDisplayConfig::minHeight, VirtualDisplayConfig::maxHeight));
    displayConfig_.mode = {larghezza, altezza, frequenza};
    mostraDimensioni(displayConfig_.mode);
    aggiornaRiepilogo();
    salvaOConferma([&] {
        displayConfig_.mode = prima;
        mostraDimensioni(prima);
        aggiornaRiepilogo();
    });
}

} // namespace orvanto
