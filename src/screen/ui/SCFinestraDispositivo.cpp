#include "screen/ui/SCFinestraDispositivo.hpp"

#include "control/ui/PCColor.hpp"
#include "control/ui/PCFont.hpp"
#include "control/ui/PCLabel.hpp"
#include "control/ui/PCMetrics.hpp"
#include "foundation/AppRole.hpp"
#include "foundation/L10n.hpp"
#include "foundation/Testo.hpp"
#include "foundation/ui/ChiusuraDaTastiera.hpp"
#include "foundation/ui/Interruttore.hpp"
#include "foundation/ui/LockdownLucchetto.hpp"
#include "foundation/ui/MostraDavanti.hpp"
#include "foundation/ui/SimboliDiSistema.hpp"
#include "foundation/ui/Tinta.hpp"
#include "mirror/MotoreSpecchio.hpp"
#include "platform/log/Log.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "screen/AspettoDispositivo.hpp"
#include "screen/CollegamentoDispositivo.hpp"
#include "screen/ComandoAudio.hpp"
#include "screen/GrandezzeIOS.hpp"
#include "screen/MisuraSpecchio.hpp"
#include "screen/MotoreSchermo.hpp"
#include "screen/ui/SCFinestraDispositivoSegmenti.hpp"
#include "screen/ui/SCFinestraSchermo.hpp"
#include "screen/ui/SCRiquadro.hpp"
#include "sender/pipeline/SenderConfig.hpp"
#include "sender/pipeline/TendinaFotogrammi.hpp"
#include "sender/pipeline/ui/AvvisoRegistrazioneSchermo.hpp"
#include "virtualdisplay/VirtualDisplayConfig.hpp"
#include "virtualdisplay/ui/SezioneSchermoVirtuale.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QStandardPaths>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdint>

namespace orvanto {

namespace {

constexpr int larghezza = PCMetrics::windowSize.width();
// The width of a wrapping note inside a box.
constexpr int larghezzaNota = larghezza - 2 * PCMetrics::padding - 28;

// The windows by device id; a window leaves only by being destroyed, which
// the application never does.
std::map<std::string, QPointer<SCFinestraDispositivo>>& finestre() {
    static std::map<std::string, QPointer<SCFinestraDispositivo>> registro;
    return registro;
}

QString testo(std::string_view chiave) { return QString::fromStdString(L10n::text(chiave)); }

PCLabel* nota(QWidget* parent = nullptr) {
    auto* etichetta = makeLabel({}, PCFont::detail(), PCColor::secondaryText, parent);
    etichetta->setWordWrap(true);
    etichetta->setMaximumWidth(larghezzaNota);
    etichetta->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    etichetta->setIntero(true);
    return etichetta;
}

QLabel* titoloScatola(std::string_view chiave) {
    return makeLabel(testo(chiave).toUpper(), PCFont::detail(), PCColor::secondaryText);
}

// A label with the text of a key, then a control, centred vertically.
QWidget* rigaConEtichetta(std::string_view chiave, QWidget* controllo, int spazio = 12) {
    auto* riga = new QWidget;
    auto* layout = new QHBoxLayout(riga);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spazio);
    layout->addWidget(makeLabel(testo(chiave), PCFont::button(), PCColor::primaryText), 0, Qt::AlignVCenter);
    layout->addWidget(controllo, 0, Qt::AlignVCenter);
    layout->addStretch(1);
    return riga;
}

QVBoxLayout* pila(QWidget* proprietario, int spazio) {
    auto* layout = new QVBoxLayout(proprietario);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spazio);
    return layout;
}

void impostaTesto(QLabel* etichetta, const QString& nuovo) {
    if (etichetta->text() != nuovo) etichetta->setText(nuovo);
}

} // namespace

SCFinestraDispositivo::Ambiente& SCFinestraDispositivo::ambiente() {
    static Ambiente scelto;
    return scelto;
}

const std::vector<std::vector<std::string>>& SCFinestraDispositivo::pannelliSchermi() {
    static const std::vector<std::vector<std::string>> pannelli{
        {"gnome-control-center", "display"}, {"xfce4-display-settings"}, {"arandr"}};
    return pannelli;
}

namespace {

// The display-settings programs installed, in their order, with their full paths.
std::vector<std::pair<QString, QStringList>> pannelliInstallati() {
    std::vector<std::pair<QString, QStringList>> installati;
    for (const auto& comando : SCFinestraDispositivo::pannelliSchermi()) {
        const QString percorso = QStandardPaths::findExecutable(QString::fromStdString(comando.front()));
        if (percorso.isEmpty()) continue;
        QStringList argomenti;
        for (std::size_t i = 1; i < comando.size(); ++i) argomenti << QString::fromStdString(comando[i]);
        installati.emplace_back(percorso, argomenti);
    }
    return installati;
}

} // namespace

void SCFinestraDispositivo::mostra(const DispositivoSchermo& dispositivo) { apri(dispositivo, std::nullopt); }

void SCFinestraDispositivo::mostraUSB(const DispositivoUSB& usb) {
    DispositivoSchermo dispositivo;
    dispositivo.nome = usb.nome;
    dispositivo.servizio = "usb:" + usb.nome;
    dispositivo.dispositivo = usb.famiglia();
    apri(dispositivo, usb);
}

void SCFinestraDispositivo::apri(const DispositivoSchermo& dispositivo, const std::optional<DispositivoUSB>& usb) {
    const std::string id = dispositivo.id();
    SCFinestraDispositivo* finestra = SCFinestraDispositivo::finestra(id);
    const bool visibile = finestra && finestra->isVisible();
    if (!finestra) finestra = new SCFinestraDispositivo(dispositivo);
    finestre()[id] = finestra;
    finestra->dispositivo_ = dispositivo;
    if (usb) finestra->usb_ = usb;
    finestra->aggiorna();
    if (!visibile) finestra->adatta(true);
    mostraDavanti(*finestra);
}

void SCFinestraDispositivo::nascondiTutte() {
    for (auto& [id, finestra] : finestre())
        if (finestra) finestra->hide();
}

SCFinestraDispositivo* SCFinestraDispositivo::finestra(const std::string& id) {
    const auto trovata = finestre().find(id);
    return trovata == finestre().end() ? nullptr : trovata->second.data();
}

SCFinestraDispositivo::SCFinestraDispositivo(const DispositivoSchermo& dispositivo)
    : QWidget(nullptr, Qt::Window),
      motore_(ambiente().schermo ? *ambiente().schermo : MotoreSchermo::condiviso()),
      specchio_(ambiente().specchio ? *ambiente().specchio : MotoreSpecchio::condiviso()),
      disponibilita_(ambiente().audio ? *ambiente().audio : DisponibilitaAudio::condivisa()),
      dispositivo_(dispositivo),
      chiaveOsservatore_("finestra-dispositivo-" + std::to_string(reinterpret_cast<std::uintptr_t>(this))) {
    // Closing only hides: the registry keeps the window.
    setAttribute(Qt::WA_DeleteOnClose, false);
    resize(larghezza, 420);
    costruisci();
    chiudiDaTastiera(*this);

    QPointer<SCFinestraDispositivo> debole(this);
    const auto aggiornaSeVive = [debole] {
        if (debole) debole->aggiorna();
    };
    motore_.suCambiamento[chiaveOsservatore_] = aggiornaSeVive;
    specchio_.suCambiamento[chiaveOsservatore_] = aggiornaSeVive;
    WorkQueue& principale = ambiente().principale ? *ambiente().principale : MainQueue::shared();
    inSessioneOsservata_ = NotificationCenter::defaultCenter().addObserver(
        std::string(SezioneSchermoVirtuale::notificaInSessione), principale, [debole] {
            if (debole) debole->aggiornaSessione(true);
        });
    // Whether the sound server answers changes the audio choice at once.
    ascoltoAudio_ = disponibilita_.ascolta([debole](bool) {
        if (debole) debole->aggiornaAudio();
    });

    aggiorna();
    adatta(true);
}

SCFinestraDispositivo::~SCFinestraDispositivo() {
    motore_.suCambiamento.erase(chiaveOsservatore_);
    specchio_.suCambiamento.erase(chiaveOsservatore_);
    if (ascoltoAudio_) disponibilita_.smettiDiAscoltare(*ascoltoAudio_);
}

bool SCFinestraDispositivo::usbFinestra() const { return dispositivo_.servizio.rfind("usb:", 0) == 0; }

bool SCFinestraDispositivo::iOS() const {
    return VirtualDisplayConfig::dispositiviIOS().contains(dispositivo_.dispositivo);
}

void SCFinestraDispositivo::costruisci() {
    icona_ = new QLabel;
    icona_->setFixedSize(36, 30);
    icona_->setAlignment(Qt::AlignCenter);
    nome_ = makeLabel({}, PCFont::title(), PCColor::primaryText);
    nome_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    collegamento_ = makeLabel({}, PCFont::detail(), PCColor::secondaryText);

    auto* colonna = new QVBoxLayout;
    colonna->setSpacing(3);
    colonna->addWidget(nome_);
    colonna->addWidget(collegamento_);
    auto* testata = new QHBoxLayout;
    testata->setSpacing(12);
    testata->addWidget(icona_, 0, Qt::AlignVCenter);
    testata->addLayout(colonna, 1);

    riquadro_ = new SCRiquadro;
    if (iOS())
        riquadro_->setContenuto(contenutoIOS());
    else
        costruisciSezioneMac();

    root_ = new QVBoxLayout(this);
    root_->setContentsMargins(PCMetrics::padding, PCMetrics::topInset, PCMetrics::padding, PCMetrics::bottomInset);
    root_->setSpacing(16);
    // adatta gives the height; the layout must not hold the window taller.
    root_->setSizeConstraint(QLayout::SetNoConstraint);
    root_->addLayout(testata);
    root_->addWidget(riquadro_);
    if (usbFinestra()) {
        scatolaSpecchio_ = creaScatolaSpecchio();
        scatolaSpecchio_->hide();
        root_->addWidget(scatolaSpecchio_);
    } else {
        scatolaAudio_ = creaScatolaAudio();
        root_->addWidget(scatolaAudio_);
    }
    root_->addStretch(1);
}

void SCFinestraDispositivo::costruisciSezioneMac() {
    sezione_ = new SezioneSchermoVirtuale;
    sezione_->setDispositivo(dispositivo_.id());
    QPointer<SCFinestraDispositivo> debole(this);
    sezione_->isPipelineActiveChecker = [debole] { return debole && debole->estesoQui(); };
    sezione_->onDensityChangeRequested = [](double densita) {
        return SCFinestraSchermo::cambiaDensita && SCFinestraSchermo::cambiaDensita(densita);
    };
    sezione_->onDisconnectRequested = [] {
        if (SCFinestraSchermo::disconnetti) SCFinestraSchermo::disconnetti();
    };
    sezione_->onFrameRateChangeRequested = [](std::int64_t fotogrammi) {
        return SCFinestraSchermo::cambiaFotogrammi && SCFinestraSchermo::cambiaFotogrammi(static_cast<int>(fotogrammi));
    };
    sezione_->suAltezzaCambiata = [debole] {
        if (debole) debole->adatta(false);
    };
    riquadro_->setContenuto(sezione_);
}

QWidget* SCFinestraDispositivo::contenutoIOS() {
    auto* contenuto = new QWidget;
    auto* layout = pila(contenuto, 8);

    interruttoreIOS_ = new Interruttore;
    interruttoreIOS_->setChecked(true);
    interruttoreIOS_->setEnabled(false);
    interruttoreIOS_->setAccessibleName(testo("sc.dispositivo.ios.adatta"));
    lucchettoIOS_ = Lockdown::lucchettoNascosto("launchwindow.virtual_display.ios.auto.title",
                                                "sc.dispositivo.ios.lucchetto");
    lucchettoIOS_->show();
    auto* adatta = new QHBoxLayout;
    adatta->setSpacing(5);
    adatta->addWidget(makeLabel(testo("sc.dispositivo.ios.adatta"), PCFont::button(), PCColor::primaryText), 0,
                      Qt::AlignVCenter);
    adatta->addWidget(lucchettoIOS_, 0, Qt::AlignVCenter);
    adatta->addStretch(1);
    adatta->addWidget(interruttoreIOS_, 0, Qt::AlignVCenter);
    layout->addLayout(adatta);

    inUsoIOS_ = makeLabel({}, PCFont::detail(), PCColor::accent);
    inUsoIOS_->hide();
    layout->addWidget(inUsoIOS_);
    auto* suggerimento = nota();
    suggerimento->setText(testo("launchwindow.virtual_display.ios.hint"));
    layout->addWidget(suggerimento);
    layout->addSpacing(14 - 8);

    grandezzaIOS_ = new QComboBox;
    etichettaGrandezzaIOS_ =
        makeLabel(testo("sc.dispositivo.ios.grandezza.label"), PCFont::button(), PCColor::primaryText);
    grandezzaIOS_->setAccessibleName(etichettaGrandezzaIOS_->text());
    QObject::connect(grandezzaIOS_, &QComboBox::activated, this, [this](int) { grandezzaIOSCambiata(); });
    rigaGrandezzaIOS_ = new QWidget;
    auto* rigaGrandezza = new QHBoxLayout(rigaGrandezzaIOS_);
    rigaGrandezza->setContentsMargins(0, 0, 0, 0);
    rigaGrandezza->setSpacing(8);
    rigaGrandezza->addWidget(etichettaGrandezzaIOS_, 0, Qt::AlignVCenter);
    rigaGrandezza->addWidget(grandezzaIOS_, 0, Qt::AlignVCenter);
    rigaGrandezza->addStretch(1);
    rigaGrandezzaIOS_->hide();
    layout->addWidget(rigaGrandezzaIOS_);
    notaGrandezzaIOS_ = nota();
    notaGrandezzaIOS_->hide();
    layout->addWidget(notaGrandezzaIOS_);
    layout->addSpacing(14 - 8);

    fotogrammiIOS_ = new QComboBox;
    for (std::int64_t valore : VirtualDisplayConfig::fotogrammiOptions)
        fotogrammiIOS_->addItem(QString::number(valore), QVariant::fromValue<qlonglong>(valore));
    etichettaFotogrammiIOS_ =
        makeLabel(testo("launchwindow.virtual_display.fps.label"), PCFont::button(), PCColor::primaryText);
    fotogrammiIOS_->setAccessibleName(etichettaFotogrammiIOS_->text());
    QObject::connect(fotogrammiIOS_, &QComboBox::activated, this, [this](int) { fotogrammiIOSCambiati(); });
    auto* rigaFotogrammi = new QHBoxLayout;
    rigaFotogrammi->setSpacing(8);
    rigaFotogrammi->addWidget(etichettaFotogrammiIOS_, 0, Qt::AlignVCenter);
    rigaFotogrammi->addWidget(fotogrammiIOS_, 0, Qt::AlignVCenter);
    rigaFotogrammi->addStretch(1);
    layout->addLayout(rigaFotogrammi);
    notaFotogrammiIOS_ = nota();
    layout->addWidget(notaFotogrammiIOS_);
    return contenuto;
}

SCRiquadro* SCFinestraDispositivo::creaScatolaSpecchio() {
    auto* contenuto = new QWidget;
    auto* layout = pila(contenuto, 10);
    layout->addWidget(titoloScatola("sc.disp.specchio.titolo"));
    spuntaSpecchio_ = new QCheckBox(testo("sc.disp.specchio.automatico"));
    spuntaSpecchio_->setAccessibleName(spuntaSpecchio_->text());
    spuntaSpecchio_->setFont(PCFont::button());
    // However the box changes (a click, the keyboard, a screen reader's
    // toggle action), the setting follows; the refresh sets it unheard.
    QObject::connect(spuntaSpecchio_, &QCheckBox::toggled, this, [this] { cambiaSpecchioAutomatico(); });
    layout->addWidget(spuntaSpecchio_);
    layout->addSpacing(6 - 10);
    notaSpecchio_ = nota();
    notaSpecchio_->setText(testo("sc.disp.specchio.nota"));
    layout->addWidget(notaSpecchio_);
    layout->addSpacing(14 - 10);
    misuraSpecchio_ = new Segmenti({testo("sc.specchio.piccolo"), testo("sc.specchio.medio"), testo("sc.specchio.grande")},
                                   PCFont::button());
    misuraSpecchio_->suScelta = [this] { cambiaMisuraSpecchio(); };
    layout->addWidget(rigaConEtichetta("sc.disp.specchio.misura", misuraSpecchio_));
    audioSpecchio_ = new Segmenti({testo("sc.specchio.audio.mac"), testo("sc.specchio.muto")}, PCFont::button());
    audioSpecchio_->suScelta = [this] { cambiaAudioSpecchio(); };
    layout->addWidget(rigaConEtichetta("sc.disp.specchio.audio", audioSpecchio_));
    notaChiusuraSpecchio_ = nota();
    notaChiusuraSpecchio_->setText(testo("sc.disp.specchio.chiudi.nota"));
    layout->addWidget(notaChiusuraSpecchio_);
    auto* scatola = new SCRiquadro;
    scatola->setContenuto(contenuto);
    return scatola;
}

SCRiquadro* SCFinestraDispositivo::creaScatolaAudio() {
    auto* contenuto = new QWidget;
    auto* layout = pila(contenuto, 10);
    layout->addWidget(titoloScatola("sc.disp.audio.titolo"));
    auto* descrizione = nota();
    descrizione->setText(testo("sc.disp.audio.descrizione"));
    layout->addWidget(descrizione);
    layout->addSpacing(14 - 10);

    etichettaAudio_ = makeLabel(testo("sc.disp.audio.titolo"), PCFont::button(), PCColor::primaryText);
    const DispositivoAudio tipo = DispositivoAudio::daModello(dispositivo_.dispositivo);
    comandoAudio_ = new Segmenti({testo("sc.disp.audio.questo"), testo(tipo.chiaveAltro())}, PCFont::button());
    comandoAudio_->setAccessibleName(etichettaAudio_->text());
    comandoAudio_->suScelta = [this] { audioCambiato(); };
    auto* scelta = new QHBoxLayout;
    scelta->setSpacing(12);
    scelta->addWidget(etichettaAudio_, 0, Qt::AlignVCenter);
    scelta->addWidget(comandoAudio_, 0, Qt::AlignVCenter);
    scelta->addStretch(1);
    layout->addLayout(scelta);
    notaAudio_ = nota();
    notaAudio_->hide();
    layout->addWidget(notaAudio_);

    QPointer<SCFinestraDispositivo> debole(this);
    avvisoAudio_ = new AvvisoRegistrazioneSchermo("sc.disp.audio.permesso", "sc.disp.audio.permesso.bold", false,
                                                  [debole] {
                                                      return debole && debole->isVisible() &&
                                                             !debole->statoAudio().pallino;
                                                  });
    avvisoAudio_->suConcesso = [debole] {
        if (debole) debole->aggiornaAudio();
    };
    avvisoAudio_->setContentsMargins(0, 0, 0, 0);
    avvisoAudio_->hide();
    layout->addWidget(avvisoAudio_);

    auto* scatola = new SCRiquadro;
    scatola->setContenuto(contenuto);
    return scatola;
}

SCRiquadro* SCFinestraDispositivo::creaScatolaMacOS() {
    auto* contenuto = new QWidget;
    auto* layout = pila(contenuto, 10);
    pulsanteMacOS_ = new QPushButton(testo("sc.disp.macos"));
    pulsanteMacOS_->setAccessibleName(pulsanteMacOS_->text());
    pulsanteMacOS_->setFont(PCFont::button());
    QObject::connect(pulsanteMacOS_, &QPushButton::clicked, this, [this] { apriImpostazioniSchermi(); });
    layout->addWidget(pulsanteMacOS_, 0, Qt::AlignLeft);
    notaMacOS_ = nota();
    layout->addWidget(notaMacOS_);
    erroreMacOS_ = nota();
    erroreMacOS_->setText(testo("sc.disp.macos.fallito"));
    Tinta::testo(erroreMacOS_, PCColor::bad);
    erroreMacOS_->hide();
    layout->addWidget(erroreMacOS_);
    auto* scatola = new SCRiquadro;
    scatola->setContenuto(contenuto);
    scatola->hide();
    // Before the audio box, or last in a window without one.
    root_->insertWidget(root_->indexOf(scatolaAudio_ ? static_cast<QWidget*>(scatolaAudio_) : scatolaSpecchio_) +
                            (scatolaAudio_ ? 0 : 1),
                        scatola);
    return scatola;
}

bool SCFinestraDispositivo::inSessioneCon() const {
    return motore_.inSessione() && motore_.chiaveEstesa() == dispositivo_.id();
}

bool SCFinestraDispositivo::estesoQui() const {
    return SCFinestraSchermo::estensioneAttiva && SCFinestraSchermo::estensioneAttiva() &&
           motore_.chiaveEstesa() == dispositivo_.id();
}

void SCFinestraDispositivo::aggiorna() {
    const std::string id = dispositivo_.id();
    for (const auto& trovato : motore_.trovati())
        if (trovato.id() == id) {
            dispositivo_ = trovato;
            break;
        }
    const QString nome = QString::fromStdString(Testo::perMostrare(dispositivo_.nome));
    setWindowTitle(nome);
    impostaTesto(nome_, nome);
    std::string simbolo = AspettoDispositivo::simbolo(dispositivo_);
    if (!SimboliDiSistema::immagine(simbolo, 26)) simbolo = "display";
    Tinta::simbolo(icona_, Simbolo{simbolo, 26, QFont::Normal, Colori::etichettaSecondaria, {}});

    const bool sessione = inSessioneCon();
    const auto collegamento = CollegamentoDispositivo::calcola(
        usbFinestra(), sessione, dispositivo_.tipoCollegamento(), sessione ? motore_.stradaSessione() : std::nullopt);
    impostaTesto(collegamento_, QString::fromStdString(collegamento.testo));
    Tinta::testo(collegamento_, collegamento.accento ? PCColor::accent : PCColor::secondaryText);

    if (sezione_) {
        sezione_->setSuWiFi(collegamento.wifi);
        sezione_->setSchermoInAffanno(sessione && motore_.schermoInAffanno());
    }
    if (iOS()) aggiornaFotogrammi(collegamento.wifi);
    aggiornaGrandezza();
    aggiornaSpecchio();
    aggiornaScatolaMacOS();
    aggiornaAudio();
    aggiornaSessione(false);
}

void SCFinestraDispositivo::aggiornaFotogrammi(bool wifi) {
    if (!fotogrammiIOS_) return;
    const auto config = VirtualDisplayConfig::load(dispositivo_.id());
    const auto tendina =
        TendinaFotogrammi::calcola(config.fotogrammi, wifi, SenderConfig::cavoLimitaA30(), "sc.dispositivo.ios.fps.hint");
    const int indice = fotogrammiIOS_->findData(QVariant::fromValue<qlonglong>(tendina.mostrato));
    if (indice >= 0 && indice != fotogrammiIOS_->currentIndex()) fotogrammiIOS_->setCurrentIndex(indice);
    if (fotogrammiIOS_->isEnabled() != tendina.attiva) fotogrammiIOS_->setEnabled(tendina.attiva);
    Tinta::testo(etichettaFotogrammiIOS_, tendina.attiva ? PCColor::primaryText : PCColor::tertiaryText);
    impostaTesto(notaFotogrammiIOS_, testo(tendina.nota));
}

void SCFinestraDispositivo::aggiornaGrandezza() {
    if (!iOS() || !rigaGrandezzaIOS_) return;
    const auto grandezze = GrandezzeIOS::calcola(usbFinestra() ? std::nullopt : dispositivo_.pannello,
                                                 dispositivo_.scelteGrandezza, dispositivo_.id());
    const bool nascoste = !grandezze;
    if (rigaGrandezzaIOS_->isHidden() != nascoste || notaGrandezzaIOS_->isHidden() != nascoste) {
        rigaGrandezzaIOS_->setHidden(nascoste);
        notaGrandezzaIOS_->setHidden(nascoste);
        adatta(false);
    }
    if (!grandezze) return;
    bool uguali = grandezzaIOS_->count() == static_cast<int>(grandezze->voci.size());
    for (int i = 0; uguali && i < grandezzaIOS_->count(); ++i) {
        const auto& voce = grandezze->voci[static_cast<std::size_t>(i)];
        uguali = grandezzaIOS_->itemText(i).toStdString() == voce.titolo &&
                 grandezzaIOS_->itemData(i).toString().toStdString() == voce.valore;
    }
    if (!uguali) {
        grandezzaIOS_->clear();
        for (const auto& voce : grandezze->voci)
            grandezzaIOS_->addItem(QString::fromStdString(voce.titolo), QString::fromStdString(voce.valore));
    }
    const int selezionata = static_cast<int>(grandezze->selezionata);
    if (grandezzaIOS_->currentIndex() != selezionata) grandezzaIOS_->setCurrentIndex(selezionata);
    impostaTesto(notaGrandezzaIOS_, testo(grandezze->nota));
}

void SCFinestraDispositivo::aggiornaSpecchio() {
    if (usb_) {
        for (const auto& collegato : specchio_.collegati)
            if (collegato.nome == usb_->nome) {
                usb_ = collegato;
                break;
            }
    }
    const bool mostra = usbFinestra() && usb_;
    if (usb_ && scatolaSpecchio_) {
        {
            const QSignalBlocker zitto(spuntaSpecchio_);
            spuntaSpecchio_->setChecked(specchio_.automatico(usb_->nome));
        }
        misuraSpecchio_->seleziona(MisuraSpecchio::segmento(specchio_.grandezza(usb_->nome)));
        audioSpecchio_->seleziona(specchio_.muto(usb_->nome) ? 1 : 0);
    }
    const bool scatolaGiusta = !scatolaSpecchio_ || scatolaSpecchio_->isHidden() != mostra;
    if (scatolaGiusta && riquadro_->isHidden() == usbFinestra()) return;
    if (scatolaSpecchio_) scatolaSpecchio_->setHidden(!mostra);
    riquadro_->setHidden(usbFinestra());
    adatta(false);
}

void SCFinestraDispositivo::aggiornaScatolaMacOS() {
    const auto ruolo = motore_.ruoloAttuale ? motore_.ruoloAttuale() : std::nullopt;
    // Without a program to open, the note would promise a pane that cannot open.
    const bool mostra = inSessioneCon() && ruolo == AppRole::sender && !pannelliInstallati().empty();
    if (!scatolaMacOS_) {
        if (!mostra) return;
        scatolaMacOS_ = creaScatolaMacOS();
    }
    if (scatolaMacOS_->isHidden() != mostra) return;
    scatolaMacOS_->setHidden(!mostra);
    notaMacOS_->setText(QString::fromStdString(
        L10n::format("sc.disp.macos.nota", {Testo::perMostrare(dispositivo_.nome)})));
    adatta(false);
}

void SCFinestraDispositivo::apriImpostazioniSchermi() {
    bool aperto = false;
    for (const auto& [percorso, argomenti] : pannelliInstallati()) {
        if (QProcess::startDetached(percorso, argomenti)) {
            aperto = true;
            break;
        }
        Log::line("Schermo", "⚠️ Impostazioni degli schermi: " + percorso.toStdString() +
                                 " non parte, provo il prossimo");
    }
    if (!aperto) Log::line("Schermo", "❌ Impostazioni degli schermi: nessun programma è partito");
    if (!erroreMacOS_ || erroreMacOS_->isHidden() == aperto) return;
    erroreMacOS_->setHidden(aperto);
    adatta(false);
}

StatoAudio SCFinestraDispositivo::statoAudio() const {
    const bool adatto = disponibilita_.disponibile();
    const auto [riproduce, permesso] = adatto && capacitaAudio ? capacitaAudio(dispositivo_)
                                                               : std::pair{false, PermessoAudio::nonChiesto};
    return StatoAudio::calcola(DispositivoAudio::daModello(dispositivo_.dispositivo), adatto, riproduce, permesso,
                               SceltaAudio::suonaSullAltroMac(dispositivo_.id()) == SceltaAudio::altroMac);
}

void SCFinestraDispositivo::aggiornaAudio() {
    if (usbFinestra() || !comandoAudio_) return;
    const auto comando = ComandoAudio::da(statoAudio());
    if (comandoAudio_->selezionato() != comando.segmento) comandoAudio_->seleziona(comando.segmento);
    if (comandoAudio_->isEnabled() != comando.attivo) comandoAudio_->setEnabled(comando.attivo);
    Tinta::testo(etichettaAudio_, comando.attivo ? PCColor::primaryText : PCColor::tertiaryText);
    bool cambiato = false;
    const QString nuova = comando.nota ? testo(*comando.nota) : QString();
    if (notaAudio_->text() != nuova) {
        notaAudio_->setText(nuova);
        cambiato = true;
    }
    if (notaAudio_->isHidden() != !comando.nota) {
        notaAudio_->setHidden(!comando.nota);
        cambiato = true;
    }
    if (avvisoAudio_->isHidden() != !comando.avviso) {
        avvisoAudio_->setHidden(!comando.avviso);
        cambiato = true;
    }
    if (cambiato) adatta(false);
}

void SCFinestraDispositivo::audioCambiato() {
    const SceltaAudio scelta = comandoAudio_->selezionato() == 1 ? SceltaAudio::altroMac : SceltaAudio::questoMac;
    const std::string id = dispositivo_.id();
    const auto esito = ComandoAudio::scelta(statoAudio(), scelta, SceltaAudio::suonaSullAltroMac(id));
    if (esito.salva) SceltaAudio::salva(scelta, id);
    if (esito.avvisa && suSceltaAudio) suSceltaAudio(id, scelta == SceltaAudio::altroMac);
    aggiornaAudio();
}

void SCFinestraDispositivo::aggiornaSessione(bool forza) {
    const bool qui = estesoQui();
    auto* inSessione = SezioneSchermoVirtuale::inSessione();
    if (inUsoIOS_) {
        const auto pixel = qui && inSessione ? inSessione->schermoAltroMacPixel() : std::nullopt;
        if (pixel) {
            const std::string misura = std::to_string(pixel->first) + " \u00D7 " + std::to_string(pixel->second);
            impostaTesto(inUsoIOS_, QString::fromStdString(L10n::format("sc.dispositivo.ios.in.uso", {misura})));
            inUsoIOS_->show();
        } else {
            inUsoIOS_->clear();
            inUsoIOS_->hide();
        }
    }
    if (sezione_) {
        if (qui && inSessione) {
            if (forza || !sessioneVista_) sezione_->copiaStato(*inSessione);
        } else if (sessioneVista_) {
            sezione_->ricarica();
        }
    }
    sessioneVista_ = qui;
    adatta(false);
}

void SCFinestraDispositivo::fotogrammiIOSCambiati() {
    bool numero = false;
    const qlonglong valore = fotogrammiIOS_->currentData().toLongLong(&numero);
    if (fotogrammiIOS_->currentIndex() < 0 || !numero) return;
    VirtualDisplayConfig::saveFotogrammi(valore, dispositivo_.id());
    if (estesoQui() && SCFinestraSchermo::cambiaFotogrammi) SCFinestraSchermo::cambiaFotogrammi(static_cast<int>(valore));
}

void SCFinestraDispositivo::grandezzaIOSCambiata() {
    const auto grandezza = GrandezzaSchermo::fromRawValue(grandezzaIOS_->currentData().toString().toStdString());
    if (!grandezza) return;
    const std::string id = dispositivo_.id();
    if (*grandezza == GrandezzaSchermo::salvata(id, dispositivo_.scelteGrandezza)) return;
    if (!inSessioneCon()) {
        GrandezzaSchermo::salva(*grandezza, id);
        return;
    }
    QPointer<SCFinestraDispositivo> debole(this);
    const bool scollega = SezioneSchermoVirtuale::confermaModifica && SezioneSchermoVirtuale::confermaModifica();
    // The question ran its own event loop: the window or the session may be gone.
    if (!debole) return;
    if (scollega) {
        GrandezzaSchermo::salva(*grandezza, id);
        if (inSessioneCon() && SCFinestraSchermo::disconnetti) SCFinestraSchermo::disconnetti();
    }
    aggiornaGrandezza();
}

void SCFinestraDispositivo::cambiaSpecchioAutomatico() {
    if (usb_) specchio_.impostaAutomatico(spuntaSpecchio_->isChecked(), usb_->nome);
}

void SCFinestraDispositivo::cambiaMisuraSpecchio() {
    if (usb_) specchio_.impostaGrandezza(usb_->nome, MisuraSpecchio::grandezza(misuraSpecchio_->selezionato()));
}

void SCFinestraDispositivo::cambiaAudioSpecchio() {
    if (usb_) specchio_.impostaMuto(audioSpecchio_->selezionato() == 1, usb_->nome);
}

void SCFinestraDispositivo::adatta(bool centra) {
    if (!root_) return;
    root_->activate();
    const int altezza = root_->hasHeightForWidth() ? root_->totalHeightForWidth(larghezza)
                                                    : root_->totalSizeHint().height();
    resize(larghezza, altezza);
    // Wrapping labels may ask for more than they take once laid out at the
    // window's width: the content's real bottom decides.
    root_->setGeometry(QRect(0, 0, larghezza, altezza));
    // Laid out, the notes know their lines at the desktop's font: again with
    // the room they need, which reaches this layout through the boxes' own
    // only at their next pass unless they are asked now.
    for (QWidget* scatola : findChildren<QWidget*>())
        if (scatola->layout()) scatola->updateGeometry();
    if (const int minima = root_->minimumSize().height(); minima > altezza)
        root_->setGeometry(QRect(0, 0, larghezza, minima));
    int fondo = PCMetrics::topInset;
    for (int i = 0; i < root_->count(); ++i) {
        QLayoutItem* elemento = root_->itemAt(i);
        if (elemento->spacerItem() || elemento->isEmpty()) continue;
        fondo = std::max(fondo, elemento->geometry().bottom() + 1);
    }
    resize(larghezza, fondo + PCMetrics::bottomInset);
    if (centra) {
        if (const QScreen* schermo = screen() ? screen() : QApplication::primaryScreen()) {
            QRect area = QRect(QPoint(), size());
            area.moveCenter(schermo->availableGeometry().center());
            move(area.topLeft());
        }
    }
    // Otherwise a resize keeps the top-left corner: the window grows and shrinks downward.
}

QString SCFinestraDispositivo::testoNotaFotogrammi() const {
    return notaFotogrammiIOS_ ? notaFotogrammiIOS_->text() : QString();
}

QString SCFinestraDispositivo::testoNotaGrandezza() const {
    return notaGrandezzaIOS_ ? notaGrandezzaIOS_->text() : QString();
}

bool SCFinestraDispositivo::notaGrandezzaVisibile() const {
    return rigaGrandezzaIOS_ && !rigaGrandezzaIOS_->isHidden() && !notaGrandezzaIOS_->isHidden();
}

std::optional<QString> SCFinestraDispositivo::testoNotaAudio() const {
    if (!notaAudio_ || notaAudio_->isHidden()) return std::nullopt;
    return notaAudio_->text();
}

} // namespace orvanto
