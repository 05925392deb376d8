#pragma once

#include "audio/DisponibilitaAudio.hpp"
#include "audio/StatoAudio.hpp"
#include "mirror/DispositivoUSB.hpp"
#include "platform/notifications/NotificationCenter.hpp"
#include "screen/DispositivoSchermo.hpp"

#include <QWidget>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>

class QCheckBox;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace orvanto {

class AvvisoRegistrazioneSchermo;
class Interruttore;
class MotoreSchermo;
class MotoreSpecchio;
class SCRiquadro;
class SezioneSchermoVirtuale;
class Segmenti;
class WorkQueue;
namespace Lockdown {
class Lucchetto;
}

// The settings window of one device: its name, symbol and link, and below
// them what belongs to that device alone: its virtual screen, the mirroring
// of a USB iPhone or iPad and where the extended screen's sound plays. One
// window per device id, kept for the life of the process; closing hides it.
// It follows both engines' changes while it exists, visible or not. Main
// thread only.
class SCFinestraDispositivo : public QWidget {
    Q_OBJECT

  public:
    // What new windows observe; the shared engines, availability and main
    // queue unless a test set its own first.
    struct Ambiente {
        MotoreSchermo* schermo = nullptr;
        MotoreSpecchio* specchio = nullptr;
        DisponibilitaAudio* audio = nullptr;
        WorkQueue* principale = nullptr;
    };
    static Ambiente& ambiente();

    // Filled at launch: whether a device plays the extended screen's sound,
    // with this machine's permission to record it; and where a pick of the
    // sound's side goes (true: the other device).
    inline static std::function<std::pair<bool, PermessoAudio>(const DispositivoSchermo&)> capacitaAudio;
    inline static std::function<void(const std::string& id, bool altro)> suSceltaAudio;

    // The programs that open the desktop's display settings, tried in this
    // order until one starts.
    static const std::vector<std::vector<std::string>>& pannelliSchermi();

    static void mostra(const DispositivoSchermo& dispositivo);
    static void mostraUSB(const DispositivoUSB& usb);
    static void apri(const DispositivoSchermo& dispositivo, const std::optional<DispositivoUSB>& usb);
    static void nascondiTutte();
    static SCFinestraDispositivo* finestra(const std::string& id);

    explicit SCFinestraDispositivo(const DispositivoSchermo& dispositivo);
    ~SCFinestraDispositivo() override;

    const DispositivoSchermo& dispositivo() const { return dispositivo_; }
    bool usbFinestra() const;
    bool iOS() const;

    void aggiorna();
    void adatta(bool centra);
    void aggiornaGrandezza();
    void aggiornaSessione(bool forza);
    void aggiornaAudio();
    bool estesoQui() const;
    StatoAudio statoAudio() const;

    // The controls' actions.
    void fotogrammiIOSCambiati();
    void grandezzaIOSCambiata();
    void apriImpostazioniSchermi();
    void cambiaSpecchioAutomatico();
    void cambiaMisuraSpecchio();
    void cambiaAudioSpecchio();
    void audioCambiato();

    // Read back by tests and screenshots.
    QString testoNotaFotogrammi() const;
    QString testoNotaGrandezza() const;
    bool notaGrandezzaVisibile() const;
    std::optional<QString> testoNotaAudio() const;

  private:
    void costruisci();
    QWidget* contenutoIOS();
    void costruisciSezioneMac();
    SCRiquadro* creaScatolaSpecchio();
    SCRiquadro* creaScatolaAudio();
    SCRiquadro* creaScatolaMacOS();
    bool inSessioneCon() const;
    void aggiornaFotogrammi(bool wifi);
    void aggiornaSpecchio();
    void aggiornaScatolaMacOS();

    MotoreSchermo& motore_;
    MotoreSpecchio& specchio_;
    DisponibilitaAudio& disponibilita_;
    DispositivoSchermo dispositivo_;
    std::string chiaveOsservatore_;
    NotificationCenter::Registration inSessioneOsservata_;
    std::optional<DisponibilitaAudio::Gettone> ascoltoAudio_;

    QLabel* icona_ = nullptr;
    QLabel* nome_ = nullptr;
    QLabel* collegamento_ = nullptr;
    SCRiquadro* riquadro_ = nullptr;
    SezioneSchermoVirtuale* sezione_ = nullptr;
    QPushButton* pulsanteMacOS_ = nullptr;
    QLabel* notaMacOS_ = nullptr;
    // Says that none of the display-settings programs started.
    QLabel* erroreMacOS_ = nullptr;
    SCRiquadro* scatolaMacOS_ = nullptr;
    std::optional<DispositivoUSB> usb_;
    QCheckBox* spuntaSpecchio_ = nullptr;
    QLabel* notaSpecchio_ = nullptr;
    Segmenti* misuraSpecchio_ = nullptr;
    Segmenti* audioSpecchio_ = nullptr;
    QLabel* notaChiusuraSpecchio_ = nullptr;
    SCRiquadro* scatolaSpecchio_ = nullptr;
    Interruttore* interruttoreIOS_ = nullptr;
    Lockdown::Lucchetto* lucchettoIOS_ = nullptr;
    QLabel* inUsoIOS_ = nullptr;
    QComboBox* fotogrammiIOS_ = nullptr;
    QLabel* etichettaFotogrammiIOS_ = nullptr;
    QLabel* notaFotogrammiIOS_ = nullptr;
    QComboBox* grandezzaIOS_ = nullptr;
    QLabel* etichettaGrandezzaIOS_ = nullptr;
    QLabel* notaGrandezzaIOS_ = nullptr;
    QWidget* rigaGrandezzaIOS_ = nullptr;
    Segmenti* comandoAudio_ = nullptr;
    QLabel* etichettaAudio_ = nullptr;
    QLabel* notaAudio_ = nullptr;
    AvvisoRegistrazioneSchermo* avvisoAudio_ = nullptr;
    SCRiquadro* scatolaAudio_ = nullptr;
    QVBoxLayout* root_ = nullptr;
    bool sessioneVista_ = false;
};

} // namespace orvanto
