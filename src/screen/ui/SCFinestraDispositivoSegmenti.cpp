#include "screen/ui/SCFinestraDispositivoSegmenti.hpp"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QToolButton>

namespace orvanto {

Segmenti::Segmenti(const std::vector<QString>& titoli, const QFont& font, QWidget* parent)
    : QWidget(parent), gruppo_(new QButtonGroup(this)) {
    auto* riga = new QHBoxLayout(this);
    riga->setContentsMargins(0, 0, 0, 0);
    riga->setSpacing(0);
    for (int i = 0; i < static_cast<int>(titoli.size()); ++i) {
        auto* segmento = new QToolButton;
        segmento->setText(titoli[static_cast<std::size_t>(i)]);
        segmento->setAccessibleName(segmento->text());
        segmento->setFont(font);
        segmento->setCheckable(true);
        segmento->setToolButtonStyle(Qt::ToolButtonTextOnly);
        gruppo_->addButton(segmento, i);
        riga->addWidget(segmento);
    }
    gruppo_->setExclusive(true);
    // Fusion draws a checked tool button barely apart from the others.
    setStyleSheet(QStringLiteral("QToolButton { padding: 3px 10px; border: 1px solid palette(mid); }"
                                 "QToolButton:checked { background: palette(highlight); color: palette(highlighted-text); }"
                                 "QToolButton:disabled:checked { background: palette(mid); }"));
    QObject::connect(gruppo_, &QButtonGroup::idClicked, this, [this](int) {
        if (suScelta) suScelta();
    });
}

int Segmenti::selezionato() const { return gruppo_->checkedId(); }

void Segmenti::seleziona(int indice) {
    if (auto* segmento = gruppo_->button(indice)) segmento->setChecked(true);
}

} // namespace orvanto
