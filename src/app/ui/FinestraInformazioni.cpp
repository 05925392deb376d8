#include "app/ui/FinestraInformazioni.hpp"

#include "app/BuildInfo.hpp"
#include "foundation/ui/Tinta.hpp"
#include "foundation/L10n.hpp"
#include "foundation/ui/Caratteri.hpp"

#include <QApplication>
#include <QIcon>
#include <QLabel>
#include <QVBoxLayout>

namespace orvanto::FinestraInformazioni {
namespace {

QString qsInformazioni(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

QLabel* testo(const QString& contenuto, double punti, QFont::Weight peso, Colori::Ruolo colore,
              Qt::Alignment allineamento) {
    auto* label = new QLabel(contenuto);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    label->setFont(Caratteri::sistema(punti, peso));
    label->setAlignment(allineamento);
    label->setFixedWidth(larghezza);
    label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    Tinta::testo(label, colore);
    return label;
}

QLabel* icona() {
    auto* label = new QLabel;
    label->setFixedSize(96, 96);
    label->setAlignment(Qt::AlignCenter);
    QIcon icon = QApplication::windowIcon();
    if (icon.isNull()) icon = QIcon(QString::fromStdString(BuildInfo::icona().string()));
    if (!icon.isNull()) label->setPixmap(icon.pixmap(QSize(96, 96), label->devicePixelRatioF()));
    return label;
}

} // namespace

QString rigaVersione(std::string_view versione, std::string_view build) {
    QString riga = qsInformazioni(versione);
    if (!build.empty()) riga += QStringLiteral(" (") + qsInformazioni(build) + QStringLiteral(")");
    return riga;
}

QWidget* contenuto(const QString& descrizione) {
    auto* contenitore = new QWidget;
    auto* pila = new QVBoxLayout(contenitore);
    // The window keeps its title bar, so the top inset is what lies below it.
    pila->setContentsMargins(24, 20, 24, 20);
    pila->setSpacing(2);
    pila->setSizeConstraint(QLayout::SetFixedSize);
    const auto centro = Qt::AlignHCenter;

    pila->addWidget(icona(), 0, centro);
    pila->addSpacing(6);
    pila->addWidget(testo(qsInformazioni(BuildInfo::nome), 22, QFont::Bold, Colori::etichetta, Qt::AlignCenter), 0, centro);
    pila->addWidget(testo(rigaVersione(BuildInfo::versione, BuildInfo::numeroBuild()), 12, QFont::Normal,
                          Colori::etichettaSecondaria, Qt::AlignCenter),
                    0, centro);
    pila->addSpacing(14);

    auto* colonna = new QVBoxLayout;
    colonna->setSpacing(3);
    const auto naturale = Qt::AlignLeading | Qt::AlignVCenter;
    colonna->addWidget(testo(QString::fromStdString(L10n::text("about.section.developed_by")), 12, QFont::DemiBold,
                             Colori::etichetta, naturale));
    colonna->addWidget(testo(qsInformazioni(BuildInfo::sviluppatore), 12, QFont::Normal, Colori::etichetta, naturale));
    colonna->addSpacing(10);
    colonna->addWidget(testo(QString::fromStdString(L10n::text("about.section.features")), 12, QFont::DemiBold,
                             Colori::etichetta, naturale));
    colonna->addWidget(testo(descrizione, 12, QFont::Normal, Colori::etichetta, naturale));
    pila->addLayout(colonna);

    pila->addSpacing(16);
    pila->addWidget(testo(qsInformazioni(L10n::text("about.rights")), 11, QFont::Normal, Colori::etichettaSecondaria, Qt::AlignCenter), 0,
                    centro);
    return contenitore;
}

} // namespace orvanto::FinestraInformazioni
