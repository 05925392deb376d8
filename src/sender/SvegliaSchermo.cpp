#include "sender/SvegliaSchermo.hpp"

#include "foundation/PreferencesStore.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/displays/Displays.hpp"
#include "platform/displays/PixelWindow.hpp"
#include "platform/log/Log.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace orvanto {
namespace {

std::string nomeDelModo(std::int64_t modo) {
    if (modo == 0) return "INVISIBILE";
    if (modo == 2) return "OPACO (ripiego)";
    return "velato";
}

std::uint32_t premoltiplicato(double bianco, double alfa) {
    auto canale = [](double v) { return static_cast<std::uint32_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
    std::uint32_t c = canale(bianco * alfa);
    return canale(alfa) << 24 | c << 16 | c << 8 | c;
}

} // namespace

SvegliaSchermo::Ambiente SvegliaSchermo::Ambiente::sistema() {
    return {Displays::x11(), &MainQueue::shared(), &Clock::steady()};
}

bool SvegliaSchermo::attiva() { return PreferencesStore::boolean("ORVANTO_SVEGLIA", "mittente.sveglia", true); }

double SvegliaSchermo::secondi(const Clock& clock) {
    return std::chrono::duration<double>(clock.now().time_since_epoch()).count();
}

void SvegliaSchermo::log(std::string_view message) { Log::line("SvegliaSchermo", message); }

std::optional<std::uint32_t> SvegliaSchermo::VistaSveglia::colore() const {
    if (!dipinge) return std::nullopt;
    if (opaco) return premoltiplicato(chiaro ? 1.0 / 255.0 : 0.0, 1.0);
    return premoltiplicato(chiaro ? 1.0 : 0.0, 2.0 / 255.0);
}

SvegliaSchermo::SvegliaSchermo(std::uint32_t displayID, std::int64_t battitiAlSecondo,
                               std::function<double()> istanteUltimoMovimento, Ambiente ambiente)
    : ambiente_(std::move(ambiente)), displayID_(displayID),
      istanteUltimoMovimento_(std::move(istanteUltimoMovimento)),
      modoScelto_(PreferencesStore::integer("ORVANTO_SVEGLIA_MODO", "mittente.svegliaModo", 1)),
      coda_(static_cast<double>(PreferencesStore::integer("ORVANTO_SVEGLIA_CODA", "mittente.svegliaCoda", 500)) /
            1000.0),
      ultimoLog_(secondi(*ambiente_.clock)) {
    std::optional<DisplayInfo> schermo;
    try {
        for (const auto& d : ambiente_.displays->list())
            if (d.id == displayID_) schermo = d;
        if (schermo) finestra_ = ambiente_.displays->openPixelWindow(*schermo);
    } catch (const DisplaysError&) {
        finestra_.reset();
    }
    if (!finestra_) {
        log("⚠️ schermo virtuale non trovato fra quelli di sistema — sveglia non avviata");
        return;
    }
    auto intervallo = std::chrono::duration_cast<Clock::Duration>(
        std::chrono::duration<double>(1.0 / static_cast<double>(std::max<std::int64_t>(1, battitiAlSecondo))));
    // The timer is cancelled before this object goes, so its handler never
    // outlives it.
    timer_.emplace(*ambiente_.mainQueue, intervallo, [this] { battito(); });
    log("👁 sveglia dello schermo ATTIVA · " + std::to_string(battitiAlSecondo) + " battiti al secondo · coda " +
        std::to_string(static_cast<std::int64_t>(coda_ * 1000)) + " ms · modo " + nomeDelModo(modoScelto_));
}

SvegliaSchermo::~SvegliaSchermo() { ferma(); }

void SvegliaSchermo::ferma() {
    timer_.reset();
    finestra_.reset();
}

void SvegliaSchermo::battito() {
    ++battiti_;
    double adesso = secondi(*ambiente_.clock);
    if (coda_ >= adesso - istanteUltimoMovimento_()) {
        ++risvegli_;
        if (finestra_) {
            if (modoScelto_ != 0) {
                alternanza_ = !alternanza_;
                vista_.chiaro = alternanza_;
                vista_.opaco = modoScelto_ == 2;
                vista_.dipinge = true;
            }
            if (auto colore = vista_.colore()) finestra_->fill(*colore);
        }
    }
    if (adesso - ultimoLog_ >= 5.0) {
        ultimoLog_ = adesso;
        if (risvegli_ > 0) {
            char riga[160];
            std::snprintf(riga, sizeof riga, "👁 sveglia: attiva per %.0f%% del tempo (%lld risvegli su %lld battiti)",
                          static_cast<double>(risvegli_) / static_cast<double>(std::max<std::int64_t>(1, battiti_)) *
                              100,
                          static_cast<long long>(risvegli_), static_cast<long long>(battiti_));
            log(riga);
        }
        risvegli_ = 0;
        battiti_ = 0;
    }
}

} // namespace orvanto
