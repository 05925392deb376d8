#pragma once

#include "control/AmbienteVista.hpp"
#include "control/MotoreVista.hpp"
#include "foundation/stream/SigillatoreVista.hpp"
#include "foundation/L10n.hpp"
#include "peer/CanaleVista.hpp"
#include "peer/Messaggio.hpp"
#include "peer/SchermoVista.hpp"
#include "platform/dispatch/DispatchTimer.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvanto {

class WorkQueue;

// Serves this machine's screens to the phone or tablet that commands it:
// answers its view records, chooses screen, size, rate and bit rates, and
// hands them to the view engine. Main queue only.
class SchermoDelMac final {
  public:
    enum class Fase { spenta, partendo, accesa };

    // The one-second clock runs on `principale`.
    SchermoDelMac(AmbienteVista ambiente, WorkQueue& principale);
    ~SchermoDelMac();
    SchermoDelMac(const SchermoDelMac&) = delete;
    SchermoDelMac& operator=(const SchermoDelMac&) = delete;

    // A note for the activity log, already in words.
    std::function<void(const std::string&)> nota;
    // The view started, changed or ended.
    std::function<void()> suCambiamento;

    // On a link where this machine obeys, after its desktop geometry went out.
    void collega(const std::shared_ptr<CanaleVista>& canale);
    void stacca();
    // True for the view records: they are consumed, never performed as input.
    bool gestisci(const Messaggio& messaggio, bool comando);
    // After the desktop geometry was sent again.
    void schermiCambiati();

    // While the view runs.
    std::optional<std::string> nomeSchermoInVista() const;
    Fase fase() const { return fase_; }

    // The key's text filled with the arguments; none while no table has it.
    static std::optional<std::string> testo(std::string_view chiave, const L10n::Arguments& argomenti);

  private:
    struct Richiesta {
        std::uint16_t porta;
        std::uint32_t schermo;
        int larghezza;
        int altezza;
        bool hevc;
    };

    Messaggio disponibilita() const;
    void manda(const Messaggio& record);
    void registraDisponibilita();
    void mandaAccesa(MotivoVista codice);
    void mandaElenco(bool forzato);
    std::vector<SchermoVista> elenco() const;
    static const SchermoVista* principaleDi(const std::vector<SchermoVista>& elenco);

    void richiestaArrivata(const Messaggio& messaggio);
    void accetta(const Richiesta& richiesta);
    void avviaSu(const SchermoVista& schermo, MotivoVista nota);
    void rifiuta(MotivoVista motivo);
    void fermaMotore();
    void fermaPer(MotivoVista motivo);
    void evento(const EventoMotoreVista& evento);
    void giro();

    bool permesso() const;
    bool bloccato() const;
    void annota(std::string_view chiave, const L10n::Arguments& argomenti = {});
    static std::string testoMotivo(MotivoVista motivo);
    std::string nomeAltrui() const;

    AmbienteVista ambiente_;
    WorkQueue& principale_;
    std::weak_ptr<CanaleVista> canale_;
    std::shared_ptr<SigillatoreVista> sigillatore_;
    std::unique_ptr<MotoreVista> motore_;
    Fase fase_ = Fase::spenta;
    std::optional<Richiesta> richiesta_;
    std::optional<ParametriVista> parametri_;
    std::optional<SchermoVista> schermoInVista_;
    MotivoVista notaDaDire_ = MotivoVista::nessuno;
    int giri_ = 0;
    std::optional<Messaggio> ultimo16_;
    std::optional<std::vector<SchermoVista>> ultimo18_;
    std::optional<DispatchTimer> orologio_;
    // The engine's events check it: none reach a service that is gone.
    std::shared_ptr<SchermoDelMac*> vivo_;
};

} // namespace orvanto
