#include "connector/ui/AvvisiComandi.hpp"

#include "foundation/L10n.hpp"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include <algorithm>
#include <memory>

namespace orvanto {

namespace {

QMessageBox* nuovo(const std::string& titolo, const std::string& testo) {
    auto* avviso = new QMessageBox;
    avviso->setTextFormat(Qt::PlainText);
    avviso->setWindowTitle(QString::fromStdString(titolo));
    avviso->setText(QString::fromStdString(titolo));
    avviso->setInformativeText(QString::fromStdString(testo));
    return avviso;
}

} // namespace

AvvisiComandi::~AvvisiComandi() {
    for (const auto& avviso : avvisiAperti_) delete avviso.data();
}

void AvvisiComandi::mostra(const std::string& titolo, const std::string& testo) {
    const QString t = QString::fromStdString(titolo), i = QString::fromStdString(testo);
    const bool giaAperto = std::ranges::any_of(avvisiAperti_, [&](const QPointer<QMessageBox>& a) {
        return a && a->text() == t && a->informativeText() == i;
    });
    if (giaAperto) return;
    while (avvisiAperti_.size() >= massimi) chiudi(avvisiAperti_.front());

    QMessageBox* avviso = nuovo(titolo, testo);
    avviso->setWindowModality(Qt::NonModal);
    avviso->setWindowFlag(Qt::WindowStaysOnTopHint);
    avviso->setAttribute(Qt::WA_ShowWithoutActivating);
    auto* ok = avviso->addButton(QString::fromStdString(L10n::text("common.button.ok")), QMessageBox::AcceptRole);
    ok->setAccessibleName(ok->text());
    // Closing it any way takes it off the list.
    connect(avviso, &QMessageBox::finished, this, [this, avviso] { chiudi(avviso); });
    avvisiAperti_.emplace_back(avviso);
    avviso->show();
}

void AvvisiComandi::chiudi(QMessageBox* avviso) {
    std::erase_if(avvisiAperti_, [&](const QPointer<QMessageBox>& a) { return !a || a == avviso; });
    if (!avviso) return;
    avviso->hide();
    avviso->deleteLater();
}

std::size_t AvvisiComandi::domanda(const std::string& titolo, const std::string& testo,
                                   const std::vector<std::string>& pulsanti) {
    std::unique_ptr<QMessageBox> creato(nuovo(titolo, testo));
    QMessageBox& avviso = *creato;
    std::vector<QAbstractButton*> creati;
    for (const auto& nome : pulsanti) {
        auto* pulsante = avviso.addButton(QString::fromStdString(nome), QMessageBox::ActionRole);
        pulsante->setAccessibleName(pulsante->text());
        creati.push_back(pulsante);
    }
    if (!creati.empty()) avviso.setEscapeButton(creati.back());
    QApplication::setActiveWindow(&avviso);
    avviso.show();
    avviso.raise();
    avviso.activateWindow();
    avviso.exec();
    const auto scelto = std::ranges::find(creati, avviso.clickedButton());
    return scelto == creati.end() ? pulsanti.size() - 1 : static_cast<std::size_t>(scelto - creati.begin());
}

} // namespace orvanto
