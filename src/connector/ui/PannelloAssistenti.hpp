#pragma once

#include "connector/installers/Collegamenti.hpp"
#include "platform/notifications/NotificationCenter.hpp"

#include <QMainWindow>

#include <array>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

class QActionGroup;
class QPushButton;
class QStackedWidget;
class QTextEdit;
class QVBoxLayout;

namespace orvanto {

class Interruttore;
class Icona;
class Pillola;
class Riquadro;
class TestoACapo;

namespace Lockdown {
class Lucchetto;
}

// The window where the user governs what reaches the application from
// outside: the outside commands, the assistants' connector and the AI
// clients, every permission, and the shared activity log. One instance,
// hidden on close. It changes nothing itself: each control asks the store
// that owns the value, and the window redraws from the notification that
// follows. Main thread only.
class PannelloAssistenti : public QMainWindow {
public:
    // Whether the window is built: until then its button shows disabled.
    static constexpr bool disponibile = true;
    static constexpr std::string_view chiaveSezione = "connettore.pannello.sezione";
    static constexpr int larghezza = 640;
    static constexpr int altezza = 600;

    struct Sezione {
        std::string_view id;
        std::string_view chiaveTitolo;
        std::string_view simbolo;
    };
    static constexpr std::array<Sezione, 4> sezioni{{
        {"voce", "connettore.scheda.voce", "waveform"},
        {"ai", "connettore.scheda.ai", "sparkles"},
        {"permessi", "connettore.scheda.permessi", "hand.raised"},
        {"registro", "connettore.scheda.registro", "list.bullet.rectangle"},
    }};

    // Makes the one window on first use, shows it in front and redraws what
    // is read from outside the application (the clients).
    static void mostra();

    // `casa` is the user's home, handed to the client installers.
    explicit PannelloAssistenti(std::filesystem::path casa);
    ~PannelloAssistenti() override;

    void mostraSezione(std::string_view id);
    std::string_view sezioneMostrata() const { return sezione_; }
    // Every switch, status text, permission list and the log, from the stores.
    void aggiorna();
    void aggiornaClienti();

    // The body of an action row's revoke button: ignored in automatic mode
    // and for a position outside the list.
    void revocaAzione(int indice);

    // The reserve a row's note leaves for its controls.
    static int riservaControlli(const std::vector<QWidget*>& controlli);

protected:
    void changeEvent(QEvent* evento) override;

private:
    QWidget* sezioneScorrevole(void (PannelloAssistenti::*costruisci)(QVBoxLayout&));
    QWidget* sezioneRegistro();
    void sezioneVoce(QVBoxLayout& pila);
    void sezioneAI(QVBoxLayout& pila);
    void sezionePermessi(QVBoxLayout& pila);

    // The layout helpers every section shares.
    QWidget* riga(Icona* icona, const std::string& titolo, TestoACapo* nota, const std::vector<QWidget*>& controlli);
    QPushButton* pulsante(std::string_view chiave, bool piccolo);
    void spiegazione(std::string_view chiave, QVBoxLayout& pila);
    static void aggiungi(QWidget* vista, QVBoxLayout& pila, int spazio);
    void titoloSezione(std::string_view chiave, QVBoxLayout& pila, QWidget* accessorio = nullptr);

    void aggiornaVoce(bool lockdown);
    void aggiornaAI(bool lockdown);
    void aggiornaPermessi(bool lockdown);
    void aggiornaRegistro();

    void clienteScelto(int cliente, QPushButton* pulsante);
    void esitoCliente(int cliente, bool gia, const Collegamenti::Esito& esito);
    void copiaConfigurazione();
    void cambiaAutomatico();
    void avviso(const std::string& titolo, const std::string& testo);

    std::filesystem::path casa_;
    std::string sezione_;
    std::map<std::string, QWidget*, std::less<>> viste_;
    QStackedWidget* pila_ = nullptr;
    QActionGroup* gruppo_ = nullptr;

    Interruttore* interruttore_ = nullptr;
    TestoACapo* statoInterruttore_ = nullptr;
    Interruttore* interruttoreAI_ = nullptr;
    TestoACapo* statoAI_ = nullptr;
    Riquadro* clienti_ = nullptr;
    TestoACapo* riassuntoPermessi_ = nullptr;
    Interruttore* interruttoreAuto_ = nullptr;
    TestoACapo* statoAuto_ = nullptr;
    Interruttore* interruttoreAnonimi_ = nullptr;
    Riquadro* azioni_ = nullptr;
    QPushButton* revocaTutti_ = nullptr;
    Riquadro* fuori_ = nullptr;
    QTextEdit* registro_ = nullptr;
    std::array<Lockdown::Lucchetto*, 4> lucchetti_{};

    std::vector<NotificationCenter::Registration> osservatori_;
};

} // namespace orvanto
