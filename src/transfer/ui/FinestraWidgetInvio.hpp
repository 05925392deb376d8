#pragma once

#include "transfer/SchermoTrasferimento.hpp"
#include "transfer/ValoriWidget.hpp"

#include <QObject>
#include <QPoint>
#include <QPointer>

#include <memory>
#include <optional>
#include <string>

class QWidget;

namespace orvanto {

class EventTap;
class OsservatoreTrascinamento;
class RawInput;
class WorkQueue;

// The floating square that takes files dropped for the partner: always
// shown, or shown while a drag nears the chosen corner of the main screen.
// Positions are the window's top-left in the root's logical pixels. Main
// thread only.
class FinestraWidgetInvio final : public QObject, public WidgetInvio {
  public:
    struct Ambiente {
        std::shared_ptr<RawInput> input;
        std::shared_ptr<EventTap> puntatore;
        WorkQueue* principale = nullptr;
        // The X server of this process (DISPLAY), its main queue.
        static Ambiente vero();
    };

    explicit FinestraWidgetInvio(Ambiente ambiente = Ambiente::vero());
    ~FinestraWidgetInvio() override;

    void impostaAngolo(AngoloWidget angolo) override;
    void impostaMisura(MisuraWidget misura) override;
    void impostaPosizioneLibera(std::optional<Punto> posizione) override;
    void impostaModo(ModoWidget modo) override;
    void impostaDestinazione(const std::string& nome) override;
    void accendi() override;
    void spegni() override;

    // What the checks read.
    QWidget& finestra() const;
    bool visibile() const { return visibile_; }
    bool acceso() const { return acceso_; }
    bool osserva() const { return osservatore_ != nullptr; }
    const std::optional<QPoint>& posizioneLibera() const { return posizioneLibera_; }

  private:
    class Finestra;
    class Vista;

    // `sempre`, or corner mode on a server without raw events.
    bool sempreVisibile() const;
    void posiziona();
    void aggiornaVisibilita();
    void mostra();
    void nascondi();
    void nascondiInAngolo();
    void mouseGiuSu(QPoint punto);
    void mouseTrascinato(QPoint punto);
    void finestraSpostata();
    void rilasciati(const std::vector<std::filesystem::path>& percorsi);

    Ambiente ambiente_;
    ModoWidget modo_ = ModoWidget::angolo;
    AngoloWidget angolo_ = AngoloWidget::bassoDestra;
    MisuraWidget misura_ = MisuraWidget::medio;
    std::optional<QPoint> posizioneLibera_;
    std::unique_ptr<Finestra> finestra_;
    Vista* vista_ = nullptr;
    std::unique_ptr<OsservatoreTrascinamento> osservatore_;
    bool visibile_ = false;
    bool acceso_ = false;
    // The server refused raw events: corner mode shows as `sempre`.
    bool senzaInputGrezzo_ = false;
};

} // namespace orvanto
