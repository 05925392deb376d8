#include "screen/ui/SCRigaDispositivo.hpp"

#include "control/ui/PCLabel.hpp"
#include "foundation/L10n.hpp"
#include "foundation/Testo.hpp"
#include "foundation/ui/Rotella.hpp"
#include "foundation/ui/SimboliDiSistema.hpp"
#include "foundation/ui/Tinta.hpp"
#include "screen/AspettoDispositivo.hpp"
#include "screen/ui/FondoRigaInUso.hpp"

#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <utility>

namespace orvanto {

namespace {

constexpr int margineSinistro = 12;
constexpr int margineDestro = 10;
constexpr int latoIcona = 24;
constexpr int spazioIcona = 10;
// Where the name and detail start; the separator starts there too.
constexpr int inizioTesto = margineSinistro + latoIcona + spazioIcona;

QString testoDispositivo(std::string_view chiave) { return QString::fromStdString(L10n::text(chiave)); }

QFont sistema(double punti, QFont::Weight peso) {
    QFont font;
    font.setPointSizeF(punti);
    font.setWeight(peso);
    return font;
}

} // namespace

QColor coloreIconaSchermo(const QPalette& palette) {
    return Colori::scuro(palette) ? QColor(90, 145, 199) : QColor(10, 37, 64);
}

std::string SCRigaDispositivo::simbolo(const DispositivoSchermo& dispositivo) {
    return AspettoDispositivo::simbolo(dispositivo);
}

std::optional<std::string> SCRigaDispositivo::nomeModello(std::string_view modello) {
    return AspettoDispositivo::nomeModello(modello);
}

SCRigaDispositivo::SCRigaDispositivo(const DispositivoSchermo& dispositivo, const std::string& nome, Stato stato,
                                     bool puoEstendere, bool ultima, QWidget* parent)
    : QWidget(parent), icona_(new QLabel),
      nome_(makeLabel({}, sistema(13, QFont::Medium), Colori::etichetta)),
      dettaglio_(makeLabel({}, sistema(11, QFont::Normal), Colori::etichettaSecondaria)),
      rotella_(new Rotella), ingranaggio_(new QToolButton), bottone_(new QPushButton) {
    setFixedHeight(altezza);
    icona_->setFixedSize(latoIcona, 20);
    icona_->setAlignment(Qt::AlignCenter);
    for (QLabel* etichetta : {nome_, dettaglio_})
        etichetta->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    auto* pila = new QVBoxLayout;
    pila->setSpacing(1);
    pila->addWidget(nome_);
    pila->addWidget(dettaglio_);

    ingranaggio_->setAutoRaise(true);
    ingranaggio_->setToolTip(testoDispositivo("sc.dispositivo.impostazioni"));
    Tinta::simbolo(ingranaggio_, Simbolo{"gearshape", 14, QFont::Normal, Colori::etichettaSecondaria,
                                         testoDispositivo("sc.dispositivo.impostazioni")});
    QObject::connect(ingranaggio_, &QToolButton::clicked, this, [this] { premutoIngranaggio(); });

    bottone_->setMinimumWidth(92);
    QObject::connect(bottone_, &QPushButton::clicked, this, [this] { premuto(); });

    auto* riga = new QHBoxLayout(this);
    riga->setContentsMargins(margineSinistro, 0, margineDestro, 0);
    riga->setSpacing(0);
    riga->addWidget(icona_, 0, Qt::AlignVCenter);
    riga->addSpacing(spazioIcona);
    riga->addLayout(pila, 1);
    riga->addSpacing(10);
    riga->addWidget(rotella_, 0, Qt::AlignVCenter);
    riga->addSpacing(8);
    riga->addWidget(ingranaggio_, 0, Qt::AlignVCenter);
    riga->addSpacing(6);
    riga->addWidget(bottone_, 0, Qt::AlignVCenter);

    imposta(dispositivo, nome, stato, puoEstendere, ultima);
}

void SCRigaDispositivo::imposta(const DispositivoSchermo& dispositivo, const std::string& nome, Stato stato,
                                bool puoEstendere, bool ultima) {
    id_ = dispositivo.id();
    stato_ = stato;
    pulsante_ = PulsanteRiga::per(stato, puoEstendere);

    std::string nomeSimbolo = simbolo(dispositivo);
    if (!SimboliDiSistema::immagine(nomeSimbolo, 18)) nomeSimbolo = "display";
    Tinta::simbolo(icona_, Simbolo{nomeSimbolo, 18, QFont::Normal, Colori::etichettaSecondaria, {}});
    nome_->setText(QString::fromStdString(Testo::perMostrare(nome)));
    dettaglio_->setText(
        QString::fromStdString(AspettoDispositivo::dettaglio(dispositivo, dispositivo.tipoCollegamento())));

    if (stato == Stato::inCorso)
        rotella_->avvia();
    else
        rotella_->ferma();
    ingranaggio_->setVisible(pulsante_.ingranaggio);

    bottone_->setText(testoDispositivo(pulsante_.titolo));
    bottone_->setAccessibleName(bottone_->text());
    bottone_->setFont(sistema(12, pulsante_.medio ? QFont::Medium : QFont::Normal));
    bottone_->setEnabled(pulsante_.abilitato);
    bottone_->setToolTip(pulsante_.suggerimento ? testoDispositivo(*pulsante_.suggerimento) : QString());

    if ((stato == Stato::inUso) != (fondo_ != nullptr)) {
        delete std::exchange(fondo_, nullptr);
        if (stato == Stato::inUso) {
            fondo_ = new FondoRigaInUso(this);
            fondo_->show();
        }
    }
    if (ultima != (separatore_ == nullptr)) {
        delete std::exchange(separatore_, nullptr);
        if (!ultima) {
            separatore_ = new QFrame(this);
            separatore_->setFrameShape(QFrame::HLine);
            separatore_->setFrameShadow(QFrame::Plain);
            Tinta::testo(separatore_, Colori::separatore);
            separatore_->show();
        }
    }
    posizionaDecori();
}

void SCRigaDispositivo::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    posizionaDecori();
}

void SCRigaDispositivo::posizionaDecori() {
    if (fondo_) {
        fondo_->setGeometry(rect().adjusted(4, 2, -4, -2));
        fondo_->lower();
    }
    if (separatore_) separatore_->setGeometry(inizioTesto, height() - 1, width() - margineDestro - inizioTesto, 1);
}

void SCRigaDispositivo::premuto() {
    const std::function<void()>* azione = nullptr;
    switch (pulsante_.azione) {
    case PulsanteRiga::Azione::estendi:
        azione = &suEstendi;
        break;
    case PulsanteRiga::Azione::annulla:
        azione = &suAnnulla;
        break;
    case PulsanteRiga::Azione::ferma:
        azione = &suFerma;
        break;
    case PulsanteRiga::Azione::nessuna:
        break;
    }
    if (azione && *azione) (*azione)();
}

void SCRigaDispositivo::premutoIngranaggio() {
    if (suImpostazioni) suImpostazioni();
}

} // namespace orvanto
