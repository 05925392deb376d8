#include "connector/Comandi.hpp"

#include "foundation/FraseJson.hpp"
#include "platform/defaults/Defaults.hpp"
#include "platform/log/Log.hpp"
#include "platform/notifications/NotificationCenter.hpp"

#include <nlohmann/json.hpp>

namespace orvanto {

namespace {

// Seconds from the Unix epoch to 1 January 2001 UTC, where stored times count from.
constexpr double inizioRiferimento = 978307200.0;

nlohmann::json inJson(const DefaultsValue& valore) {
    return std::visit(
        [](const auto& v) -> nlohmann::json {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, DefaultsList>) {
                auto elenco = nlohmann::json::array();
                for (const auto& elemento : v) elenco.push_back(inJson(elemento));
                return elenco;
            } else if constexpr (std::is_same_v<T, DefaultsDictionary>) {
                auto oggetto = nlohmann::json::object();
                for (const auto& [chiave, elemento] : v) oggetto[chiave] = inJson(elemento);
                return oggetto;
            } else {
                return v;
            }
        },
        static_cast<const DefaultsValue::variant&>(valore));
}

DefaultsValue daJson(const nlohmann::json& json) {
    switch (json.type()) {
    case nlohmann::json::value_t::array: {
        DefaultsList elenco;
        for (const auto& elemento : json) elenco.push_back(daJson(elemento));
        return elenco;
    }
    case nlohmann::json::value_t::object: {
        DefaultsDictionary oggetto;
        for (const auto& [chiave, elemento] : json.items()) oggetto.emplace(chiave, daJson(elemento));
        return oggetto;
    }
    case nlohmann::json::value_t::boolean:
        return json.get<bool>();
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
        return json.get<std::int64_t>();
    case nlohmann::json::value_t::number_float:
        return json.get<double>();
    case nlohmann::json::value_t::string:
        return json.get<std::string>();
    default:
        return std::string();
    }
}

nlohmann::json voceInJson(const Comandi::Voce& voce) {
    const double secondi = std::chrono::duration<double>(voce.ora.time_since_epoch()).count() - inizioRiferimento;
    nlohmann::json json{{"ora", secondi}, {"testo", voce.testo}, {"ok", voce.ok}};
    if (voce.frase) json["frase"] = inJson(*voce.frase);
    return json;
}

std::optional<Comandi::Voce> voceDaJson(const nlohmann::json& json) {
    if (!json.is_object()) return std::nullopt;
    const auto ora = json.find("ora");
    const auto testo = json.find("testo");
    const auto ok = json.find("ok");
    if (ora == json.end() || !ora->is_number() || testo == json.end() || !testo->is_string() || ok == json.end() ||
        !ok->is_boolean())
        return std::nullopt;
    Comandi::Voce voce;
    voce.ora = std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
        std::chrono::duration<double>(ora->get<double>() + inizioRiferimento)));
    voce.testo = testo->get<std::string>();
    voce.ok = ok->get<bool>();
    if (const auto frase = json.find("frase"); frase != json.end()) {
        voce.frase = fraseDaJson(*frase);
        if (!voce.frase) return std::nullopt;
    }
    return voce;
}

} // namespace

std::string Comandi::Voce::descrizione() const { return frase ? frase->testo() : testo; }

std::string Comandi::Voce::descrizione(const L10n::Tables& tabelle) const {
    return frase ? frase->testo(tabelle) : testo;
}

const std::vector<Comandi::Voce>& Comandi::registro() {
    carica();
    return *registro_;
}

void Comandi::carica() {
    if (registro_) return;
    registro_.emplace();
    auto& preferenze = dipendenze_.preferenze;
    const auto valore = preferenze.object(chiaveRegistro);
    if (!valore) return;
    const auto* elenco = std::get_if<DefaultsList>(&*valore);
    if (!elenco) {
        // Kept for a look; the next append replaces the stored log.
        preferenze.set(chiaveIlleggibile, *valore);
        Log::line("Orvanto", "⚠️ Registro attività illeggibile: messo da parte in " + std::string(chiaveIlleggibile));
        return;
    }
    std::size_t scartate = 0;
    for (const auto& elemento : *elenco) {
        if (auto voce = voceDaJson(inJson(elemento)))
            registro_->push_back(std::move(*voce));
        else
            ++scartate;
    }
    if (scartate > 0)
        Log::line("Orvanto", "⚠️ Registro attività: " + std::to_string(scartate) + " righe illeggibili scartate");
}

void Comandi::salva() {
    auto elenco = nlohmann::json::array();
    for (const auto& voce : *registro_) elenco.push_back(voceInJson(voce));
    try {
        // A text that is not UTF-8 cannot be written: the lines stay in memory.
        (void)elenco.dump();
    } catch (const nlohmann::json::exception&) {
        return;
    }
    dipendenze_.preferenze.set(chiaveRegistro, daJson(elenco));
}

void Comandi::registra(const Frase& frase, bool ok) {
    Voce voce{std::chrono::system_clock::now(), frase.testo(), ok, frase};
    carica();
    registro_->push_back(std::move(voce));
    if (registro_->size() > righeMassime)
        registro_->erase(registro_->begin(), registro_->end() - static_cast<std::ptrdiff_t>(righeMassime));
    salva();
    NotificationCenter::defaultCenter().post(cambiato, this);
}

void Comandi::svuotaRegistro() {
    carica();
    registro_->clear();
    dipendenze_.preferenze.remove(chiaveRegistro);
    NotificationCenter::defaultCenter().post(cambiato, this);
}

} // namespace orvanto
