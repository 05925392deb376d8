#include "control/ui/TendinaFinestra.hpp"

#include <QCursor>
#include <QGuiApplication>
#include <QLabel>
#include <QPalette>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace orvanto {

namespace {

constexpr int margine = 30;
constexpr int dallAlto = 34;
constexpr int altezzaRigaTendina = 26;
constexpr int altezzaStriscia = altezzaRigaTendina + dallAlto;

QRect unioneSchermi() {
    QRect unione;
    for (QScreen* schermo : QGuiApplication::screens()) unione = unione.united(schermo->geometry());
    return unione;
}

QRect schermoSottoIlPuntatore(const QRect& altrimenti) {
    if (QScreen* schermo = QGuiApplication::screenAt(QCursor::pos())) return schermo->geometry();
    if (QScreen* schermo = QGuiApplication::primaryScreen()) return schermo->geometry();
    return altrimenti;
}

} // namespace

TendinaFinestra::TendinaFinestra(std::function<bool()> trasparenza) : trasparenza_(std::move(trasparenza)) {}
TendinaFinestra::~TendinaFinestra() = default;

void TendinaFinestra::mostra() {
    if (!finestra_) {
        finestra_ = std::make_unique<QWidget>(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                                                           Qt::X11BypassWindowManagerHint | Qt::WindowDoesNotAcceptFocus |
                                                           Qt::WindowTransparentForInput);
        finestra_->setAttribute(Qt::WA_ShowWithoutActivating);
        finestra_->setAccessibleName(QStringLiteral("Orvanto"));
        etichetta_ = new QLabel(finestra_.get());
        etichetta_->setTextFormat(Qt::PlainText);
        QFont carattere = etichetta_->font();
        carattere.setPointSize(15);
        carattere.setWeight(QFont::Medium);
        etichetta_->setFont(carattere);
        QPalette colori = etichetta_->palette();
        colori.setColor(QPalette::WindowText, Qt::white);
        etichetta_->setPalette(colori);
    }
    QRect tutto = unioneSchermi();
    if (tutto.isEmpty()) tutto = QRect(0, 0, 1440, 900);
    const QRect qui = schermoSottoIlPuntatore(tutto);
    QPalette sfondo = finestra_->palette();
    const bool velo = trasparenza_();
    finestra_->setAttribute(Qt::WA_TranslucentBackground, velo);
    if (velo) {
        sfondo.setColor(QPalette::Window, QColor(0, 0, 0, 31)); // 12 %
        finestra_->setGeometry(tutto);
        etichetta_->setGeometry(qui.x() - tutto.x() + margine, qui.y() - tutto.y() + dallAlto,
                                std::max(60, qui.width() - 2 * margine), altezzaRigaTendina);
    } else {
        sfondo.setColor(QPalette::Window, Qt::black);
        finestra_->setGeometry(qui.x(), qui.y(), qui.width(), altezzaStriscia);
        etichetta_->setGeometry(margine, (altezzaStriscia - altezzaRigaTendina) / 2, std::max(60, qui.width() - 2 * margine),
                                altezzaRigaTendina);
    }
    finestra_->setAutoFillBackground(true);
    finestra_->setPalette(sfondo);
    finestra_->show();
    finestra_->raise();
}

void TendinaFinestra::scriviEtichetta(const std::string& testo) {
    if (!etichetta_) return;
    etichetta_->setText(QString::fromStdString(testo));
    etichetta_->setAccessibleName(etichetta_->text());
}

void TendinaFinestra::nascondi() {
    if (finestra_) finestra_->hide();
}

} // namespace orvanto
