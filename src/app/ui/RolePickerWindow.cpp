#include "app/ui/RolePickerWindow.hpp"

#include "app/UpdateController.hpp"
#include "app/ui/ClickableCardView.hpp"
#include "foundation/ui/Disponibilita.hpp"
#include "foundation/ui/MostraDavanti.hpp"
#include "app/ui/LockdownFascia.hpp"
#include "foundation/ui/PulsanteTondo.hpp"
#include "foundation/ui/Rotella.hpp"
#include "app/ui/SoftButton.hpp"
#include "foundation/ui/Tinta.hpp"
#include "app/ui/TintaSfondo.hpp"
#include "connector/ui/PannelloAssistenti.hpp"
#include "control/ui/PCRolePickerRow.hpp"
#include "foundation/AppVersion.hpp"
#include "foundation/L10n.hpp"
#include "foundation/LanguageManager.hpp"
#include "foundation/ui/Caratteri.hpp"
#include "guide/ui/GDWindowController.hpp"
#include "mirror/ui/SPRolePickerRow.hpp"
#include "screen/ui/SCRolePickerRow.hpp"
#include "transfer/ui/FTRolePickerRow.hpp"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace orvanto {
namespace {

QString qtScelta(const std::string& testo) {
    return QString::fromStdString(testo);
}

QLabel* etichetta(const QString& testo, const QFont& font, QWidget* parent) {
    auto* label = new QLabel(testo, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    return label;
}

// The window manager draws the title bar above our content, where the
// layouts this window was drawn for put 28 points of transparent title bar.
constexpr int margineSuperiore = 50 - 28;
constexpr int margine = 30;

ClickableCardView* scheda(QWidget* riga, ClickableCardView::Stile stile, QWidget* parent) {
    auto* card = new ClickableCardView(parent);
    card->setObjectName(QStringLiteral("scheda"));
    card->setReagisceAlClick(false);
    card->setStile(stile);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(riga);
    return card;
}

} // namespace

RolePickerWindow::RolePickerWindow() : QWidget(nullptr, Qt::Window) {
    costruisci();
}

RolePickerWindow::~RolePickerWindow() = default;

void RolePickerWindow::costruisci() {
    setWindowTitle(qtScelta(L10n::text("rolepicker.app_name")));
    // Close and minimise only: the size is fixed, so there is nothing to zoom.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::WindowMinimizeButtonHint);

    // The window is as large as its content, plus the menu bar that the
    // application puts above it.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    scorrimento_ = new QScrollArea(this);
    scorrimento_->setFrameShape(QFrame::NoFrame);
    // The cards' controls are the stops of Tab, not the area that holds them.
    scorrimento_->setFocusPolicy(Qt::NoFocus);
    scorrimento_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scorrimento_->setWidget(costruisciContenuto());
    scorrimento_->viewport()->setAutoFillBackground(false);
    layout->addWidget(scorrimento_);

    const int larghezzaMisurata = larghezzaContenuto();
    const int misurata = altezzaContenuto(larghezzaMisurata);
    contenitore_->setFixedSize(larghezzaMisurata, misurata > altezzaMinimaAdatta ? misurata : altezzaPredefinita);
    adattaAlloSchermo();
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    // Up to date until a check says otherwise, unless no check can be made.
    mostraAggiornamento(UpdateController::shared().conFonte() ? Aggiornamento{}
                                                              : Aggiornamento{Aggiornamento::Stato::errore, {}, true});
}

QWidget* RolePickerWindow::costruisciContenuto() {
    contenitore_ = new TintaSfondo(this);

    auto* titolo = etichetta(qtScelta(L10n::text("rolepicker.app_name")), Caratteri::sistema(22, QFont::DemiBold),
                             contenitore_);
    auto* sottotitolo =
        etichetta(qtScelta(L10n::text("rolepicker.subtitle")), Caratteri::sistema(13), contenitore_);
    Tinta::testo(sottotitolo, Colori::etichettaSecondaria);

    helpButton_ = new PulsanteTondo(22, contenitore_);
    Tinta::simbolo(helpButton_, Simbolo{"questionmark", 13, QFont::DemiBold, Colori::etichetta,
                                        qtScelta(L10n::text("rolepicker.button.help_tooltip"))});
    helpButton_->setToolTip(qtScelta(L10n::text("rolepicker.button.help_tooltip")));
    connect(helpButton_, &QPushButton::clicked, this, [this] { helpButtonClicked(); });
    Disponibilita::segna(*helpButton_, GDWindowController::disponibile);

    menuLingua_ = new QToolButton(contenitore_);
    menuLingua_->setFont(Caratteri::sistema(12));
    menuLingua_->setToolTip(qtScelta(L10n::text("language.menu.tooltip")));
    menuLingua_->setPopupMode(QToolButton::InstantPopup);
    menuLingua_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // Flat, as the text beside it: a frame only under the pointer.
    menuLingua_->setAutoRaise(true);
    menuLingua_->setText(qtScelta(LanguageManager::current().nome));
    Tinta::simbolo(menuLingua_, Simbolo{"globe", 12, QFont::Normal, Colori::etichetta,
                                        qtScelta(L10n::text("language.menu.tooltip"))});
    menuLingua_->setMenu(costruisciMenuLingua());

    auto* testata = new QHBoxLayout;
    testata->setSpacing(0);
    testata->addWidget(titolo, 0, Qt::AlignVCenter);
    testata->addSpacing(10);
    testata->addStretch(1);
    testata->addWidget(menuLingua_, 0, Qt::AlignVCenter);
    testata->addSpacing(8);
    testata->addWidget(helpButton_, 0, Qt::AlignVCenter);

    screenRowViva_ = new SCRolePickerRow;
    mirrorRowViva_ = new SPRolePickerRow;
    transferRowViva_ = new FTRolePickerRow;
    controlRowViva_ = new PCRolePickerRow;
    lockdownViva_ = new Lockdown::Fascia;
    mirrorRowViva_->suCambioAltezza = [finestra = QPointer<RolePickerWindow>(this)] {
        if (finestra) finestra->adattaAltezza();
    };

    auto* layout = new QVBoxLayout(contenitore_);
    layout->setContentsMargins(margine, margineSuperiore, margine, margine);
    layout->setSpacing(0);
    layout->addLayout(testata);
    layout->addSpacing(4);
    layout->addWidget(sottotitolo);
    layout->addSpacing(24);
    const std::pair<QWidget*, ClickableCardView::Stile> righe[] = {
        {screenRowViva_, ClickableCardView::Stile::scheda},
        {mirrorRowViva_, ClickableCardView::Stile::scheda},
        {transferRowViva_, ClickableCardView::Stile::fascia},
        {controlRowViva_, ClickableCardView::Stile::fascia},
        {lockdownViva_, ClickableCardView::Stile::fascia},
    };
    for (const auto& [riga, stile] : righe) {
        auto* posto = new QWidget(contenitore_);
        // As tall as its card: room to spare goes below the cards.
        posto->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
        auto* margini = new QVBoxLayout(posto);
        margini->setContentsMargins(0, 0, 0, 0);
        margini->addWidget(scheda(riga, stile, posto));
        posti_.push_back({posto, riga});
        layout->addWidget(posto);
    }
    aggiornaSchede();
    layout->addItem(new QSpacerItem(0, 18, QSizePolicy::Minimum, QSizePolicy::Expanding));

    closeButton_ = new SoftButton(contenitore_);
    closeButton_->setTesto(qtScelta(L10n::text("common.button.close")));
    closeButton_->setMinimumWidth(88);
    closeButton_->setFixedHeight(30);
    connect(closeButton_, &QPushButton::clicked, this, [this] { closeClicked(); });

    assistantsButton_ = new SoftButton(contenitore_);
    Tinta::simbolo(assistantsButton_,
                   Simbolo{"waveform", 12, QFont::Normal, Colori::etichettaSecondaria, {}});
    assistantsButton_->setTesto(qtScelta(L10n::text("connettore.titolo")));
    assistantsButton_->setFixedSize(assistantsButton_->sizeHint().width() + 28, 30);
    connect(assistantsButton_, &QPushButton::clicked, this, [this] { apriAssistenti(); });
    Disponibilita::segna(*assistantsButton_, PannelloAssistenti::disponibile);

    auto* piede = new QHBoxLayout;
    piede->setSpacing(0);
    piede->addWidget(closeButton_, 0, Qt::AlignVCenter);
    piede->addSpacing(10);
    piede->addWidget(assistantsButton_, 0, Qt::AlignVCenter);
    piede->addSpacing(16);
    piede->addStretch(1);
    piede->addWidget(costruisciGruppoAggiornamento(), 0, Qt::AlignVCenter);
    layout->addLayout(piede);
    return contenitore_;
}

QMenu* RolePickerWindow::costruisciMenuLingua() {
    auto* menu = new QMenu(menuLingua_);
    const auto scelta = LanguageManager::override();
    // The chosen entry carries one check mark; the others keep its room
    // empty, so that the names line up.
    const QIcon segno(Tinta::immagine(Simbolo{"checkmark", 12, QFont::DemiBold, Colori::etichetta, {}},
                                      Tinta::ereditata(menu), menu->devicePixelRatioF()));
    auto segna = [&segno](QAction* voce, bool scelto) {
        if (scelto) voce->setIcon(segno);
        voce->setIconVisibleInMenu(true);
    };

    QAction* sistema =
        menu->addAction(qtScelta(L10n::format("language.menu.system", {LanguageManager::systemLanguage().nome})));
    segna(sistema, !scelta);
    connect(sistema, &QAction::triggered, this, [this] { linguaDelMacScelta(); });

    menu->addSeparator();
    for (const AppLanguage& lingua : LanguageManager::available()) {
        QAction* voce = menu->addAction(qtScelta(lingua.nome));
        voce->setData(qtScelta(lingua.codice));
        segna(voce, scelta && *scelta == lingua);
        connect(voce, &QAction::triggered, this, [this, voce] { linguaScelta(voce); });
    }
    return menu;
}

QWidget* RolePickerWindow::costruisciGruppoAggiornamento() {
    auto* gruppo = new QWidget(contenitore_);

    // The check button and the spinner share one place, one at a time.
    auto* posto = new QWidget(gruppo);
    posto->setFixedSize(22, 22);
    auto* sovrapposti = new QGridLayout(posto);
    sovrapposti->setContentsMargins(0, 0, 0, 0);

    checkButton_ = new PulsanteTondo(22, posto);
    Tinta::simbolo(checkButton_, Simbolo{"arrow.clockwise", 12, QFont::Normal, Colori::etichetta,
                                         qtScelta(L10n::text("update.button.check"))});
    checkButton_->setToolTip(qtScelta(L10n::text("update.button.check")));
    connect(checkButton_, &QPushButton::clicked, this, [this] { checkUpdatesClicked(); });
    updateSpinner_ = new Rotella(posto);
    sovrapposti->addWidget(checkButton_, 0, 0, Qt::AlignCenter);
    sovrapposti->addWidget(updateSpinner_, 0, 0, Qt::AlignCenter);

    downloadButton_ = new PulsanteTondo(22, gruppo);
    Tinta::simbolo(downloadButton_, Simbolo{"arrow.down", 13, QFont::Bold, Colori::etichetta,
                                            qtScelta(L10n::text("update.button.download"))});
    downloadButton_->setToolTip(qtScelta(L10n::text("update.button.download")));
    downloadButton_->hide();
    connect(downloadButton_, &QPushButton::clicked, this, [this] { downloadUpdateClicked(); });

    updateStatusIcon_ = new QLabel(gruppo);
    updateStatusIcon_->setFixedSize(15, 15);
    updateStatusIcon_->setAlignment(Qt::AlignCenter);

    updateVersionLabel_ = etichetta({}, Caratteri::sistema(11, QFont::Medium), gruppo);
    updateStatusLabel_ = etichetta({}, Caratteri::sistema(10), gruppo);
    auto* testi = new QVBoxLayout;
    testi->setContentsMargins(0, 0, 0, 0);
    testi->setSpacing(1);
    testi->addWidget(updateVersionLabel_);
    testi->addWidget(updateStatusLabel_);

    auto* layout = new QHBoxLayout(gruppo);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(7);
    layout->addWidget(posto, 0, Qt::AlignVCenter);
    layout->addWidget(downloadButton_, 0, Qt::AlignVCenter);
    layout->addWidget(updateStatusIcon_, 0, Qt::AlignVCenter);
    layout->addLayout(testi);
    return gruppo;
}

bool RolePickerWindow::rigaPresente(const QWidget& riga) {
    // A row whose feature is not built yet is an empty widget.
    return riga.layout() || !riga.children().isEmpty() || !riga.minimumSize().isNull();
}

void RolePickerWindow::aggiornaSchede() {
    bool prima = true;
    for (const auto& [posto, riga] : posti_) {
        const bool presente = rigaPresente(*riga);
        // Hidden cards leave no gap: the space goes above the next shown one.
        posto->setVisible(presente);
        posto->layout()->setContentsMargins(0, presente && !prima ? 12 : 0, 0, 0);
        if (presente) prima = false;
    }
}

int RolePickerWindow::larghezzaContenuto() const {
    QLayout* layout = contenitore_->layout();
    layout->invalidate();
    return std::max(larghezza, layout->minimumSize().width());
}

int RolePickerWindow::altezzaContenuto(int larghezzaData) const {
    // A row that changed its size has only asked for a new layout so far.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    // Nested layouts keep the sizes they measured last.
    for (QLayout* annidato : contenitore_->findChildren<QLayout*>()) annidato->invalidate();
    QLayout* layout = contenitore_->layout();
    layout->invalidate();
    // Texts that wrap take the lines they need at this width.
    return layout->hasHeightForWidth() ? layout->totalHeightForWidth(larghezzaData) : layout->sizeHint().height();
}

void RolePickerWindow::mostraAggiornamento(const Aggiornamento& aggiornamento) {
    using Stato = Aggiornamento::Stato;
    updateVersionLabel_->setText(qtScelta(L10n::format("update.version_format", {AppVersion::current})));

    const Stato stato = aggiornamento.stato;
    if (stato == Stato::inControllo) {
        updateSpinner_->avvia();
    } else {
        updateSpinner_->ferma();
    }
    checkButton_->setVisible(stato != Stato::inControllo);
    downloadButton_->setVisible(stato == Stato::disponibile);

    std::optional<Simbolo> icona;
    if (stato == Stato::aggiornato)
        icona = Simbolo{"checkmark.circle.fill", 12, QFont::DemiBold, Colori::verde, {}};
    if (stato == Stato::errore)
        icona =
            Simbolo{"exclamationmark.triangle.fill", 12, QFont::DemiBold, Colori::etichettaSecondaria, {}};
    Tinta::simbolo(updateStatusIcon_, icona);
    updateStatusIcon_->setVisible(icona.has_value());

    switch (stato) {
    case Stato::aggiornato:
        updateStatusLabel_->setText(qtScelta(L10n::text("update.status.up_to_date")));
        break;
    case Stato::inControllo:
        updateStatusLabel_->setText(qtScelta(L10n::text("update.status.checking")));
        break;
    case Stato::errore:
        updateStatusLabel_->setText(
            qtScelta(L10n::text(aggiornamento.senzaFonte ? "update.status.no_source" : "update.status.error")));
        break;
    case Stato::disponibile:
        updateStatusLabel_->setText(
            qtScelta(L10n::format("update.status.available_format", {aggiornamento.versione})));
        break;
    }
    Tinta::testo(updateStatusLabel_,
                 stato == Stato::disponibile ? Colori::arancione : Colori::etichettaSecondaria);
}

void RolePickerWindow::checkUpdatesClicked() {
    mostraAggiornamento({Aggiornamento::Stato::inControllo, {}});
    UpdateController::shared().checkSilently(
        [finestra = QPointer<RolePickerWindow>(this)](const UpdateController::CheckResult& esito) {
            if (!finestra) return;
            using Kind = UpdateController::CheckResult::Kind;
            switch (esito.kind) {
            case Kind::upToDate:
                finestra->mostraAggiornamento({Aggiornamento::Stato::aggiornato, {}});
                break;
            case Kind::error:
                finestra->mostraAggiornamento({Aggiornamento::Stato::errore, {}, esito.senzaFonte});
                break;
            case Kind::updateAvailable:
                finestra->mostraAggiornamento({Aggiornamento::Stato::disponibile, esito.version});
                break;
            }
        });
}

void RolePickerWindow::downloadUpdateClicked() {
    UpdateController::shared().checkNow();
}

void RolePickerWindow::linguaScelta(QAction* voce) {
    if (!voce || voce->data().typeId() != QMetaType::QString) return;
    const std::string codice = voce->data().toString().toStdString();
    const auto& tutte = AppLanguage::all();
    const auto trovata = std::find_if(tutte.begin(), tutte.end(),
                                      [&](const AppLanguage& lingua) { return lingua.codice == codice; });
    if (trovata == tutte.end()) return;
    if (LanguageManager::override() == *trovata) return;
    const AppLanguage lingua = *trovata;
    chiediLingua(lingua.nome, [lingua] { LanguageManager::choose(lingua); });
}

void RolePickerWindow::linguaDelMacScelta() {
    if (!LanguageManager::override()) return;
    chiediLingua(LanguageManager::systemLanguage().nome, [] { LanguageManager::reset(); });
}

void RolePickerWindow::chiediLingua(const std::string& nome, std::function<void()> azione) {
    auto* avviso = new QMessageBox(this);
    avviso->setIcon(QMessageBox::Information);
    avviso->setTextFormat(Qt::PlainText);
    avviso->setText(qtScelta(L10n::text("rolepicker.language_picker.alert.title")));
    avviso->setInformativeText(qtScelta(L10n::format("rolepicker.language_picker.alert.message", {nome})));
    QPushButton* conferma = avviso->addButton(qtScelta(L10n::text("rolepicker.language_picker.alert.confirm")),
                                              QMessageBox::AcceptRole);
    avviso->addButton(qtScelta(L10n::text("rolepicker.language_picker.alert.cancel")), QMessageBox::RejectRole);
    avviso->setDefaultButton(conferma);
    avviso->setAttribute(Qt::WA_DeleteOnClose);
    avviso->setWindowModality(Qt::WindowModal);
    connect(avviso, &QMessageBox::finished, this, [avviso, conferma, azione = std::move(azione)] {
        if (avviso->clickedButton() == conferma) azione();
    });
    avviso->open();
}

void RolePickerWindow::closeClicked() {
    close();
}

void RolePickerWindow::apriAssistenti() {
    PannelloAssistenti::mostra();
}

void RolePickerWindow::helpButtonClicked() {
    if (onShowTutorial) onShowTutorial();
}

void RolePickerWindow::closeEvent(QCloseEvent* event) {
    // The owner keeps this window and may show it again, rows and all.
    event->ignore();
    hide();
}

void RolePickerWindow::adattaAltezza() {
    if (!contenitore_) return;
    aggiornaSchede();
    const int misurata = altezzaContenuto(contenitore_->width());
    if (misurata <= altezzaMinimaAdatta || std::abs(misurata - contenitore_->height()) <= 0.5) return;
    const QPoint angolo = frameGeometry().topLeft();
    contenitore_->setFixedHeight(misurata);
    move(angolo);
    adattaAlloSchermo();
}

int RolePickerWindow::altezzaBordi() const {
    const int menu = altezzaBarraMenu(*this);
    const int titolo = isVisible() && windowHandle() ? std::max(0, frameGeometry().height() - height()) : 0;
    return titolo + menu;
}

void RolePickerWindow::adattaAlloSchermo() {
    const QSize contenuto = contenitore_->size();
    bordiNoti_ = altezzaBordi();
    const QScreen* schermo = screen() ? screen() : QGuiApplication::primaryScreen();
    const QRect area = schermo ? schermo->availableGeometry() : QRect();
    const int libera = schermo ? std::max(altezzaMinimaAdatta, area.height() - bordiNoti_) : contenuto.height();
    const bool scorre = contenuto.height() > libera;
    scorrimento_->setVerticalScrollBarPolicy(scorre ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    const int barraLaterale = scorre ? scorrimento_->verticalScrollBar()->sizeHint().width() : 0;
    scorrimento_->setFixedSize(contenuto.width() + barraLaterale, std::min(contenuto.height(), libera));
    layout()->activate();
    if (!schermo) return;
    // Lifted to keep its bottom on the screen, unless its top would leave it.
    QRect cornice = frameGeometry();
    if (cornice.bottom() > area.bottom()) cornice.moveBottom(area.bottom());
    if (cornice.top() < area.top()) cornice.moveTop(area.top());
    if (cornice.topLeft() != frameGeometry().topLeft()) move(cornice.topLeft());
}

bool RolePickerWindow::event(QEvent* event) {
    const bool fatto = QWidget::event(event);
    // Framed by the window manager only after the first map, and given the
    // menus after it is made: the bars then take their room.
    const auto tipo = event->type();
    if ((tipo == QEvent::Show || tipo == QEvent::Move || tipo == QEvent::Resize || tipo == QEvent::LayoutRequest) &&
        contenitore_ && scorrimento_ && altezzaBordi() != bordiNoti_)
        adattaAlloSchermo();
    return fatto;
}

} // namespace orvanto
