#include "mirror/ui/SPRigaDispositivo.hpp"

#include "control/ui/PCLabel.hpp"
#include "foundation/L10n.hpp"
#include "foundation/Testo.hpp"
#include "foundation/ui/Caratteri.hpp"
#include "foundation/ui/SimboliDiSistema.hpp"
#include "foundation/ui/Tinta.hpp"
#include "mirror/DispositivoUSB.hpp"
#include "screen/ui/SCRigaDispositivo.hpp"

#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>

namespace orvanto {

static_assert(SPRigaDispositivo::altezza == SCRigaDispositivo::altezza);

namespace {

constexpr int margineSinistro = 12;
constexpr int margineDestro = 10;
constexpr int latoIcona = 24;
constexpr int spazioIcona = 10;
// Where the name starts; the separator starts there too.
constexpr int inizioTesto = margineSinistro + latoIcona + spazioIcona;

QString testoRiga(std::string_view chiave) {
    return QString::fromStdString(L10n::text(chiave));
}

std::string simboloPer(const std::string& id, const std::string& nome) {
    std::string simbolo = DispositivoUSB{id, nome}.famiglia() == "ipad" ? "ipad.landscape" : "iphone";
    if (!SimboliDiSistema::immagine(simbolo, 18)) simbolo = "display";
    return simbolo;
}

} // namespace

SPRigaDispositivo::SPRigaDispositivo(const std::string& id, const std::string& nome, bool inCorso,
                                     bool ultima, QWidget* parent)
    : QWidget(parent), id_(id), inCorso_(inCorso), simbolo_(simboloPer(id, nome)),
      nome_(makeLabel(QString::fromStdString(Testo::perMostrare(nome)), Caratteri::sistema(13, QFont::Medium),
                      Colori::etichetta)),
      pulsante_(new QPushButton(testoRiga(inCorso ? "sc.riga.ferma.specchio" : "sc.riga.specchia"))),
      ingranaggio_(new QToolButton) {
    setFixedHeight(altezza);

    auto* icona = new QLabel;
    icona->setFixedSize(latoIcona, 20);
    icona->setAlignment(Qt::AlignCenter);
    Tinta::simbolo(icona, Simbolo{simbolo_, 18, QFont::Normal, Colori::etichettaSecondaria, {}});

    // The name is the device's own: a tool tip would take markup in it as its own.
    nome_->setToolTip(Qt::convertFromPlainText(nome_->text(), Qt::WhiteSpaceNormal));
    QLabel* viaCavo =
        makeLabel(testoRiga("sc.riga.via.cavo"), Caratteri::sistema(11), Colori::etichettaSecondaria);
    for (QLabel* etichetta : {nome_, viaCavo})
        etichetta->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    auto* testi = new QVBoxLayout;
    testi->setSpacing(1);
    testi->addWidget(nome_);
    testi->addWidget(viaCavo);

    pulsante_->setFont(Caratteri::sistema(12, inCorso ? QFont::Normal : QFont::Medium));
    pulsante_->setAccessibleName(pulsante_->text());
    pulsante_->setAutoDefault(false);
    pulsante_->setMinimumWidth(120);
    connect(pulsante_, &QPushButton::clicked, this, [this] { premuto(); });

    ingranaggio_->setAutoRaise(true);
    ingranaggio_->setToolTip(testoRiga("sc.dispositivo.impostazioni"));
    Tinta::simbolo(ingranaggio_, Simbolo{"gearshape", 14, QFont::Normal, Colori::etichettaSecondaria,
                                         testoRiga("sc.dispositivo.impostazioni")});
    connect(ingranaggio_, &QToolButton::clicked, this, [this] { premutoIngranaggio(); });

    auto* riga = new QHBoxLayout(this);
    riga->setContentsMargins(margineSinistro, 0, margineDestro, 0);
    riga->setSpacing(0);
    riga->addWidget(icona, 0, Qt::AlignVCenter);
    riga->addSpacing(spazioIcona);
    riga->addLayout(testi, 1);
    riga->addSpacing(10);
    riga->addWidget(ingranaggio_, 0, Qt::AlignVCenter);
    riga->addSpacing(6);
    riga->addWidget(pulsante_, 0, Qt::AlignVCenter);

    if (!ultima) {
        separatore_ = new QFrame(this);
        separatore_->setFrameShape(QFrame::HLine);
        separatore_->setFrameShadow(QFrame::Plain);
        Tinta::testo(separatore_, Colori::separatore);
    }
}

void SPRigaDispositivo::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (separatore_)
        separatore_->setGeometry(inizioTesto, height() - 1, width() - margineDestro - inizioTesto, 1);
}

void SPRigaDispositivo::premuto() {
    // A copy: what it does may rebuild the list this row is in.
    const auto azione = inCorso_ ? suFerma : suSpecchia;
    if (azione) azione();
}

void SPRigaDispositivo::premutoIngranaggio() {
    const auto azione = suImpostazioni;
    if (azione) azione();
}

} // namespace orvanto
