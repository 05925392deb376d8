#include "peer/PostiPerFonte.hpp"

#include "platform/log/Log.hpp"

#include <map>
#include <mutex>
#include <optional>
#include <tuple>
#include <utility>

namespace orvanto {

using Orologio = std::chrono::steady_clock;

struct PostiPerFonte::Stato {
    struct Voce {
        std::string fonte;
        unsigned progresso = 0;
        Sfratto sfratta;
    };

    Stato(std::string tag, std::string cosa, Orologio::duration intervallo)
        : tag(std::move(tag)), cosa(std::move(cosa)), intervallo(intervallo) {}

    // Frees a place; its holder is told nothing.
    void togli(std::map<std::uint64_t, Voce>::iterator voce) {
        if (--perFonte[voce->second.fonte] == 0) perFonte.erase(voce->second.fonte);
        voci.erase(voce);
    }

    // The crowd's line when its minute has come, else none: it is counted.
    std::optional<std::string> riga(std::string testo) {
        const auto ora = Orologio::now();
        if (ultimaRiga && ora - *ultimaRiga < intervallo) {
            ++taciute;
            return std::nullopt;
        }
        ultimaRiga = ora;
        if (const auto prima = std::exchange(taciute, 0))
            testo += " (e " + std::to_string(prima) + " volte taciute dall'ultima riga)";
        return "⚠️ troppi " + cosa + " " + testo;
    }

    const std::string tag;
    const std::string cosa;
    const Orologio::duration intervallo;

    std::mutex serratura;
    std::map<std::uint64_t, Voce> voci;          // by number: the first is the oldest
    std::map<std::string, std::size_t> perFonte; // only sources holding a place
    std::uint64_t prossimo = 0;
    std::uint64_t rifiutiTutti = 0;
    std::uint64_t rifiutiFonte = 0;
    std::uint64_t sfratti = 0;
    std::optional<Orologio::time_point> ultimaRiga;
    std::uint64_t taciute = 0;
};

PostiPerFonte::PostiPerFonte(std::size_t totale, std::size_t perFonte, std::string tag, std::string cosa,
                             Orologio::duration intervalloRighe)
    : totale(totale), perFonte(perFonte),
      stato_(std::make_shared<Stato>(std::move(tag), std::move(cosa), intervalloRighe)) {}

std::variant<PostiPerFonte::Posto, PostiPerFonte::Rifiuto> PostiPerFonte::prendi(const std::string& fonte,
                                                                                 Sfratto sfratta) {
    Sfratto taglio;
    std::optional<std::string> riga;
    std::variant<Posto, Rifiuto> esito = Rifiuto{true};
    {
        auto& s = *stato_;
        std::lock_guard lock(s.serratura);
        const auto propri = s.perFonte.find(fonte);
        const std::size_t tenuti = propri == s.perFonte.end() ? 0 : propri->second;
        auto vittima = s.voci.end();
        // Only an address holding none may take a place: the crowd's own
        // newcomers cannot push each other out to hold the stage.
        if (tenuti == 0 && s.voci.size() >= totale) {
            std::tuple<std::size_t, int, std::uint64_t> peggiore{};
            for (auto voce = s.voci.begin(); voce != s.voci.end(); ++voce) {
                if (!voce->second.sfratta) continue;
                // Most places of its address, least progress, oldest.
                const std::tuple<std::size_t, int, std::uint64_t> peso{
                    s.perFonte.at(voce->second.fonte), -static_cast<int>(voce->second.progresso),
                    ~voce->first};
                if (vittima == s.voci.end() || peso > peggiore) {
                    vittima = voce;
                    peggiore = peso;
                }
            }
        }
        if (tenuti >= perFonte) {
            ++s.rifiutiFonte;
            riga = s.riga("da " + fonte + " (" + std::to_string(perFonte) +
                          "): chiudo i suoi nuovi finché uno finisce");
        } else if (s.voci.size() >= totale && vittima == s.voci.end()) {
            ++s.rifiutiTutti;
            esito = Rifiuto{false};
            riga = s.riga("insieme (" + std::to_string(totale) + "): chiudo i nuovi finché uno finisce");
        } else {
            if (vittima != s.voci.end()) {
                ++s.sfratti;
                riga = s.riga("insieme (" + std::to_string(totale) + "): il più indietro di " +
                              vittima->second.fonte + " lascia il posto a " + fonte);
                taglio = std::move(vittima->second.sfratta);
                s.togli(vittima);
            }
            const std::uint64_t numero = ++s.prossimo;
            s.voci.emplace(numero, Stato::Voce{fonte, 0, std::move(sfratta)});
            ++s.perFonte[fonte];
            esito = Posto(stato_, numero);
        }
    }
    if (taglio) taglio();
    if (riga) Log::line(stato_->tag, *riga);
    return esito;
}

PostiPerFonte::Conti PostiPerFonte::conti() const {
    std::lock_guard lock(stato_->serratura);
    return {stato_->voci.size(), stato_->rifiutiTutti, stato_->rifiutiFonte, stato_->sfratti};
}

PostiPerFonte::Posto::Posto(std::shared_ptr<Stato> stato, std::uint64_t numero)
    : stato_(std::move(stato)), numero_(numero) {}

PostiPerFonte::Posto& PostiPerFonte::Posto::operator=(Posto&& altro) noexcept {
    if (this != &altro) {
        rendi();
        stato_ = std::move(altro.stato_);
        numero_ = altro.numero_;
    }
    return *this;
}

PostiPerFonte::Posto::~Posto() {
    rendi();
}

void PostiPerFonte::Posto::avanza() {
    if (!stato_) return;
    std::lock_guard lock(stato_->serratura);
    if (const auto voce = stato_->voci.find(numero_); voce != stato_->voci.end()) ++voce->second.progresso;
}

bool PostiPerFonte::Posto::rendi() {
    const auto stato = std::move(stato_);
    if (!stato) return false;
    Sfratto inutile; // destroyed outside the lock: it may own a descriptor
    std::lock_guard lock(stato->serratura);
    const auto voce = stato->voci.find(numero_);
    if (voce == stato->voci.end()) return false;
    inutile = std::move(voce->second.sfratta);
    stato->togli(voce);
    return true;
}

} // namespace orvanto
