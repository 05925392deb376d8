#pragma once

#include "screen/VistaBarra.hpp"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QAbstractButton;
class QLabel;
class QPropertyAnimation;


namespace orvanto {

class LineaDisegnata;
struct DisplayInfo;

// The connection bar on the desktop: a floating panel with the current
// layout over its progress line.
class VistaBarraQt final : public VistaBarra {
public:
    // `uscite` lists the X outputs, to number the screens as the displays layer does.
    explicit VistaBarraQt(std::function<std::vector<DisplayInfo>()> uscite);
    ~VistaBarraQt() override;

    void impostaTitolo(const std::string& titolo) override;
    void mostraRiga(const Riga& riga, bool animato) override;
    int mostraScheda(const Scheda& scheda, bool animato) override;
    void impostaTestoRiga(const std::string& testo) override;
    void impostaCroce(bool attiva) override;
    void lineaVisibile(bool visibile) override;
    void disegnaLinea(double frazione) override;
    std::vector<SchermoVisibile> schermi() const override;
    Rettangolo cornice() const override;
    void impostaCornice(const Rettangolo& cornice, bool animato) override;
    bool visibile() const override;
    void porta(bool attiva) override;
    void nascondi() override;
    void dissolvi(double secondi, std::function<void()> fine) override;
    void annuncia(const std::string& testo, bool importante) override;

    QWidget* finestra() const { return finestra_.data(); }

private:
    void impostaContenuto(QWidget* contenuto, int altezza);
    QAbstractButton* bottone(const QString& titolo, std::function<void()> azione, bool piccolo, QWidget* genitore);

    std::function<std::vector<DisplayInfo>()> uscite_;
    QPointer<QWidget> finestra_;
    LineaDisegnata* linea_;
    QPointer<QWidget> contenuto_;
    QPointer<QLabel> riga_;
    QPointer<QAbstractButton> croce_;
    QPointer<QAbstractButton> predefinito_;
    // The fade under way, stopped when the panel is shown again.
    QPointer<QPropertyAnimation> dissolvenza_;
};

} // namespace orvanto
