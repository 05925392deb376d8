#include "app/ui/FinestraAvvisoIndipendente.hpp"

#include "platform/resources/Resources.hpp"

#include <QApplication>
#include <QIcon>
#include <QMessageBox>
#include <QPushButton>

namespace orvanto::FinestraAvvisoIndipendente {

std::unique_ptr<QMessageBox> crea(const AvvisoIndipendente::Richiesta& avviso) {
    const QString titolo = QString::fromStdString(avviso.titolo);
    const QString corpo = QString::fromStdString(avviso.corpo);
    auto finestra = std::make_unique<QMessageBox>(QMessageBox::Warning, titolo, corpo, QMessageBox::Ok);
    // Outside text, such as a computer's name, is never markup (the box's
    // informative text would be read as such: the body is its main text).
    finestra->setTextFormat(Qt::PlainText);
    finestra->setAccessibleName(titolo);
    finestra->setAccessibleDescription(corpo);
    if (auto* ok = finestra->button(QMessageBox::Ok)) ok->setAccessibleName(ok->text());
    return finestra;
}

int esegui(int argc, char** argv, const AvvisoIndipendente::Richiesta& avviso) {
    QApplication applicazione(argc, argv);
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Orvanto"));
    QApplication::setWindowIcon(QIcon(QString::fromStdString((Resources::root() / "icons" / "orvanto.png").string())));
    auto finestra = crea(avviso);
    finestra->exec();
    return 0;
}

} // namespace orvanto::FinestraAvvisoIndipendente
