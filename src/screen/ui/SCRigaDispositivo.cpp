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
    : QWidget(parent), stato_(stato), pulsante_(PulsanteRiga::per(stato, puoEstendere)) {
    setFixedHeight(altezza);
    if (stato == Stato::inUso) fondo_ = new FondoRigaInUso(this);

    auto* icona = new QLabel;
    icona->setFixedSize(latoIcona, 20);
    icona->setAlignment(Qt::AlignCenter);
    std::string nomeSimbolo = simbolo(dispositivo);
    if (!SimboliDiSistema::immagine(nomeSimbolo, 18)) nomeSimbolo = "display";
    Tinta::simbolo(icona, Simbolo{nomeSimbolo, 18, QFont::Normal, Colori::etichettaSecondaria, {}});

    auto* etichettaNome = makeLabel(QString::fromStdString(Testo::perMostrare(nome)), sistema(13, QFont::Medium), Colori::etichetta);
    auto* dettaglio =
        makeLabel(QString::fromStdString(AspettoDispositivo::dettaglio(dispositivo, dispositivo.tipoCollegamento())),
                  sistema(11, QFont::Normal), Colori::etichettaSecondaria);
    for (QLabel* etichetta : {static_cast<QLabel*>(etichettaNome), static_cast<QLabel*>(dettaglio)})
        etichetta->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    auto* pila = new QVBoxLayout;
    pila->setSpacing(1);
    pila->addWidget(etichettaNome);
    pila->addWidget(dettaglio);

    auto* rotella = new Rotella;
    if (stato == Stato::inCorso)
        rotella->avvia();
    else
        rotella->ferma();

    auto* ingranaggio = new QToolButton;
    ingranaggio->setAutoRaise(true);
    ingranaggio->setToolTip(testoDispositivo("sc.dispositivo.impostazioni"));
    Tinta::simbolo(ingranaggio, Simbolo{"gearshape", 14, QFont::Normal, Colori::etichettaSecondaria,
                                        testoDispositivo("sc.dispositivo.impostazioni")});
    ingranaggio->setVisible(pulsante_.ingranaggio);
    QObject::connect(ingranaggio, &QToolButton::clicked, this, [this] { premutoIngranaggio(); });

    auto* pulsante = new QPushButton(testoDispositivo(pulsante_.titolo));
    pulsante->setAccessibleName(pulsante->text());
    pulsante->setFont(sistema(12, pulsante_.medio ? QFont::Medium : QFont::Normal));
    pulsante->setMinimumWidth(92);
    pulsante->setEnabled(pulsante_.abilitato);
    if (pulsante_.suggerimento) pulsante->setToolTip(testoDispositivo(*pulsante_.suggerimento));
    QObject::connect(pulsante, &QPushButton::clicked, this, [this] { premuto(); });

    auto* riga = new QHBoxLayout(this);
    riga->setContentsMargins(margineSinistro, 0, margineDestro, 0);
    riga->setSpacing(0);
    riga->addWidget(icona, 0, Qt::AlignVCenter);
    riga->addSpacing(spazioIcona);
    riga->addLayout(pila, 1);
    riga->addSpacing(10);
    riga->addWidget(rotella, 0, Qt::AlignVCenter);
    riga->addSpacing(8);
    riga->addWidget(ingranaggio, 0, Qt::AlignVCenter);
    riga->addSpacing(6);
    riga->addWidget(pulsante, 0, Qt::AlignVCenter);

    if (!ultima) {
        separatore_ = new QFrame(this);
        separatore_->setFrameShape(QFrame::HLine);
        separatore_->setFrameShadow(QFrame::Plain);
        Tinta::testo(separatore_, Colori::separatore);
    }
}

void SCRigaDispositivo::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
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
