#include "virtualdisplay/VirtualDisplay.hpp"

#include "diagnostics/RiepilogoSessione.hpp"
#include "foundation/Decimale.hpp"
#include "foundation/Testo.hpp"
#include "foundation/TracciaFotogrammi.hpp"
#include "foundation/network/CodiceSchermo.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/log/Log.hpp"
#include "virtualdisplay/AttesaSuOrologio.hpp"
#include "virtualdisplay/RasterDensita.hpp"
#include "virtualdisplay/SRGBPrimaries.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <map>
#include <ostream>
#include <random>
#include <type_traits>
#include <variant>

namespace orvanto {
namespace {

using Mode = VirtualDisplayHost::Mode;

// Longest display name handed to the display system, in bytes.
constexpr std::size_t nomeMassimo = 64;
constexpr double finestraCambi = 5.0;
// How long the exit report waits for an object's queue before it removes
// that object's displays from outside it.
constexpr auto attesaUscita = std::chrono::seconds(1);

void log(const std::string& riga) { Log::line("VirtualDisplay", riga); }

std::string per(std::int64_t w, std::int64_t h) { return std::to_string(w) + "×" + std::to_string(h); }

std::string siNo(bool valore) { return valore ? "true" : "false"; }

std::string hz(double refresh) { return std::to_string(static_cast<std::int64_t>(refresh)); }

// Without controls, at most `nomeMassimo` bytes, never cut inside a character.
std::string nomePulito(const std::string& nome) {
    std::string pulito = Testo::senzaControlli(nome);
    if (pulito.size() <= nomeMassimo) return pulito;
    std::size_t fine = nomeMassimo;
    while (fine > 0 && (static_cast<unsigned char>(pulito[fine]) & 0xC0) == 0x80) --fine;
    return pulito.substr(0, fine);
}

double fattore(const VirtualDisplayConfig& config, double densita) { return config.hiDPI ? 2.0 / densita : 1.0; }

std::optional<Mode> piuGrandeSotto(const std::vector<Mode>& modi, bool wantHiDPI, std::int64_t pw, std::int64_t ph) {
    std::optional<Mode> scelto;
    for (const auto& m : modi) {
        if (m.hiDPI() != wantHiDPI) continue;
        if (m.pixelWidth <= 1 || m.pixelHeight <= 1 || m.pixelWidth >= pw || m.pixelHeight >= ph) continue;
        if (!scelto || m.pixelWidth * m.pixelHeight > scelto->pixelWidth * scelto->pixelHeight) scelto = m;
    }
    return scelto;
}

std::optional<double> attesaModi() {
    const char* valore = std::getenv("ORVANTO_ATTESA_MODI");
    if (!valore || !*valore) return std::nullopt;
    char* fine = nullptr;
    double secondi = std::strtod(valore, &fine);
    if (fine == valore || *fine != '\0' || !std::isfinite(secondi)) return std::nullopt;
    return secondi;
}

struct Registro {
    std::mutex mutex;
    std::map<const VirtualDisplay*, std::weak_ptr<VirtualDisplay>> vivi;
    bool rapportoInstallato = false;
};

Registro& registro() {
    // Never destroyed: the exit report reads it after static destructors may have run.
    static Registro* r = new Registro;
    return *r;
}

} // namespace

struct VirtualDisplay::Vero {
    Vero(std::shared_ptr<VirtualDisplayHost> host, Clock& clock, WorkQueue& principale)
        : host(std::move(host)), clock(clock), principale(principale), coda("orvanto.virtualdisplay"),
          tempi("orvanto.vd.tempi", clock) {}

    std::shared_ptr<VirtualDisplayHost> host;
    Clock& clock;
    WorkQueue& principale;

    // Read from any thread.
    mutable std::mutex stato;
    std::uint32_t displayID = 0;
    std::optional<VirtualDisplayConfig> activeConfig;
    std::optional<ModalitaRidotta> modalitaRidotta;
    std::function<void()> onDisplayLost;
    std::function<void(std::uint32_t)> onDisplayRestored;
    // Made by the creation under way and not yet committed.
    std::uint32_t inCostruzione = 0;
    // The process is ending: nothing more is made.
    bool chiuso = false;

    // Creations and mode changes queued or under way. Queuing happens
    // under the same lock, so that a caller that finds the object idle is
    // queued before the next long job.
    mutable std::mutex accodamento;
    int occupato = 0;

    mutable std::mutex lucchettoCambi;
    std::optional<Clock::TimePoint> correzioneDerivaDalle;
    std::optional<Clock::TimePoint> cambioVolutoDalle;
    // When our last transaction told it was beginning: its change, when
    // it arrives, is ours.
    std::optional<Clock::TimePoint> transazioneNostraDalle;

    // Only on the queue.
    std::optional<std::string> lastUsedName;
    std::uint64_t generationToken = 0;
    bool didNotifyDisplayLost = false;
    BandiereSchermo bandiere;
    TettoDiRighe tettoBandiere{10, 60};
    std::optional<std::uint32_t> stableVendorID;
    std::optional<std::uint32_t> stableProductID;
    std::optional<std::uint32_t> stableSerialNum;
    bool identitaDaCodice = false;
    std::unique_ptr<VirtualDisplayHost::Observation> osservazione;

    bool recente(const std::optional<Clock::TimePoint>& dalle) const {
        return dalle && clock.now() - *dalle < std::chrono::duration<double>(finestraCambi);
    }

    // Declared last: they go first, so that no queued work outlives the state.
    DispatchQueue coda;
    DispatchQueue tempi;
};

std::shared_ptr<VirtualDisplay> VirtualDisplay::make(std::shared_ptr<VirtualDisplayHost> host, Clock& clock,
                                                     WorkQueue* principale) {
    if (!host) host = VirtualDisplayHost::randr();
    return std::shared_ptr<VirtualDisplay>(
        new VirtualDisplay(std::move(host), clock, principale ? *principale : MainQueue::shared()));
}

VirtualDisplay::VirtualDisplay(std::shared_ptr<VirtualDisplayHost> host, Clock& clock, WorkQueue& principale)
    : vero_(std::make_unique<Vero>(std::move(host), clock, principale)),
      attesa_(std::make_unique<AttesaSuOrologio>(clock)) {}

VirtualDisplay::~VirtualDisplay() {
    // Stops the host's events first; the queues then drop what they hold,
    // since every posted item finds the object gone.
    vero_->osservazione.reset();
    destroySuCoda();
    togliDalRegistro();
}

namespace {

// Ends one busy span, also when its job throws.
struct FineOccupazione {
    std::mutex* accodamento;
    int* occupato;
    FineOccupazione(std::mutex* accodamento, int* occupato) : accodamento(accodamento), occupato(occupato) {}
    FineOccupazione(const FineOccupazione&) = delete;
    FineOccupazione& operator=(const FineOccupazione&) = delete;
    ~FineOccupazione() {
        if (!accodamento) return;
        std::lock_guard guard(*accodamento);
        --*occupato;
    }
};

// The answer of a job for a caller that waits on it. The caller takes the
// value or the exception out: the job's thread, which may drop the last
// reference, never touches them afterwards.
template <class R>
class Risposta {
public:
    void consegna(std::optional<R> valore, std::exception_ptr errore) {
        {
            std::lock_guard guard(mutex_);
            valore_ = std::move(valore);
            errore_ = std::move(errore);
            data_ = true;
        }
        pronta_.notify_all();
    }

    bool entro(std::chrono::steady_clock::time_point limite) {
        std::unique_lock guard(mutex_);
        return pronta_.wait_until(guard, limite, [&] { return data_; });
    }

    R prendi() {
        std::unique_lock guard(mutex_);
        pronta_.wait(guard, [&] { return data_; });
        auto errore = std::move(errore_);
        auto valore = std::move(valore_);
        guard.unlock();
        if (errore) std::rethrow_exception(errore);
        return std::move(*valore);
    }

private:
    std::mutex mutex_;
    std::condition_variable pronta_;
    bool data_ = false;
    std::optional<R> valore_;
    std::exception_ptr errore_;
};

} // namespace

template <class F>
auto VirtualDisplay::accoda(F lavoro, bool occupa, bool seLibero) {
    using Fatto = std::invoke_result_t<F&>;
    using R = std::conditional_t<std::is_void_v<Fatto>, std::monostate, Fatto>;
    auto& v = *vero_;
    auto risposta = std::make_shared<Risposta<R>>();
    // The busy span ends before the answer: the caller may release the object once it has it.
    auto esegui = [risposta, lavoro = std::move(lavoro)](std::mutex* accodamento, int* occupato) mutable {
        std::optional<R> valore;
        std::exception_ptr errore;
        try {
            FineOccupazione fine(accodamento, occupato);
            if constexpr (std::is_void_v<Fatto>) {
                lavoro();
                valore.emplace();
            } else {
                valore.emplace(lavoro());
            }
        } catch (...) {
            errore = std::current_exception();
        }
        risposta->consegna(std::move(valore), std::move(errore));
    };
    std::optional<std::shared_ptr<Risposta<R>>> attesa;
    if (v.coda.isCurrent()) {
        esegui(nullptr, nullptr);
        attesa = std::move(risposta);
        return attesa;
    }
    std::lock_guard guard(v.accodamento);
    if (seLibero && v.occupato > 0) return attesa;
    std::mutex* accodamento = nullptr;
    int* occupato = nullptr;
    if (occupa) {
        ++v.occupato;
        accodamento = &v.accodamento;
        occupato = &v.occupato;
    }
    attesa = risposta;
    v.coda.async([esegui = std::move(esegui), accodamento, occupato]() mutable { esegui(accodamento, occupato); });
    return attesa;
}

void VirtualDisplay::posta(std::function<void(VirtualDisplay&)> lavoro) {
    std::weak_ptr<VirtualDisplay> debole = weak_from_this();
    vero_->coda.async([debole, lavoro = std::move(lavoro)] {
        if (auto forte = debole.lock()) lavoro(*forte);
    });
}

void VirtualDisplay::postaOccupata(std::function<void(VirtualDisplay&)> lavoro) {
    std::lock_guard guard(vero_->accodamento);
    ++vero_->occupato;
    posta([lavoro = std::move(lavoro)](VirtualDisplay& vd) {
        FineOccupazione fine(&vd.vero_->accodamento, &vd.vero_->occupato);
        lavoro(vd);
    });
}

void VirtualDisplay::postaDopo(double secondi, std::function<void(VirtualDisplay&)> lavoro) {
    std::weak_ptr<VirtualDisplay> debole = weak_from_this();
    vero_->tempi.asyncAfter(std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(secondi)),
                            [debole, lavoro = std::move(lavoro)] {
                                if (auto forte = debole.lock()) forte->posta(lavoro);
                            });
}

double VirtualDisplay::secondi() const {
    return std::chrono::duration<double>(vero_->clock.now().time_since_epoch()).count();
}

void VirtualDisplay::pausa(double secondi) {
    attesa_->aspetta(std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(secondi)));
}

bool VirtualDisplay::isActive() const {
    std::lock_guard guard(vero_->stato);
    return vero_->displayID != 0;
}

std::uint32_t VirtualDisplay::displayID() const {
    std::lock_guard guard(vero_->stato);
    return vero_->displayID;
}

std::optional<VirtualDisplayConfig> VirtualDisplay::activeConfig() const {
    std::lock_guard guard(vero_->stato);
    return vero_->activeConfig;
}

std::optional<VirtualDisplay::ModalitaRidotta> VirtualDisplay::modalitaRidotta() const {
    std::lock_guard guard(vero_->stato);
    return vero_->modalitaRidotta;
}

bool VirtualDisplay::correzioneDerivaRecente() const {
    std::lock_guard guard(vero_->lucchettoCambi);
    return vero_->recente(vero_->correzioneDerivaDalle);
}

bool VirtualDisplay::occupato() const {
    std::lock_guard guard(vero_->accodamento);
    return vero_->occupato > 0;
}

void VirtualDisplay::setOnDisplayLost(std::function<void()> handler) {
    std::lock_guard guard(vero_->stato);
    vero_->onDisplayLost = std::move(handler);
}

void VirtualDisplay::setOnDisplayRestored(std::function<void(std::uint32_t)> handler) {
    std::lock_guard guard(vero_->stato);
    vero_->onDisplayRestored = std::move(handler);
}

void VirtualDisplay::impostaIdentita(std::optional<std::string> codice) {
    accoda([&] {
        auto& v = *vero_;
        if (!codice) {
            if (!v.identitaDaCodice) return;
            v.stableVendorID.reset();
            v.stableProductID.reset();
            v.stableSerialNum.reset();
            v.identitaDaCodice = false;
            log("🪪 Mac-monitor senza codice schermo: identità casuale, come nelle versioni precedenti");
            return;
        }
        auto identita = CodiceSchermo::identitaSchermo(*codice);
        v.stableVendorID = identita.vendor;
        v.stableProductID = identita.product;
        v.stableSerialNum = identita.serial;
        v.identitaDaCodice = true;
        log("🪪 Identità dello schermo FISSA per questo Mac-monitor (" + std::to_string(identita.vendor) + "·" +
            std::to_string(identita.product) + "·" + std::to_string(identita.serial) + ")");
    }, false, false).value()->prendi();
}

std::uint32_t VirtualDisplay::create(const VirtualDisplayConfig& config, const std::string& name) {
    return accoda([&] { return createSuCoda(config, name); }, true, false).value()->prendi();
}

void VirtualDisplay::destroy() {
    if (auto fatto = accoda([this] { destroySuCoda(); }, false, vero_->principale.isCurrent())) {
        (*fatto)->prendi();
        return;
    }
    // The main queue does not wait for the creation or mode change under way: the display goes right after it.
    posta([](VirtualDisplay& vd) { vd.destroySuCoda(); });
}

bool VirtualDisplay::applyDensityMode(bool force, double densita) {
    auto fatto = accoda([this, force, densita] { return applyDensityModeSuCoda(force, densita); }, true,
                        vero_->principale.isCurrent());
    if (fatto) return (*fatto)->prendi();
    log("⚠️ applyDensityMode: lo schermo si sta creando o cambiando modalità — rifiutato subito, senza "
        "attendere");
    return false;
}

bool VirtualDisplay::elencatoDalSistema() {
    auto id = displayID();
    if (id == 0) return false;
    auto attivi = vero_->host->activeDisplays();
    if (!attivi || attivi->empty()) return false;
    return std::find(attivi->begin(), attivi->end(), id) != attivi->end();
}

std::uint32_t VirtualDisplay::createSuCoda(const VirtualDisplayConfig& config, const std::string& nomeDato) {
    auto& v = *vero_;
    auto& host = *v.host;
    if (auto validazione = config.validate(); !validazione.valid) {
        log("⚠️ Configurazione non valida (" + validazione.message.value_or("") + ") — nessuno schermo creato");
        throw VirtualDisplayError(
            VirtualDisplayError::ModeCreateFailed{config.mode.width, config.mode.height, config.mode.refreshRate});
    }
    if (isActive()) destroySuCoda();
    {
        std::lock_guard guard(v.stato);
        v.modalitaRidotta.reset();
    }
    if (auto mancanti = host.missing(); !mancanti.empty())
        throw VirtualDisplayError(VirtualDisplayError::PrivateAPINotAvailable{std::move(mancanti)});

    const std::string name = nomePulito(nomeDato);
    log("Creating virtual display: " + name + " — " + config.mode.description() + ", HiDPI=" + siNo(config.hiDPI));
    log(std::string("   thread principale: ") + (v.principale.isCurrent() ? "SÌ ⚠️" : "NO ✓"));

    VirtualDisplayHost::Descriptor descrittore;
    descrittore.name = name;
    descrittore.whitePoint = {SRGBPrimaries::whitePoint.x, SRGBPrimaries::whitePoint.y};
    descrittore.red = {SRGBPrimaries::red.x, SRGBPrimaries::red.y};
    descrittore.green = {SRGBPrimaries::green.x, SRGBPrimaries::green.y};
    descrittore.blue = {SRGBPrimaries::blue.x, SRGBPrimaries::blue.y};
    log("  → Color profile: sRGB (hardcoded)");

    const auto opzioni = VirtualDisplayConfig::densityOptions();
    std::int64_t maxW = 0, maxH = 0;
    for (const auto& o : opzioni) {
        auto r = RasterDensita::raster(config.mode.width, config.mode.height, fattore(config, o.densita));
        maxW = std::max(maxW, r.width);
        maxH = std::max(maxH, r.height);
    }
    const std::int64_t clampW = std::min(maxW, VirtualDisplayConfig::maxWidth) / 2 * 2;
    const std::int64_t clampH = std::min(maxH, VirtualDisplayConfig::maxHeight) / 2 * 2;
    if (maxW > VirtualDisplayConfig::maxWidth || maxH > VirtualDisplayConfig::maxHeight)
        log("⚠️ Framebuffer MAX (" + per(maxW, maxH) + ") supera il limite di 8K — clamp a " + per(clampW, clampH) +
            ". Alcune density potrebbero non essere disponibili.");
    descrittore.maxPixelsWide = clampW;
    descrittore.maxPixelsHigh = clampH;

    const double w = static_cast<double>(config.mode.width), h = static_cast<double>(config.mode.height);
    const double k = 609.6 / std::sqrt(w * w + h * h);
    descrittore.widthMillimeters = w * k;
    descrittore.heightMillimeters = h * k;

    std::random_device casuale;
    if (!v.stableVendorID) v.stableVendorID = 0xF000 + std::uniform_int_distribution<std::uint32_t>(0, 4094)(casuale);
    if (!v.stableProductID) v.stableProductID = 1 + std::uniform_int_distribution<std::uint32_t>(0, 0xFFFD)(casuale);
    if (!v.stableSerialNum)
        v.stableSerialNum = 1 + std::uniform_int_distribution<std::uint32_t>(0, 0xFFFFFFFE)(casuale);
    descrittore.vendorID = *v.stableVendorID;
    descrittore.productID = *v.stableProductID;
    descrittore.serialNum = *v.stableSerialNum;

    // In the registry before anything is made: the exit report also finds a display still being made.
    iscriviNelRegistro();
    const std::uint32_t id = host.create(descrittore);
    if (id == 0)
        throw VirtualDisplayError(host.lastCreateRefusal() == VirtualDisplayHost::CreateRefusal::noFreeOutput
                                      ? VirtualDisplayError::Caso(VirtualDisplayError::NoFreeOutput{})
                                      : VirtualDisplayError::Caso(VirtualDisplayError::DisplayCreateFailed{}));
    // Until it is committed, the display is removed when the creation fails, and by the exit report.
    struct InCostruzione {
        VirtualDisplay::Vero& v;
        std::uint32_t id;
        bool confermato = false;
        InCostruzione(VirtualDisplay::Vero& v, std::uint32_t id) : v(v), id(id) {
            std::unique_lock guard(v.stato);
            if (v.chiuso) {
                guard.unlock();
                v.host->remove(id);
                throw VirtualDisplayError(VirtualDisplayError::DisplayCreateFailed{});
            }
            v.inCostruzione = id;
        }
        ~InCostruzione() {
            if (confermato) return;
            {
                std::lock_guard guard(v.stato);
                v.inCostruzione = 0;
            }
            v.host->remove(id);
        }
        void conferma(const VirtualDisplayConfig& config) {
            {
                std::lock_guard guard(v.stato);
                if (v.chiuso) throw VirtualDisplayError(VirtualDisplayError::DisplayCreateFailed{});
                v.inCostruzione = 0;
                v.displayID = id;
                v.activeConfig = config;
            }
            confermato = true;
            ++v.generationToken;
        }
    } costruzione(v, id);

    // The mode list: each density's raster and, with HiDPI, its half.
    std::vector<VirtualDisplayHost::ModeRequest> modi;
    std::vector<std::pair<std::int64_t, std::int64_t>> viste;
    const double r = config.mode.refreshRate;
    auto aggiungi = [&](std::int64_t mw, std::int64_t mh, const std::string& descrizione, std::int64_t minW,
                        std::int64_t minH) {
        if (std::find(viste.begin(), viste.end(), std::pair{mw, mh}) != viste.end()) {
            log("  (skip duplicato " + per(mw, mh) + " — " + descrizione + ")");
            return;
        }
        if (mw < minW || mh < minH || mw > clampW || mh > clampH) {
            log("  ⚠️ Skip mode " + per(mw, mh) + " — " + descrizione + " — fuori range [320×200 .. " +
                per(clampW, clampH) + "]");
            return;
        }
        auto fatto = host.makeMode({mw, mh, r});
        if (!fatto) return;
        modi.push_back(*fatto);
        viste.emplace_back(mw, mh);
        log("  + Mode " + per(mw, mh) + " @ " + hz(fatto->refreshRate) + "Hz (" + descrizione + ")");
    };
    std::vector<VirtualDisplayConfig::OpzioneDensita> tenute = opzioni;
    if (const char* minimi = std::getenv("ORVANTO_MODI_MINIMI"); minimi && std::string(minimi) == "1") {
        std::vector<VirtualDisplayConfig::OpzioneDensita> attive;
        for (const auto& o : opzioni)
            if (o.densita == config.guiDensity) attive.push_back(o);
        if (!attive.empty()) tenute = attive;
        log("  🔬 diagnostica: registro solo la densità attiva (" + std::to_string(tenute.size()) + " di " +
            std::to_string(opzioni.size()) + ")");
    }
    for (const auto& o : tenute) {
        auto raster = RasterDensita::raster(config.mode.width, config.mode.height, fattore(config, o.densita));
        std::string descrizione = "density=" + decimale(o.densita) + "× raster — " + o.etichetta +
                                  (o.densita == config.guiDensity ? " ← active" : "");
        aggiungi(raster.width, raster.height, descrizione, 320, 200);
        if (config.hiDPI)
            aggiungi(raster.width / 2, raster.height / 2,
                     "density=" + decimale(o.densita) + "× half — abilita HiDPI del raster", 320, 200);
    }
    if (modi.empty()) throw VirtualDisplayError(VirtualDisplayError::ModeCreateFailed{clampW, clampH, r});
    if (!host.applySettings(id, config.hiDPI, modi))
        throw VirtualDisplayError(VirtualDisplayError::ApplySettingsFailed{});
    // The settings turn the output on in their first mode.
    tracciaAvvio(TracciaFotogrammi::Tappa::uscitaAccesa);

    costruzione.conferma(config);
    v.lastUsedName = name;
    v.didNotifyDisplayLost = false;

    auto atteso = RasterDensita::raster(config.mode.width, config.mode.height, fattore(config, config.guiDensity));
    try {
        waitForModesRegistration(atteso.width, atteso.height);
        // Taken by the exit report meanwhile.
        if (!isActive()) throw VirtualDisplayError(VirtualDisplayError::DisplayCreateFailed{});
    } catch (...) {
        log("↩️ Creazione non completata — distruggo lo schermo parziale (niente schermo fantasma)");
        destroySuCoda();
        throw;
    }

    tracciaAvvio(TracciaFotogrammi::Tappa::modoImpostato);
    installaOsservatori();
    log("✅ Virtual display ready · displayID=" + std::to_string(id) + " · " + config.mode.description() +
        " · HiDPI=" + siNo(config.hiDPI));
    return id;
}

void VirtualDisplay::destroySuCoda() {
    auto& v = *vero_;
    std::uint32_t id;
    {
        std::lock_guard guard(v.stato);
        id = v.displayID;
        if (id == 0) return;
        v.displayID = 0;
        v.activeConfig.reset();
    }
    log("Destroying virtual display · displayID=" + std::to_string(id));
    v.host->remove(id);
    v.lastUsedName.reset();
    togliDalRegistro();
}

void VirtualDisplay::waitForModesRegistration(std::int64_t w, std::int64_t h) {
    auto& v = *vero_;
    const std::uint32_t id = displayID();
    if (id == 0) {
        log("⚠️ waitForModesRegistration: display non attivo, skip");
        throw VirtualDisplayError(VirtualDisplayError::ModeNotApplied{w, h, 0, 0});
    }
    const double limite = attesaModi().value_or(3.0);
    const bool principale = v.principale.isCurrent();
    const auto inizio = v.clock.now();
    auto trascorsi = [&] { return std::chrono::duration<double>(v.clock.now() - inizio).count(); };
    auto millisecondi = [&] { return std::to_string(static_cast<std::int64_t>(trascorsi() * 1000)); };
    std::int64_t tentativi = 0;
    auto elencata = [w, h](const std::vector<Mode>& modi) {
        return std::any_of(modi.begin(), modi.end(),
                           [&](const Mode& m) { return m.pixelWidth == w && m.pixelHeight == h; });
    };
    while (trascorsi() < limite) {
        ++tentativi;
        auto modi = v.host->modes(id);
        // The list complete, or already holding the mode to apply: a display host
        // that lists its modes at once is not waited for.
        if (modi && (modi->size() >= 2 || elencata(*modi))) {
            log("✅ Modes registrati dopo " + millisecondi() + "ms (" + std::to_string(modi->size()) + " modes, " +
                std::to_string(tentativi) + " attempts) — applico mode richiesto");
            forceDefaultMode(w, h);
            return;
        }
        if (tentativi % 20 == 0) {
            auto ancora = v.host->modes(id);
            auto misura = v.host->pixelSize(id);
            log("  ⏳ " + std::to_string(static_cast<std::int64_t>(trascorsi())) + "s — modalità elencabili: " +
                std::to_string(ancora ? ancora->size() : 0) + " · misura REALE dello schermo: " +
                per(misura.width, misura.height));
        }
        pausa(0.05);
    }
    auto misura = v.host->pixelSize(id);
    log("⚠️ Mode registration timeout dopo " + millisecondi() + "ms (" + std::to_string(tentativi) +
        " attempts, main=" + siNo(principale) + ") — provo comunque ad applicare la modalità");
    log("   📐 misura REALE dello schermo in questo istante: " + per(misura.width, misura.height) +
        " (richiesta: " + per(w, h) + ")");
    forceDefaultMode(w, h);
}

void VirtualDisplay::applicaModalita(const Mode& modo) {
    auto id = displayID();
    if (auto fallita = vero_->host->applyMode(id, modo))
        throw VirtualDisplayError(VirtualDisplayError::ModeApplyFailed{fallita->step, fallita->status});
}

Mode VirtualDisplay::verificaGeometria(std::uint32_t display, std::int64_t pw, std::int64_t ph) {
    auto& v = *vero_;
    const auto inizio = v.clock.now();
    while (true) {
        if (displayID() == 0 || displayID() != display)
            throw VirtualDisplayError(VirtualDisplayError::ModeNotApplied{pw, ph, 0, 0});
        auto modo = v.host->currentMode(display);
        auto misura = v.host->pixelSize(display);
        if (modo && modo->pixelWidth >= 2 && modo->pixelHeight >= 2 && misura.width >= 2 && misura.height >= 2 &&
            std::llabs(modo->pixelWidth - pw) <= 2 && std::llabs(modo->pixelHeight - ph) <= 2)
            return *modo;
        pausa(0.05);
        if (v.clock.now() - inizio >= std::chrono::seconds(1)) {
            auto ora = v.host->currentMode(display);
            throw VirtualDisplayError(VirtualDisplayError::ModeNotApplied{pw, ph, ora ? ora->pixelWidth : 0,
                                                                          ora ? ora->pixelHeight : 0});
        }
    }
}

void VirtualDisplay::elencaModalita(std::uint32_t display, const std::string& motivo) {
    auto modi = vero_->host->modes(display);
    if (!modi) {
        log("📋 [" + motivo + "] impossibile leggere l'elenco delle modalità");
        return;
    }
    log("📋 [" + motivo + "] " + std::to_string(modi->size()) + " modalità disponibili su displayID=" +
        std::to_string(display) + ":");
    for (const auto& m : *modi)
        log("  - " + per(m.width, m.height) + " (pixel " + per(m.pixelWidth, m.pixelHeight) + ") " +
            (m.hiDPI() ? "HiDPI" : "native") + " @" + hz(m.refreshRate) + "Hz");
}

void VirtualDisplay::forceDefaultMode(std::int64_t w, std::int64_t h) {
    auto& v = *vero_;
    const std::uint32_t id = displayID();
    if (id == 0) return;
    auto modi = v.host->modes(id);
    if (!modi) {
        log("⚠️ forceDefaultMode: l'host RandR non elenca i modi (displayID=" + std::to_string(id) + ")");
        return;
    }
    log("📋 Risoluzioni disponibili sullo schermo appena creato (totale: " + std::to_string(modi->size()) + "):");
    for (const auto& m : *modi)
        log("  - mode " + per(m.width, m.height) + " (pixel " + per(m.pixelWidth, m.pixelHeight) + ") " +
            (m.hiDPI() ? "HiDPI Retina" : "native") + " @" + hz(m.refreshRate) + "Hz");
    const bool wantHiDPI = activeConfig() ? activeConfig()->hiDPI : true;

    // A lower mode of the wanted kind, applied and verified; true when it holds.
    auto ridotta = [&](std::int64_t pw, std::int64_t ph, const std::string& premessa, const std::string& coda) {
        auto sotto = piuGrandeSotto(*modi, wantHiDPI, pw, ph);
        if (!sotto) return false;
        log(premessa + per(sotto->pixelWidth, sotto->pixelHeight));
        try {
            applicaModalita(*sotto);
            auto fatto = verificaGeometria(id, sotto->pixelWidth, sotto->pixelHeight);
            const std::string a = per(fatto.pixelWidth, fatto.pixelHeight);
            {
                std::lock_guard guard(v.stato);
                v.modalitaRidotta = ModalitaRidotta{per(pw, ph), a};
            }
            ErrorCode codice(ErrorCode::avvisoRisoluzioneRidotta);
            RiepilogoSessione::condiviso().registraAvviso(codice, a + " invece della risoluzione scelta");
            log("⚠️ [" + std::string(codice.code()) + "] Schermo creato a RISOLUZIONE RIDOTTA: " + a + " invece di " +
                per(pw, ph) + coda);
            return true;
        } catch (const VirtualDisplayError&) {
            log("↩️ Anche la risoluzione ridotta non è stata applicata");
            return false;
        }
    };

    std::optional<Mode> scelto;
    for (const auto& m : *modi)
        if (m.pixelWidth == w && m.pixelHeight == h && m.hiDPI() == wantHiDPI) {
            scelto = m;
            break;
        }
    if (!scelto)
        for (const auto& m : *modi)
            if (m.pixelWidth == w && m.pixelHeight == h) {
                scelto = m;
                break;
            }
    if (!scelto) {
        ErrorCode codice(ErrorCode::displayModeUnavailable);
        RiepilogoSessione::condiviso().registraAvviso(codice, per(w, h));
        log("⚠️ [" + std::string(codice.code()) + "] Risoluzione " + per(w, h) + " non disponibile su questo Mac (HiDPI=" +
            siNo(wantHiDPI) + ")");
        elencaModalita(id, "modalità richiesta assente dall'elenco");
        if (ridotta(w, h, "↩️ La risoluzione richiesta non esiste — provo la più grande disponibile sotto di essa: ",
                    " — la richiesta non è realizzabile su questo Mac"))
            return;
        throw VirtualDisplayError(VirtualDisplayError::ModeCreateFailed{w, h, 0});
    }
    log("🎯 Forzo display mode: " + per(scelto->width, scelto->height) + " (pixel " +
        per(scelto->pixelWidth, scelto->pixelHeight) + ") " + (scelto->hiDPI() ? "HiDPI" : "native") + " @" +
        hz(scelto->refreshRate) + "Hz");
    Mode reale{};
    for (int tentativo = 1; tentativo <= 2; ++tentativo) {
        try {
            applicaModalita(*scelto);
            auto fatto = verificaGeometria(id, scelto->pixelWidth, scelto->pixelHeight);
            auto misura = v.host->pixelSize(id);
            log("✅ Display mode applicato e VERIFICATO: " + per(fatto.pixelWidth, fatto.pixelHeight) + " (display " +
                per(misura.width, misura.height) + ")" + (tentativo == 2 ? " — al tentativo 2" : ""));
            return;
        } catch (const VirtualDisplayError& errore) {
            auto ora = v.host->currentMode(id);
            reale = ora.value_or(Mode{});
            log("⚠️ Tentativo " + std::to_string(tentativo) + "/2 non verificato: " + errore.what() + " — " +
                "geometria reale: " + (ora ? per(ora->pixelWidth, ora->pixelHeight) : "illeggibile"));
            if (tentativo == 1) pausa(0.15);
        }
    }
    elencaModalita(id, "modalità richiesta non applicata");
    if (ridotta(scelto->pixelWidth, scelto->pixelHeight, "↩️ Provo una risoluzione più bassa: ",
                " — la richiesta non è applicabile su questo Mac"))
        return;
    throw VirtualDisplayError(
        VirtualDisplayError::ModeNotApplied{scelto->pixelWidth, scelto->pixelHeight, reale.pixelWidth, reale.pixelHeight});
}

bool VirtualDisplay::applyDensityModeSuCoda(bool force, double d) {
    auto& v = *vero_;
    const std::uint32_t id = displayID();
    auto config = activeConfig();
    if (id == 0 || !config) {
        log("⚠️ applyDensityMode: display non attivo o config mancante — skip");
        return false;
    }
    // Without HiDPI there is no density to choose; a forced call (a drift
    // correction) still puts the native mode back.
    if (!config->hiDPI && !force) {
        log("⚠️ applyDensityMode: HiDPI=off → density ignorata, nessun cambio");
        return false;
    }
    const auto raster = RasterDensita::raster(config->mode.width, config->mode.height, fattore(*config, d));
    if (!force && std::abs(config->guiDensity - d) < 0.001) {
        auto ora = v.host->currentMode(id).value_or(Mode{});
        if (std::llabs(ora.pixelWidth - raster.width) <= 3 && std::llabs(ora.pixelHeight - raster.height) <= 3) {
            log("ℹ️ applyDensityMode: density già a " + decimale(d) + "× e display a mode corretto (" +
                per(ora.pixelWidth, ora.pixelHeight) + ") — nessuna azione");
            return true;
        }
        log("⚠️ applyDensityMode: guiDensity saved=" + decimale(d) + "× ma actual display " +
            per(ora.pixelWidth, ora.pixelHeight) + " (expected " + per(raster.width, raster.height) +
            ") — forzo re-apply");
    }
    log("🎚 applyDensityMode: cambio density " + decimale(config->guiDensity) + "× → " + decimale(d) + "× (raster " +
        per(raster.width, raster.height) + ")");
    auto modi = v.host->modes(id);
    if (!modi) {
        log("⚠️ applyDensityMode: l'host RandR non elenca i modi");
        return false;
    }
    std::optional<Mode> scelto;
    for (const auto& m : *modi)
        if (m.pixelWidth == raster.width && m.pixelHeight == raster.height && m.hiDPI()) {
            scelto = m;
            break;
        }
    if (!scelto)
        for (const auto& m : *modi)
            if (m.pixelWidth == raster.width && m.pixelHeight == raster.height) {
                scelto = m;
                break;
            }
    if (!scelto) {
        log("⚠️ applyDensityMode: nessun mode " + per(raster.width, raster.height) + " HiDPI registrato — density " +
            decimale(d) + "× non disponibile");
        return false;
    }
    {
        std::lock_guard guard(v.lucchettoCambi);
        v.cambioVolutoDalle = v.clock.now();
    }
    try {
        applicaModalita(*scelto);
        auto fatto = verificaGeometria(id, scelto->pixelWidth, scelto->pixelHeight);
        log("✅ applyDensityMode: density " + decimale(d) + "× applicata e VERIFICATA (" +
            per(fatto.pixelWidth, fatto.pixelHeight) + ")");
        {
            std::lock_guard guard(v.stato);
            if (v.activeConfig) v.activeConfig->guiDensity = d;
        }
        std::lock_guard guard(v.lucchettoCambi);
        v.cambioVolutoDalle.reset();
        return true;
    } catch (const VirtualDisplayError& errore) {
        auto ora = v.host->currentMode(id);
        log("⚠️ applyDensityMode: density " + decimale(d) + "× NON applicata — " + errore.what() + " " +
            "— geometria reale: " + (ora ? per(ora->pixelWidth, ora->pixelHeight) : "illeggibile"));
        std::lock_guard guard(v.lucchettoCambi);
        v.cambioVolutoDalle.reset();
        return false;
    }
}

void VirtualDisplay::installaOsservatori() {
    auto& v = *vero_;
    if (v.osservazione) return;
    std::weak_ptr<VirtualDisplay> debole = weak_from_this();
    auto campione = [host = v.host]() -> std::optional<BandiereSchermo::Puntatore> {
        auto p = host->pointer();
        if (!p) return std::nullopt;
        return BandiereSchermo::Puntatore{p->punto, p->display};
    };
    VirtualDisplayHost::Events eventi;
    eventi.transactionBegins = [debole, campione](std::uint32_t display) {
        auto forte = debole.lock();
        if (!forte || display != forte->displayID()) return;
        {
            std::lock_guard guard(forte->vero_->lucchettoCambi);
            forte->vero_->transazioneNostraDalle = forte->vero_->clock.now();
        }
        auto puntatore = campione();
        forte->posta([display, puntatore](VirtualDisplay& vd) {
            vd.registraBandiere(BandiereSchermo::inizio, display, puntatore);
        });
    };
    eventi.changed = [debole, campione](const std::vector<DisplayInfo>& prima, const std::vector<DisplayInfo>& dopo) {
        auto forte = debole.lock();
        if (!forte) return;
        const std::uint32_t id = forte->displayID();
        if (id == 0) return;
        const std::uint32_t flags = BandiereSchermo::bandiere(prima, dopo, id);
        if (flags == 0) return;
        auto& v = *forte->vero_;
        if (flags & (BandiereSchermo::modalita | BandiereSchermo::formaDellaScrivania)) {
            auto modo = v.host->currentMode(id);
            bool voluto;
            {
                // Judged now: by the time the correction runs, our own switch has ended.
                std::lock_guard guard(v.lucchettoCambi);
                voluto = v.recente(v.cambioVolutoDalle) || v.recente(v.transazioneNostraDalle);
                v.transazioneNostraDalle.reset();
            }
            std::string punti = modo ? per(modo->width, modo->height) : per(0, 0);
            std::string pixel = modo ? per(modo->pixelWidth, modo->pixelHeight) : per(0, 0);
            forte->posta([punti, pixel, id, voluto](VirtualDisplay& vd) { vd.correggiDeriva(punti, pixel, id, voluto); });
        }
        if (flags & BandiereSchermo::tolto)
            forte->posta([id, flags](VirtualDisplay& vd) { vd.displayRimosso(id, flags); });
        auto puntatore = campione();
        forte->posta([flags, id, puntatore](VirtualDisplay& vd) { vd.registraBandiere(flags, id, puntatore); });
    };
    eventi.lost = [debole] {
        auto forte = debole.lock();
        if (!forte) return;
        const std::uint32_t id = forte->displayID();
        if (id != 0) forte->posta([id](VirtualDisplay& vd) { vd.displayRimosso(id, BandiereSchermo::tolto); });
    };
    eventi.willSleep = [debole] {
        if (auto forte = debole.lock()) forte->posta([](VirtualDisplay& vd) { vd.sonnoInArrivo(); });
    };
    eventi.didWake = [debole] {
        if (auto forte = debole.lock()) forte->posta([](VirtualDisplay& vd) { vd.risveglioRicevuto(); });
    };
    v.osservazione = v.host->observe(std::move(eventi));
    log("👂 Osservatori di sospensione/risveglio della sessione (logind) installati");
    log("👂 Osservatore dei cambi di schermo RandR registrato");
}

void VirtualDisplay::sonnoInArrivo() {
    log("💤 Sistema in sleep — display virtuale potrebbe essere disattivato dal kernel");
}

void VirtualDisplay::risveglioRicevuto() {
    auto& v = *vero_;
    auto config = activeConfig();
    if (isActive() && config && v.lastUsedName) {
        auto token = v.generationToken;
        auto nome = *v.lastUsedName;
        postaDopo(0.5, [token, config = *config, nome](VirtualDisplay& vd) { vd.gestisciRisveglio(token, config, nome); });
        return;
    }
    log("☀️ Wake ricevuto ma VirtualDisplay non era attivo — niente da fare");
}

void VirtualDisplay::gestisciRisveglio(std::uint64_t token, VirtualDisplayConfig config, std::string name) {
    auto& v = *vero_;
    const std::uint32_t id = displayID();
    if (id == 0 || v.generationToken != token) {
        log("⚙️ Wake handler obsoleto (state cambiato durante delay) — skip");
        return;
    }
    if (elencatoDalSistema()) {
        log("☀️ Wake: display virtuale ancora registrato (displayID=" + std::to_string(id) + ") — niente da fare");
        return;
    }
    log("⚠️ Wake: display virtuale displayID=" + std::to_string(id) + " NON più registrato — tento ricreazione silenziosa");
    {
        std::lock_guard guard(v.stato);
        v.displayID = 0;
    }
    v.host->remove(id);
    postaOccupata([config, name](VirtualDisplay& vd) { vd.ricreaDopoRisveglio(config, name); });
}

void VirtualDisplay::ricreaDopoRisveglio(VirtualDisplayConfig config, std::string name) {
    auto& v = *vero_;
    try {
        auto n = createSuCoda(config, name);
        std::function<void(std::uint32_t)> restored;
        {
            std::lock_guard guard(v.stato);
            restored = v.onDisplayRestored;
        }
        v.principale.async([n, restored] {
            log("✅ Wake recovery riuscito: nuovo displayID=" + std::to_string(n));
            if (restored) restored(n);
        });
    } catch (const VirtualDisplayError& errore) {
        std::string messaggio = errore.what();
        v.principale.async([messaggio] { log("❌ Wake recovery FAILED: " + messaggio); });
        segnalaPerdita();
    }
}

void VirtualDisplay::segnalaPerdita() {
    auto& v = *vero_;
    if (v.didNotifyDisplayLost) return;
    v.didNotifyDisplayLost = true;
    std::function<void()> lost;
    {
        std::lock_guard guard(v.stato);
        lost = v.onDisplayLost;
    }
    if (lost) v.principale.async(lost);
}

void VirtualDisplay::correggiDeriva(std::string punti, std::string pixel, std::uint32_t display, bool voluto) {
    auto& v = *vero_;
    log("🔀 cambio modalità schermo virtuale → " + punti + " punti · " + pixel + " pixel");
    if (voluto) {
        log("↩️ cambio di modalità voluto da noi in corso — il correttivo di deriva sta fermo");
        return;
    }
    {
        std::lock_guard guard(v.lucchettoCambi);
        if (v.recente(v.correzioneDerivaDalle)) return;
    }
    auto config = activeConfig();
    if (!isActive() || !config || display != displayID()) return;
    auto atteso = RasterDensita::raster(config->mode.width, config->mode.height, fattore(*config, config->guiDensity));
    auto modo = v.host->currentMode(display);
    if (!modo) return;
    if (std::llabs(modo->pixelWidth - atteso.width) <= 4 && std::llabs(modo->pixelHeight - atteso.height) <= 4) return;
    log("↩️ deriva rilevata (" + per(modo->pixelWidth, modo->pixelHeight) + " invece di " +
        per(atteso.width, atteso.height) + ") — rimetto subito la modalità giusta");
    {
        std::lock_guard guard(v.lucchettoCambi);
        v.correzioneDerivaDalle = v.clock.now();
    }
    postaOccupata([densita = config->guiDensity](VirtualDisplay& vd) {
        bool esito = vd.applyDensityModeSuCoda(true, densita);
        {
            std::lock_guard guard(vd.vero_->lucchettoCambi);
            vd.vero_->correzioneDerivaDalle.reset();
        }
        log(esito ? "✅ deriva corretta subito"
                  : "⚠️ correzione immediata della deriva non riuscita — resta quella ritardata");
    });
}

void VirtualDisplay::displayRimosso(std::uint32_t display, std::uint32_t flags) {
    auto& v = *vero_;
    log("⚠️ Evento RandR: il NOSTRO displayID=" + std::to_string(display) + " è stato RIMOSSO dal sistema (flags=" +
        std::to_string(flags) + ")");
    // A report read before a destroy and a new creation, and handled after
    // them, is about a display that is not ours any more, or is about the
    // same number now back on: it ends nothing.
    if (displayID() != display || elencatoDalSistema()) return;
    {
        std::lock_guard guard(v.stato);
        v.displayID = 0;
    }
    // What is left of it (its modes, its properties) goes too.
    v.host->remove(display);
    segnalaPerdita();
}

void VirtualDisplay::registraBandiere(std::uint32_t flags, std::uint32_t display,
                                      std::optional<BandiereSchermo::Puntatore> puntatore) {
    auto& v = *vero_;
    const double t = secondi();
    auto esito = v.bandiere.aggiorna(flags, puntatore, t);
    if (esito.inizio) return;
    auto ammessa = v.tettoBandiere.ammetti(t);
    if (ammessa.ammessa) log(BandiereSchermo::riga(display, flags, esito, ammessa.saltate));
}

void VirtualDisplay::iscriviNelRegistro() {
    auto& r = registro();
    std::lock_guard guard(r.mutex);
    if (!r.rapportoInstallato) {
        r.rapportoInstallato = true;
        std::atexit([] { rapportoUscita(std::cerr); });
    }
    r.vivi[this] = weak_from_this();
}

void VirtualDisplay::togliDalRegistro() {
    auto& r = registro();
    std::lock_guard guard(r.mutex);
    r.vivi.erase(this);
}

bool VirtualDisplay::togliPerUscita() {
    auto& v = *vero_;
    std::vector<std::uint32_t> fatti;
    {
        std::lock_guard guard(v.stato);
        v.chiuso = true;
        for (auto id : {v.displayID, v.inCostruzione})
            if (id != 0) fatti.push_back(id);
        v.displayID = 0;
        v.activeConfig.reset();
    }
    // The X server keeps what a client made after the client ends: undone here.
    for (auto id : fatti) v.host->remove(id);
    return !fatti.empty();
}

void VirtualDisplay::rapportoUscita(std::ostream& out) {
    std::vector<std::shared_ptr<VirtualDisplay>> vivi;
    {
        auto& r = registro();
        std::lock_guard guard(r.mutex);
        for (auto& [chiave, debole] : r.vivi)
            if (auto forte = debole.lock()) vivi.push_back(std::move(forte));
    }
    // Through each object's queue, after what it is doing; one whose queue
    // is held past the deadline (a creation under way) has its displays
    // removed from here, and its creation then makes nothing more.
    std::vector<std::shared_ptr<Risposta<bool>>> risposte;
    for (auto& vd : vivi)
        risposte.push_back(*vd->accoda(
            [debole = std::weak_ptr<VirtualDisplay>(vd)] {
                auto forte = debole.lock();
                return forte && forte->togliPerUscita();
            },
            false, false));
    const auto limite = std::chrono::steady_clock::now() + attesaUscita;
    std::int64_t attivi = 0;
    for (std::size_t i = 0; i < vivi.size(); ++i) {
        const bool risposto = risposte[i]->entro(limite);
        attivi += (risposto ? risposte[i]->prendi() : vivi[i]->togliPerUscita()) ? 1 : 0;
    }
    if (attivi == 0) return;
    out << "[VirtualDisplay atexit] " << attivi
        << " display(s) ancora attivo/i: rimossi ora, il server X non li rilascia al termine processo\n";
    out.flush();
}

} // namespace orvanto
