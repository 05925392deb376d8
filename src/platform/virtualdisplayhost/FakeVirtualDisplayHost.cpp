#include "platform/virtualdisplayhost/FakeVirtualDisplayHost.hpp"

#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/dispatch/HandlerGate.hpp"

#include <algorithm>
#include <future>
#include <map>

namespace orvanto {

struct FakeVirtualDisplayHost::Shared {
    struct Schermo {
        Descriptor descriptor;
        std::vector<ModeRequest> offerti;
        bool hiDPI = false;
        std::optional<Clock::TimePoint> impostatoAlle;
        std::optional<Mode> corrente;
        bool elencato = true;
    };
    struct Osservatore {
        Events events;
        std::shared_ptr<HandlerGate> gate;
    };

    explicit Shared(Clock& clock) : clock(clock) {}

    Clock& clock;
    mutable std::mutex mutex;
    std::vector<std::string> mancanti;
    bool rifiutaCreazione = false;
    VirtualDisplayHost::CreateRefusal perche = VirtualDisplayHost::CreateRefusal::refused;
    Clock::Duration ritardo{};
    std::set<std::pair<std::int64_t, std::int64_t>> modiRifiutati;
    bool rifiutaImpostazioni = false;
    bool modiIlleggibili = false;
    std::string passoFallito;
    std::int32_t statoFallito = 0;
    std::int64_t scarto = 0;
    std::uint32_t prossimo = 100;
    std::map<std::uint32_t, Schermo> schermi;
    std::vector<Descriptor> descrittori;
    std::vector<Mode> applicati;
    std::size_t transazioni = 0;
    std::optional<PointerSample> puntatore;
    std::map<std::uint64_t, Osservatore> osservatori;
    std::uint64_t prossimoOsservatore = 0;
    // Declared last: destroyed first, so that no event outlives the rest.
    DispatchQueue coda{"fake vdhost"};

    std::vector<DisplayInfo> elenco() const {
        std::vector<DisplayInfo> lista{{principale, "MAIN", 0, 0, 1920, 1080, false, true, 0}};
        std::int32_t x = 1920;
        for (const auto& [id, schermo] : schermi) {
            if (!schermo.corrente) continue;
            auto w = static_cast<std::int32_t>(schermo.corrente->pixelWidth);
            lista.push_back({id, "VIRTUAL" + std::to_string(id), x, 0, w,
                             static_cast<std::int32_t>(schermo.corrente->pixelHeight), false, false, 0});
            x += w;
        }
        return lista;
    }

    // Runs `what` with each observer's events on the host's thread.
    void posta(std::function<void(const Events&)> what) {
        std::vector<Osservatore> destinatari;
        {
            std::lock_guard guard(mutex);
            for (const auto& [id, o] : osservatori) destinatari.push_back(o);
        }
        for (auto& o : destinatari)
            coda.async([o, what] {
                if (!o.gate->enter()) return;
                what(o.events);
                o.gate->leave();
            });
    }

    void cambiato(std::vector<DisplayInfo> prima, std::vector<DisplayInfo> dopo) {
        posta([prima = std::move(prima), dopo = std::move(dopo)](const Events& e) {
            if (e.changed) e.changed(prima, dopo);
        });
    }
};

FakeVirtualDisplayHost::FakeVirtualDisplayHost(Clock& clock) : shared_(std::make_shared<Shared>(clock)) {}

FakeVirtualDisplayHost::~FakeVirtualDisplayHost() = default;

void FakeVirtualDisplayHost::setMissing(std::vector<std::string> names) {
    std::lock_guard guard(shared_->mutex);
    shared_->mancanti = std::move(names);
}

void FakeVirtualDisplayHost::refuseCreate(bool refuse, CreateRefusal why) {
    std::lock_guard guard(shared_->mutex);
    shared_->rifiutaCreazione = refuse;
    shared_->perche = why;
}

VirtualDisplayHost::CreateRefusal FakeVirtualDisplayHost::lastCreateRefusal() {
    std::lock_guard guard(shared_->mutex);
    return shared_->perche;
}

void FakeVirtualDisplayHost::setRegistrationDelay(Clock::Duration delay) {
    std::lock_guard guard(shared_->mutex);
    shared_->ritardo = delay;
}

void FakeVirtualDisplayHost::refuseMode(std::int64_t width, std::int64_t height) {
    std::lock_guard guard(shared_->mutex);
    shared_->modiRifiutati.insert({width, height});
}

void FakeVirtualDisplayHost::refuseSettings(bool refuse) {
    std::lock_guard guard(shared_->mutex);
    shared_->rifiutaImpostazioni = refuse;
}

void FakeVirtualDisplayHost::setModesUnreadable(bool unreadable) {
    std::lock_guard guard(shared_->mutex);
    shared_->modiIlleggibili = unreadable;
}

void FakeVirtualDisplayHost::failTransactions(std::string step, std::int32_t status) {
    std::lock_guard guard(shared_->mutex);
    shared_->passoFallito = std::move(step);
    shared_->statoFallito = status;
}

void FakeVirtualDisplayHost::setOffset(std::int64_t pixels) {
    std::lock_guard guard(shared_->mutex);
    shared_->scarto = pixels;
}

void FakeVirtualDisplayHost::drift(std::uint32_t display, std::int64_t pixelWidth, std::int64_t pixelHeight) {
    std::vector<DisplayInfo> prima, dopo;
    {
        std::lock_guard guard(shared_->mutex);
        auto it = shared_->schermi.find(display);
        if (it == shared_->schermi.end()) return;
        prima = shared_->elenco();
        it->second.corrente = Mode{pixelWidth, pixelHeight, pixelWidth, pixelHeight, 60};
        dopo = shared_->elenco();
    }
    shared_->cambiato(std::move(prima), std::move(dopo));
}

void FakeVirtualDisplayHost::removeBehindBack(std::uint32_t display) {
    std::vector<DisplayInfo> prima, dopo;
    {
        std::lock_guard guard(shared_->mutex);
        prima = shared_->elenco();
        if (!shared_->schermi.erase(display)) return;
        dopo = shared_->elenco();
    }
    shared_->cambiato(std::move(prima), std::move(dopo));
}

void FakeVirtualDisplayHost::reportRemoval(std::uint32_t display) {
    std::vector<DisplayInfo> prima, dopo;
    {
        std::lock_guard guard(shared_->mutex);
        dopo = shared_->elenco();
        std::erase_if(dopo, [display](const DisplayInfo& d) { return d.id == display; });
        prima = dopo;
        prima.push_back({display, "VIRTUAL" + std::to_string(display), 1920, 0, 1920, 1080, false, false, 0});
    }
    shared_->cambiato(std::move(prima), std::move(dopo));
}

void FakeVirtualDisplayHost::sleep() {
    shared_->posta([](const Events& e) {
        if (e.willSleep) e.willSleep();
    });
}

void FakeVirtualDisplayHost::wake(bool forget) {
    if (forget) {
        std::lock_guard guard(shared_->mutex);
        for (auto& [id, schermo] : shared_->schermi) schermo.elencato = false;
    }
    shared_->posta([](const Events& e) {
        if (e.didWake) e.didWake();
    });
}

void FakeVirtualDisplayHost::disconnect() {
    {
        std::lock_guard guard(shared_->mutex);
        shared_->schermi.clear();
    }
    shared_->posta([](const Events& e) {
        if (e.lost) e.lost();
    });
}

void FakeVirtualDisplayHost::setPointer(std::optional<PointerSample> sample) {
    std::lock_guard guard(shared_->mutex);
    shared_->puntatore = sample;
}

std::vector<VirtualDisplayHost::Descriptor> FakeVirtualDisplayHost::descriptors() const {
    std::lock_guard guard(shared_->mutex);
    return shared_->descrittori;
}

std::vector<VirtualDisplayHost::ModeRequest> FakeVirtualDisplayHost::offered(std::uint32_t display) const {
    std::lock_guard guard(shared_->mutex);
    auto it = shared_->schermi.find(display);
    return it == shared_->schermi.end() ? std::vector<ModeRequest>{} : it->second.offerti;
}

std::vector<VirtualDisplayHost::Mode> FakeVirtualDisplayHost::applied() const {
    std::lock_guard guard(shared_->mutex);
    return shared_->applicati;
}

std::size_t FakeVirtualDisplayHost::transactions() const {
    std::lock_guard guard(shared_->mutex);
    return shared_->transazioni;
}

std::vector<std::uint32_t> FakeVirtualDisplayHost::live() const {
    std::lock_guard guard(shared_->mutex);
    std::vector<std::uint32_t> ids;
    for (const auto& [id, schermo] : shared_->schermi) ids.push_back(id);
    return ids;
}

void FakeVirtualDisplayHost::settle() {
    shared_->coda.sync([] {});
}

std::vector<std::string> FakeVirtualDisplayHost::missing() {
    std::lock_guard guard(shared_->mutex);
    return shared_->mancanti;
}

std::uint32_t FakeVirtualDisplayHost::create(const Descriptor& descriptor) {
    std::lock_guard guard(shared_->mutex);
    shared_->descrittori.push_back(descriptor);
    if (shared_->rifiutaCreazione) return 0;
    std::uint32_t id = shared_->prossimo++;
    shared_->schermi[id].descriptor = descriptor;
    return id;
}

std::optional<VirtualDisplayHost::ModeRequest> FakeVirtualDisplayHost::makeMode(const ModeRequest& mode) {
    std::lock_guard guard(shared_->mutex);
    if (shared_->modiRifiutati.count({mode.width, mode.height})) return std::nullopt;
    return mode;
}

bool FakeVirtualDisplayHost::applySettings(std::uint32_t display, bool hiDPI, const std::vector<ModeRequest>& modes) {
    std::vector<DisplayInfo> prima, dopo;
    {
        std::lock_guard guard(shared_->mutex);
        auto it = shared_->schermi.find(display);
        if (shared_->rifiutaImpostazioni || it == shared_->schermi.end() || modes.empty()) return false;
        prima = shared_->elenco();
        it->second.offerti = modes;
        it->second.hiDPI = hiDPI;
        it->second.impostatoAlle = shared_->clock.now();
        const auto& primo = modes.front();
        it->second.corrente = Mode{primo.width, primo.height, primo.width, primo.height, primo.refreshRate};
        dopo = shared_->elenco();
    }
    shared_->cambiato(std::move(prima), std::move(dopo));
    return true;
}

std::optional<std::vector<VirtualDisplayHost::Mode>> FakeVirtualDisplayHost::modes(std::uint32_t display) {
    std::lock_guard guard(shared_->mutex);
    auto it = shared_->schermi.find(display);
    if (shared_->modiIlleggibili || it == shared_->schermi.end()) return std::nullopt;
    const auto& schermo = it->second;
    std::vector<Mode> lista;
    for (const auto& m : schermo.offerti) lista.push_back({m.width, m.height, m.width, m.height, m.refreshRate});
    if (schermo.hiDPI)
        for (const auto& m : schermo.offerti)
            for (const auto& doppio : schermo.offerti)
                if (doppio.width == 2 * m.width && doppio.height == 2 * m.height)
                    lista.push_back({m.width, m.height, doppio.width, doppio.height, doppio.refreshRate});
    // Until the system has registered them, only the first mode shows.
    bool registrati = schermo.impostatoAlle && shared_->clock.now() - *schermo.impostatoAlle >= shared_->ritardo;
    if (!registrati && lista.size() > 1) lista.resize(1);
    return lista;
}

std::optional<VirtualDisplayHost::Mode> FakeVirtualDisplayHost::currentMode(std::uint32_t display) {
    std::lock_guard guard(shared_->mutex);
    auto it = shared_->schermi.find(display);
    if (it == shared_->schermi.end()) return std::nullopt;
    return it->second.corrente;
}

VirtualDisplayHost::PixelSize FakeVirtualDisplayHost::pixelSize(std::uint32_t display) {
    std::lock_guard guard(shared_->mutex);
    auto it = shared_->schermi.find(display);
    if (it == shared_->schermi.end() || !it->second.corrente) return {};
    return {it->second.corrente->pixelWidth, it->second.corrente->pixelHeight};
}

std::optional<VirtualDisplayHost::TransactionFailure> FakeVirtualDisplayHost::applyMode(std::uint32_t display,
                                                                                        const Mode& mode) {
    std::vector<DisplayInfo> prima, dopo;
    {
        std::lock_guard guard(shared_->mutex);
        ++shared_->transazioni;
        if (shared_->passoFallito == "begin") return TransactionFailure{"begin", shared_->statoFallito};
    }
    shared_->posta([display](const Events& e) {
        if (e.transactionBegins) e.transactionBegins(display);
    });
    {
        std::lock_guard guard(shared_->mutex);
        if (shared_->passoFallito == "set") return TransactionFailure{"set", shared_->statoFallito};
        auto it = shared_->schermi.find(display);
        if (it == shared_->schermi.end()) return TransactionFailure{"set", -1};
        prima = shared_->elenco();
        Mode fatto = mode;
        fatto.pixelWidth += shared_->scarto;
        fatto.pixelHeight += shared_->scarto;
        it->second.corrente = fatto;
        shared_->applicati.push_back(mode);
        dopo = shared_->elenco();
    }
    shared_->cambiato(prima, dopo);
    std::lock_guard guard(shared_->mutex);
    if (shared_->passoFallito == "complete") return TransactionFailure{"complete", shared_->statoFallito};
    return std::nullopt;
}

void FakeVirtualDisplayHost::remove(std::uint32_t display) {
    removeBehindBack(display);
}

std::optional<std::vector<std::uint32_t>> FakeVirtualDisplayHost::activeDisplays() {
    std::lock_guard guard(shared_->mutex);
    std::vector<std::uint32_t> ids{principale};
    for (const auto& [id, schermo] : shared_->schermi)
        if (schermo.elencato && schermo.corrente) ids.push_back(id);
    return ids;
}

std::optional<VirtualDisplayHost::PointerSample> FakeVirtualDisplayHost::pointer() {
    std::lock_guard guard(shared_->mutex);
    return shared_->puntatore;
}

std::unique_ptr<VirtualDisplayHost::Observation> FakeVirtualDisplayHost::observe(Events events) {
    class Osservazione final : public Observation {
    public:
        Osservazione(std::weak_ptr<Shared> shared, std::uint64_t id, std::shared_ptr<HandlerGate> gate)
            : shared_(std::move(shared)), id_(id), gate_(std::move(gate)) {}
        ~Osservazione() override {
            gate_->cancel();
            if (auto shared = shared_.lock()) {
                std::lock_guard guard(shared->mutex);
                shared->osservatori.erase(id_);
            }
        }

    private:
        std::weak_ptr<Shared> shared_;
        std::uint64_t id_;
        std::shared_ptr<HandlerGate> gate_;
    };
    auto gate = std::make_shared<HandlerGate>();
    std::lock_guard guard(shared_->mutex);
    auto id = shared_->prossimoOsservatore++;
    shared_->osservatori[id] = {std::move(events), gate};
    return std::make_unique<Osservazione>(shared_, id, gate);
}

} // namespace orvanto
