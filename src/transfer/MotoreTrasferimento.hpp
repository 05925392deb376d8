#pragma once

#include "foundation/network/InterfacciaCavo.hpp"
#include "platform/dispatch/Clock.hpp"
#include "platform/dispatch/DispatchTimer.hpp"
#include "platform/notifications/NotificationCenter.hpp"
#include "transfer/FrenoAvanzamento.hpp"
#include "transfer/MacTrovato.hpp"
#include "transfer/Mittente.hpp"
#include "transfer/SchermoTrasferimento.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace orvanto {

class Annulla;
class Ascoltatore;
class NotificheTrasferimento;
class WorkQueue;

// What the engine uses of discovery: ScopertaFile in the application.
class ScopertaMotore {
  public:
    virtual ~ScopertaMotore() = default;
    virtual void annuncia(std::uint16_t porta) = 0;
    virtual void cerca() = 0;
    virtual void ritira() = 0;
    virtual void fermaRicerca() = 0;
    virtual void riavviaRicerca() = 0;
    virtual void riprovaTutti() = 0;
    virtual void aggiornaTXT() = 0;
    virtual bool firmaCambiata() const = 0;
    virtual std::vector<MacTrovato> elenco() const = 0;
    // On the main queue.
    std::function<void(const MacTrovato&)> suTrovato;
    std::function<void(const std::string& servizio)> suPerso;
};

// The one file-transfer engine: follows the cable, owns listener and
// discovery, chooses and measures a partner, sends queued items one at a
// time and keeps the log. Everything runs on its main queue; only the
// progress throttles are touched on transfer threads.
class MotoreTrasferimento : public std::enable_shared_from_this<MotoreTrasferimento> {
  public:
    // Whether a user can reach file transfer: its window and its send widget are built.
    static constexpr bool disponibile = true;
    static constexpr std::size_t massimoRegistro = 80;

    struct Tempi {
        Clock::Duration vedetta = std::chrono::seconds(2);
        std::vector<Clock::Duration> atteseRiprova{std::chrono::seconds(3), std::chrono::seconds(5),
                                                   std::chrono::seconds(5)};
        Clock::Duration dopoRiavvio = std::chrono::seconds(4);
        Clock::Duration attesaDopoRifiuto = std::chrono::seconds(2);
        Clock::Duration ripubblica = std::chrono::seconds(2);
        Clock::Duration progresso = std::chrono::milliseconds(100);
        Clock::Duration righe = std::chrono::minutes(1);
    };

    // What the engine reads of the machine; tests bring their own.
    struct Ambiente {
        WorkQueue* principale = nullptr; // the main queue unless set
        Tempi tempi;
        std::function<std::vector<InterfacciaCavo>()> cablate;
        std::function<std::string()> impronta;
        std::function<std::shared_ptr<ScopertaMotore>()> creaScoperta;
        std::function<std::shared_ptr<Ascoltatore>(const std::filesystem::path& cartella)> creaAscoltatore;
        std::function<double(const Mittente::Verso&, int mib)> misura;
        std::function<Mittente::Esito(const std::filesystem::path&, const Mittente::Invio&)> inviaFile;
        std::function<IdentitaFile()> identita;
        std::function<bool()> automatico;
        std::function<std::chrono::system_clock::time_point()> oraCivile;
        std::function<void(const std::filesystem::path&)> apri;
        std::shared_ptr<NotificheTrasferimento> notifiche; // the shared ones unless set
        std::filesystem::path casa;                        // $HOME unless set
    };

    struct Dispositivi {
        std::vector<MacTrovato> elenco;
        std::optional<std::string> scelto;
        bool sceltaPossibile = false;
    };

    struct VoceRegistro {
        FTReceivedLogView::Entry voce;
        std::chrono::system_clock::time_point quando;
        bool riuscito = false;
    };

    // An item to send; `risolto` when its path was confirmed before.
    struct Elemento {
        std::filesystem::path percorso;
        bool risolto = false;
    };

    static std::shared_ptr<MotoreTrasferimento> crea();
    static std::shared_ptr<MotoreTrasferimento> crea(Ambiente ambiente);
    static MotoreTrasferimento& condiviso();
    // The windows' side fills it at launch; while empty there is no widget.
    static std::function<std::unique_ptr<WidgetInvio>()> creaWidget;

    virtual ~MotoreTrasferimento();
    MotoreTrasferimento(const MotoreTrasferimento&) = delete;
    MotoreTrasferimento& operator=(const MotoreTrasferimento&) = delete;

    virtual bool accendi();
    virtual void spegni();
    virtual void ferma();
    virtual void sospendi();
    virtual void riprendi();
    virtual void avviaVedetta();
    virtual void scegli(const std::string& servizio);
    virtual void accoda(const std::vector<Elemento>& elementi);
    virtual void annullaInvio();
    virtual void fermaTutto();
    virtual void impostaSchermo(const std::shared_ptr<SchermoTrasferimento>& schermo);
    virtual void impostaCartellaArrivo(const std::filesystem::path& cartella, bool personale);
    virtual void apriCartellaArrivo();
    virtual bool migraCartellaRicevuti(const std::filesystem::path& casa);
    virtual void applicaRiquadro();
    // Forgets a peer's stored decision (its id: the key in hex) and the key
    // pinned for it as a receiver; or every decision and every pin.
    void dimentica(const std::string& id);
    void dimenticaTutti();

    virtual FTStatusRowView::State stato() const;
    virtual Dispositivi dispositivi() const;
    // Since when discovery has been looking for peers, on the main queue's
    // clock; none while it is not.
    virtual std::optional<Clock::TimePoint> ricercaDa() const { return ricercaDa_; }
    virtual int riuscitiOggi() const;
    virtual std::vector<VoceRegistro> registro() const { return registro_; }
    virtual std::filesystem::path cartellaArrivo() const { return cartellaArrivo_; }
    virtual std::optional<std::filesystem::path> cartellaPersonale() const { return cartellaPersonale_; }
    virtual bool acceso() const { return ascoltatore_ != nullptr; }
    virtual bool intentoAcceso() const { return intentoAcceso_; }
    virtual bool sospeso() const { return sospeso_; }
    virtual bool occupato() const;

    std::filesystem::path cartellaPredefinita() const;
    std::filesystem::path cartellaScrivania() const;
    static constexpr std::string_view nomeCartellaPredefinita = "Orvanto/Received";

    std::map<std::string, std::function<void()>> suCambiamento;

    const std::optional<MacTrovato>& partner() const { return partner_; }
    std::optional<std::uint16_t> portaAscolto() const { return portaAscolto_; }
    const std::shared_ptr<Ascoltatore>& ascoltatore() const { return ascoltatore_; }
    // Tests: discovery told another machine's presence or loss, or that blocks were lifted.
    void trovato(const MacTrovato& mac);
    void perso(const std::string& servizio);
    void riannuncia();

  protected:
    explicit MotoreTrasferimento(Ambiente ambiente);

  private:
    struct InCoda {
        Elemento elemento;
        std::optional<std::string> destino;
        int lotto = 0;
    };
    struct Esito;

    WorkQueue& principale() const { return *ambiente_.principale; }
    std::optional<InterfacciaCavo> primaCablata() const;
    std::string etichetta(const MacTrovato& mac) const;
    std::optional<std::string> sorgente(const MacTrovato& mac) const;
    void imposta(FTStatusRowView::State stato);
    void notifica();
    void aggiornaSchermo();
    void aggiornaRegistro();
    void aggiornaRiquadro();
    WidgetInvio* creaRiquadro();
    void fermaServizi();
    void controllaCavo();
    void giroVedetta();
    void cercaPartner(const std::optional<MacTrovato>& candidato);
    void collegaA(const MacTrovato& mac);
    void misura(const MacTrovato& mac);
    void esitoMisura(const MacTrovato& mac, double velocita, bool nonAncora, bool rifiutato);
    void riprova(int n, const MacTrovato& mac);
    void rifiutato(const MacTrovato& mac);
    void dopoRifiuto(const MacTrovato& mac);
    void inviaProssimo();
    void spedisci(const MacTrovato& mac, const InCoda& voce, std::shared_ptr<Annulla> annulla, bool apreLotto,
                  int dietro);
    void esitoInvio(const Esito& esito);
    void scartaLotto(int lotto, const std::string& motivo, const std::optional<std::string>& verso);
    void chiudiLottoSeFinito(int lotto);
    void scartaAltriDestini();
    void annota(const FTReceivedLogView::Entry& voce);
    void avanzamento(std::int64_t fatti, std::int64_t totale, int dietro);
    void rigaLimitata(const std::string& fonte, const std::string& testo);
    std::shared_ptr<SchermoTrasferimento> schermo() const { return schermo_.lock(); }
    NotificheTrasferimento& notifiche() const;

    Ambiente ambiente_;
    std::weak_ptr<SchermoTrasferimento> schermo_;
    FTStatusRowView::State statoCorrente_;
    bool intentoAcceso_ = false;
    std::shared_ptr<Ascoltatore> ascoltatore_;
    std::shared_ptr<ScopertaMotore> scoperta_;
    std::optional<Clock::TimePoint> ricercaDa_;
    std::optional<MacTrovato> partner_;
    std::optional<int> ultimaMisura_;
    std::vector<InCoda> coda_;
    int ultimoLotto_ = 0;
    std::optional<int> lottoPartito_;
    bool inInvio_ = false;
    std::shared_ptr<Annulla> annulla_;
    std::vector<VoceRegistro> registro_;
    std::optional<DispatchTimer> vedetta_;
    int giriVedetta_ = 0;
    std::string firmaRete_;
    int tentativi_ = 0;
    std::optional<DispatchTimer> timerRiprova_;
    std::optional<DispatchTimer> timerDopoRifiuto_;
    // Incoming items between their first progress and their end.
    std::set<std::uint64_t> inRicezione_;
    std::filesystem::path cartellaArrivo_;
    std::optional<std::filesystem::path> cartellaPersonale_;
    std::unique_ptr<WidgetInvio> riquadro_;
    bool sospeso_ = false;
    bool eraAcceso_ = false;
    std::optional<std::string> ultimoScelto_;
    // Shared with the transfer threads, which may outlive the engine.
    std::shared_ptr<FrenoAvanzamento> frenoRicezione_;
    std::shared_ptr<FrenoAvanzamento> frenoInvio_;
    std::optional<std::uint16_t> portaAscolto_;
    std::optional<NotificationCenter::Registration> osservatoreRiaperti_;
    bool ripubblicoGia_ = false;
    // Each start of the services: what one start armed acts only for it.
    std::uint64_t avvio_ = 0;
    std::map<std::string, Clock::TimePoint> righe_;
};

} // namespace orvanto
