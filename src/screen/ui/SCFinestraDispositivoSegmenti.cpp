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
    // However a segment is picked (a click, the keyboard, a screen reader's
    // toggle action), the pick is told; a selection from code is not.
    QObject::connect(gruppo_, &QButtonGroup::idToggled, this, [this](int, bool scelto) {
        if (scelto && !dalCodice_ && suScelta) suScelta();
    });
}

int Segmenti::selezionato() const { return gruppo_->checkedId(); }

void Segmenti::seleziona(int indice) {
    auto* segmento = gruppo_->button(indice);
    if (!segmento) return;
    dalCodice_ = true;
    segmento->setChecked(true);
    dalCodice_ = false;
}

} // namespace orvanto
