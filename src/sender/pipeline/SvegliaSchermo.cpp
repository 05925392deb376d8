#include "sender/pipeline/SvegliaSchermo.hpp"

#include "foundation/PreferencesStore.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/displays/Displays.hpp"
#include "platform/log/Log.hpp"

#include <algorithm>
#include <cstdio>
#include <string>

namespace orvanto {

SvegliaSchermo::Ambiente SvegliaSchermo::Ambiente::sistema() {
    return {Displays::x11(), &MainQueue::shared(), &Clock::steady()};
}

bool SvegliaSchermo::attiva() { return PreferencesStore::boolean("ORVANTO_SVEGLIA", "mittente.sveglia", true); }

double SvegliaSchermo::secondi(const Clock& clock) {
    return std::chrono::duration<double>(clock.now().time_since_epoch()).count();
}

void SvegliaSchermo::log(std::string_view message) { Log::line("SvegliaSchermo", message); }

std::shared_ptr<SvegliaSchermo> SvegliaSchermo::create(std::uint32_t displayID, std::int64_t battitiAlSecondo,
                                                       std::function<double()> istanteUltimoMovimento,
                                                       std::function<void()> chiediFotogramma, Ambiente ambiente) {
    std::shared_ptr<SvegliaSchermo> sveglia(new SvegliaSchermo(displayID, std::move(istanteUltimoMovimento),
                                                               std::move(chiediFotogramma), std::move(ambiente)));
    sveglia->avvia(battitiAlSecondo);
    return sveglia;
}

SvegliaSchermo::SvegliaSchermo(std::uint32_t displayID, std::function<double()> istanteUltimoMovimento,
                               std::function<void()> chiediFotogramma, Ambiente ambiente)
    : ambiente_(std::move(ambiente)), displayID_(displayID),
      istanteUltimoMovimento_(std::move(istanteUltimoMovimento)), chiediFotogramma_(std::move(chiediFotogramma)),
      coda_(static_cast<double>(PreferencesStore::integer("ORVANTO_SVEGLIA_CODA", "mittente.svegliaCoda", 500)) /
            1000.0),
      ultimoLog_(secondi(*ambiente_.clock)) {}

void SvegliaSchermo::avvia(std::int64_t battitiAlSecondo) {
    bool trovato = false;
    try {
        for (const auto& d : ambiente_.displays->list())
            if (d.id == displayID_) trovato = true;
    } catch (const DisplaysError&) {
        trovato = false;
    }
    if (!trovato) {
        log("⚠️ schermo virtuale non trovato fra quelli di sistema — sveglia non avviata");
        return;
    }
    auto intervallo = std::chrono::duration_cast<Clock::Duration>(
        std::chrono::duration<double>(1.0 / static_cast<double>(std::max<std::int64_t>(1, battitiAlSecondo))));
    timer_.emplace(*ambiente_.mainQueue, intervallo, [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->battito();
    });
    log("👁 sveglia dello schermo ATTIVA · " + std::to_string(battitiAlSecondo) + " battiti al secondo · coda " +
        std::to_string(static_cast<std::int64_t>(coda_ * 1000)) + " ms · chiede fotogrammi alla cattura");
}

SvegliaSchermo::~SvegliaSchermo() { ferma(); }

void SvegliaSchermo::ferma() { timer_.reset(); }

void SvegliaSchermo::battito() {
    ++battiti_;
    double adesso = secondi(*ambiente_.clock);
    if (coda_ >= adesso - istanteUltimoMovimento_()) {
        ++risvegli_;
        if (chiediFotogramma_) chiediFotogramma_();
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
