#include "control/Attuatore.hpp"

#include "control/SchermiEstesi.hpp"
#include "control/ScrivaniaLocale.hpp"
#include "control/Tocco.hpp"
#include "peer/Messaggio.hpp"
#include "platform/input/EventPoster.hpp"
#include "platform/input/WireKeyCodes.hpp"
#include "platform/log/Log.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

namespace orvanto {

namespace {

// A wheel click is worth 10 points of scroll; more than 50 clicks in one
// record is a peer asking for an absurd amount.
constexpr double puntiPerScatto = 10;
constexpr double scattiAlPiu = 50;
constexpr double scorrimentoAlPiu = 100000;

std::uint8_t bottoneX(int pulsante) {
    static constexpr std::uint8_t bottoni[] = {1, 3, 2}; // left, right, middle
    return bottoni[pulsante];
}

double distanza(Punto p, const Rettangolo& r) {
    const Punto dentro = GeometriaScrivania::bloccaDentro(p, r);
    return std::hypot(p.x - dentro.x, p.y - dentro.y);
}

std::mutex& aperturaSerratura() {
    static std::mutex serratura;
    return serratura;
}
std::function<void()>& apertura() {
    static std::function<void()> hook;
    return hook;
}

} // namespace

Attuatore::Attuatore(Collegamenti collegamenti) : c_(std::move(collegamenti)) {
    if (c_.monitor) {
        try {
            const auto scrivania = ScrivaniaLocale::di(c_.monitor->list());
            aggiornaMonitor(scrivania.schermi, scrivania.origine);
            if (c_.coda)
                osservazione_ = c_.monitor->observe(*c_.coda, [this](const auto&, const std::vector<DisplayInfo>& dopo) {
                    const auto scrivania = ScrivaniaLocale::di(dopo);
                    aggiornaMonitor(scrivania.schermi, scrivania.origine);
                });
        } catch (const DisplaysError& e) {
            Log::line("Orvanto", std::string("Attuatore: monitor non leggibili: ") + e.what());
        }
    }
}

Attuatore::~Attuatore() {
    osservazione_.reset();
    rilasciaTutto();
}

void Attuatore::aggiornaMonitor(const std::vector<Rettangolo>& schermi, Punto origine) {
    std::lock_guard lock(serratura_);
    schermi_ = schermi;
    origine_ = origine;
}

void Attuatore::esegui(const Messaggio& m) {
    const bool soloTocchi = [&] {
        std::lock_guard lock(serratura_);
        return idDispositivo_.has_value();
    }();
    auto scarta = [&] {
        std::lock_guard lock(serratura_);
        ++scartati_;
    };
    switch (m.tipo) {
    case TipoMessaggio::movimento:
        if (soloTocchi) return scarta();
        muoviCursore({m.x, m.y});
        break;
    case TipoMessaggio::pulsante:
        if (soloTocchi) return scarta();
        pulsanteMouse(m.codice == 1 ? Pulsante::destro : m.codice == 2 ? Pulsante::centrale : Pulsante::sinistro,
                      m.giu == 1);
        break;
    case TipoMessaggio::rotella:
        rotella(m.a, m.b);
        break;
    case TipoMessaggio::tasto:
        tasto(m.codice, m.giu == 1);
        break;
    case TipoMessaggio::modificatori:
        // X takes modifiers from the keys held: `flag` needs no applying.
        if (m.codice == WireKeyCodes::capsLock || m.codice == WireKeyCodes::numLock)
            blocco(m.codice, m.giu == 1);
        else if (m.codice != 0)
            tasto(m.codice, m.giu == 1);
        break;
    case TipoMessaggio::confine:
        if (soloTocchi) return scarta();
        if (m.giu == 1)
            muoviCursore({m.x, m.y});
        else
            rilasciaTutto();
        break;
    case TipoMessaggio::rilasciaTutto:
        rilasciaTutto();
        break;
    case TipoMessaggio::tocco:
        tocco(m);
        break;
    default:
        break;
    }
}

std::pair<std::int32_t, std::int32_t> Attuatore::radice(Punto& p) const {
    // Under the lock. XTest carries 16-bit coordinates: a point off every
    // monitor goes onto the nearest one's edge, never wrapped around.
    if (!schermi_.empty() && !GeometriaScrivania::contieneAlcuno(p, schermi_)) {
        const auto vicino = std::min_element(schermi_.begin(), schermi_.end(), [&](const auto& a, const auto& b) {
            return distanza(p, a) < distanza(p, b);
        });
        p = GeometriaScrivania::bloccaDentro(p, *vicino);
    }
    constexpr double minimo = std::numeric_limits<std::int16_t>::min(), massimo = std::numeric_limits<std::int16_t>::max();
    return {static_cast<std::int32_t>(std::clamp(std::floor(p.x + origine_.x), minimo, massimo)),
            static_cast<std::int32_t>(std::clamp(std::floor(p.y + origine_.y), minimo, massimo))};
}

void Attuatore::muoviCursore(Punto punto) {
    if (!std::isfinite(punto.x) || !std::isfinite(punto.y)) return;
    std::pair<std::int32_t, std::int32_t> xy;
    {
        std::lock_guard lock(serratura_);
        xy = radice(punto);
        ultimaPosizione_ = punto;
    }
    c_.poster->moveTo(xy.first, xy.second);
}

void Attuatore::pulsanteMouse(Pulsante pulsante, bool giu) {
    {
        std::lock_guard lock(serratura_);
        pulsantiPremuti_.set(static_cast<int>(pulsante), giu);
    }
    // X counts double clicks by itself, from the timing.
    c_.poster->button(bottoneX(static_cast<int>(pulsante)), giu);
}

void Attuatore::tasto(std::uint16_t codice, bool giu) {
    const auto keycode = c_.tasti ? c_.tasti->keycode(codice) : std::nullopt;
    if (!keycode || codice >= 256) return;
    std::uint8_t premuto;
    {
        std::lock_guard lock(serratura_);
        premuto = giu ? *keycode : tastiPremuti_[codice];
        // A key-up for a key this injector never pressed would release the
        // local user's.
        if (premuto == 0) return;
        tastiPremuti_[codice] = giu ? *keycode : 0;
    }
    c_.poster->key(premuto, giu);
}

void Attuatore::blocco(std::uint16_t codice, bool bloccato) {
    // A toggle, never held: tapped only when the lock is not already so.
    const auto keycode = c_.tasti ? c_.tasti->keycode(codice) : std::nullopt;
    const std::uint16_t maschera = c_.tasti ? c_.tasti->lockMask(codice) : 0;
    const auto ora = keycode && maschera ? c_.poster->pointer() : std::nullopt;
    if (!ora || ((ora->mask & maschera) != 0) == bloccato) return;
    c_.poster->key(*keycode, true);
    c_.poster->key(*keycode, false);
}

void Attuatore::rotella(float a, float b) {
    auto scatti = [](float valore, double& resto) {
        resto += std::isfinite(valore) ? std::clamp(double(valore), -scorrimentoAlPiu, scorrimentoAlPiu) : 0.0;
        const double interi = std::trunc(resto / puntiPerScatto);
        resto -= interi * puntiPerScatto;
        return static_cast<int>(std::clamp(interi, -scattiAlPiu, scattiAlPiu));
    };
    int verticale, orizzontale;
    {
        std::lock_guard lock(serratura_);
        verticale = scatti(a, restoVerticale_);
        orizzontale = scatti(b, restoOrizzontale_);
    }
    auto clicca = [&](int n, std::uint8_t positivo, std::uint8_t negativo) {
        for (int i = 0; i < std::abs(n); ++i) {
            c_.poster->button(n > 0 ? positivo : negativo, true);
            c_.poster->button(n > 0 ? positivo : negativo, false);
        }
    };
    clicca(verticale, 4, 5);
    clicca(orizzontale, 6, 7);
}

void Attuatore::tocco(const Messaggio& m) {
    const auto fase = sottotipoToccoDa(m.codice);
    if (!fase) return;
    auto schermoAttuale = [&] {
        std::lock_guard lock(serratura_);
        return schermoTocco_;
    };
    switch (*fase) {
    case SottotipoTocco::inizio: {
        std::optional<std::string> id;
        {
            std::lock_guard lock(serratura_);
            id = idDispositivo_;
        }
        const auto schermo = id ? SchermiEstesi::condiviso().bordi(*id) : std::nullopt;
        std::function<void()> avviso;
        if (schermo) {
            const auto qui = c_.poster->pointer();
            std::lock_guard lock(serratura_);
            const Punto dove = qui ? Punto{qui->x - origine_.x, qui->y - origine_.y} : ultimaPosizione_;
            schermoTocco_ = schermo;
            prestito_.salva(dove);
            if (!toccoVisto_) avviso = suPrimoTocco_;
            toccoVisto_ = true;
        } else {
            std::lock_guard lock(serratura_);
            schermoTocco_.reset();
            if (!toccoSenzaSchermoDetto_) avviso = suToccoSenzaSchermo_;
            toccoSenzaSchermoDetto_ = true;
        }
        if (avviso) avviso();
        break;
    }
    case SottotipoTocco::muovi:
    case SottotipoTocco::pulsante: {
        const auto schermo = schermoAttuale();
        if (!schermo) return;
        const auto punto = Tocco::punto(m.x, m.y, *schermo);
        if (!punto) return;
        muoviCursore(*punto);
        if (*fase == SottotipoTocco::pulsante) pulsanteMouse(m.b >= 0.5f ? Pulsante::destro : Pulsante::sinistro, m.giu == 1);
        break;
    }
    case SottotipoTocco::fine: {
        std::bitset<3> tenuti;
        std::optional<Punto> salvata;
        {
            std::lock_guard lock(serratura_);
            tenuti = pulsantiPremuti_;
            salvata = prestito_.riprendi();
            schermoTocco_.reset();
        }
        for (int p = 0; p < 3; ++p)
            if (tenuti[p]) pulsanteMouse(static_cast<Pulsante>(p), false);
        if (salvata) muoviCursore(*salvata);
        break;
    }
    }
}

void Attuatore::rilasciaTutto() {
    std::array<std::uint8_t, 256> tasti;
    std::bitset<3> pulsanti;
    std::optional<Punto> salvata;
    {
        std::lock_guard lock(serratura_);
        tasti = std::exchange(tastiPremuti_, {});
        pulsanti = std::exchange(pulsantiPremuti_, {});
        salvata = prestito_.riprendi();
        schermoTocco_.reset();
    }
    for (int p = 0; p < 3; ++p)
        if (pulsanti[p]) c_.poster->button(bottoneX(p), false);
    for (auto keycode : tasti)
        if (keycode != 0) c_.poster->key(keycode, false);
    if (salvata) muoviCursore(*salvata);
}

std::pair<int, int> Attuatore::premuti() const {
    std::lock_guard lock(serratura_);
    return {static_cast<int>(std::count_if(tastiPremuti_.begin(), tastiPremuti_.end(), [](auto k) { return k != 0; })),
            static_cast<int>(pulsantiPremuti_.count())};
}

void Attuatore::impostaDispositivo(std::optional<std::string> id) {
    std::lock_guard lock(serratura_);
    idDispositivo_ = std::move(id);
    toccoVisto_ = false;
    toccoSenzaSchermoDetto_ = false;
    schermoTocco_.reset();
}

int Attuatore::scartati() const {
    std::lock_guard lock(serratura_);
    return scartati_;
}

std::uint64_t Attuatore::persi() const {
    return c_.poster->dropped();
}

void Attuatore::impostaSuPrimoTocco(std::function<void()> callback) {
    std::lock_guard lock(serratura_);
    suPrimoTocco_ = std::move(callback);
}

void Attuatore::impostaSuToccoSenzaSchermo(std::function<void()> callback) {
    std::lock_guard lock(serratura_);
    suToccoSenzaSchermo_ = std::move(callback);
}

bool Attuatore::accessibilitaConcessa() {
    // Asked for every received record: one connection, asked at most once a second.
    static std::mutex serratura;
    static std::shared_ptr<EventPoster> poster;
    static std::optional<std::chrono::steady_clock::time_point> letta;
    static bool concessa = false;
    std::lock_guard lock(serratura);
    const auto adesso = std::chrono::steady_clock::now();
    if (!letta || adesso - *letta >= std::chrono::seconds(1)) {
        if (!poster) poster = EventPoster::x11();
        concessa = poster->available();
        letta = adesso;
    }
    return concessa;
}

void Attuatore::apriImpostazioniAccessibilita() {
    std::function<void()> hook;
    {
        std::lock_guard lock(aperturaSerratura());
        hook = apertura();
    }
    if (hook) hook();
}

void Attuatore::impostaAperturaImpostazioni(std::function<void()> hook) {
    std::lock_guard lock(aperturaSerratura());
    apertura() = std::move(hook);
}

} // namespace orvanto
