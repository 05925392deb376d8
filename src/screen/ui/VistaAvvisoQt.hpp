#pragma once

#include "screen/AvvisoConnessioneInCorso.hpp"

#include <QPointer>
#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;


namespace orvanto {

// The notice of a link in progress on the desktop: a floating panel that
// takes the focus, with the count as text and as a bar.
class VistaAvvisoQt final : public VistaAvviso {
public:
    VistaAvvisoQt();
    ~VistaAvvisoQt() override;

    void costruisci(const Contenuto& contenuto) override;
    void aggiorna(const std::string& sottotitolo, double valore, int totale) override;
    void mostra() override;
    void nascondi() override;
    bool visibile() const override;

    QWidget* finestra() const { return finestra_.data(); }

private:
    QPointer<QWidget> finestra_;
    QLabel* sottotitolo_ = nullptr;
    QProgressBar* barra_ = nullptr;
    QPushButton* annulla_ = nullptr;
};

} // namespace orvanto
