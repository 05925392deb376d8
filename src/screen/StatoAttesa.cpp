#include "screen/StatoAttesa.hpp"

#include "platform/defaults/Defaults.hpp"

#include <variant>

namespace orvanto {

const std::array<DurataAttesa, 7>& DurataAttesa::allCases() {
    static const std::array<DurataAttesa, 7> cases{mai, ore1, ore2, ore3, ore6, ore12, sempre};
    return cases;
}

std::optional<DurataAttesa> DurataAttesa::fromRawValue(std::int64_t rawValue) {
    for (DurataAttesa durata : allCases())
        if (durata.rawValue() == rawValue) return durata;
    return std::nullopt;
}

std::optional<double> DurataAttesa::secondi() const {
    if (value_ == sempre) return std::nullopt;
    return rawValue() * 3600.0;
}

std::string_view DurataAttesa::chiaveTesto() const {
    switch (value_) {
    case mai: return "sc.attesa.durata.mai";
    case ore1: return "sc.attesa.durata.ore1";
    case ore2: return "sc.attesa.durata.ore2";
    case ore3: return "sc.attesa.durata.ore3";
    case ore6: return "sc.attesa.durata.ore6";
    case ore12: return "sc.attesa.durata.ore12";
    case sempre: break;
    }
    return "sc.attesa.durata.sempre";
}

std::string DurataAttesa::descrizione() const {
    if (value_ == mai) return "durata «Mai»";
    if (value_ == sempre) return "senza limite";
    return "per " + std::to_string(rawValue()) + " h";
}

DurataAttesa DurataAttesa::salvata() {
    const auto stored = Defaults::standard().object(chiavePreferenza);
    const auto* hours = stored ? std::get_if<std::int64_t>(&*stored) : nullptr;
    if (!hours) return mai;
    return fromRawValue(*hours).value_or(mai);
}

void DurataAttesa::salva(DurataAttesa durata) {
    Defaults::standard().set(chiavePreferenza, DefaultsValue{std::int64_t{durata.rawValue()}});
}

const std::array<ModoAttesa, 2>& ModoAttesa::allCases() {
    static const std::array<ModoAttesa, 2> cases{schermoAcceso, inSicurezza};
    return cases;
}

std::string_view ModoAttesa::rawValue() const { return value_ == inSicurezza ? "inSicurezza" : "schermoAcceso"; }

std::string_view ModoAttesa::chiaveTesto() const {
    return value_ == inSicurezza ? "sc.attesa.modo.sicurezza" : "sc.attesa.modo.acceso";
}

std::string_view ModoAttesa::descrizione() const { return value_ == inSicurezza ? "in sicurezza" : "schermo acceso"; }

ModoAttesa ModoAttesa::salvato() {
    const auto stored = Defaults::standard().object(chiavePreferenza);
    const auto* text = stored ? std::get_if<std::string>(&*stored) : nullptr;
    return text && *text == ModoAttesa(inSicurezza).rawValue() ? inSicurezza : schermoAcceso;
}

void ModoAttesa::salva(ModoAttesa modo) {
    Defaults::standard().set(chiavePreferenza, DefaultsValue{std::string(modo.rawValue())});
}

std::string_view StatoAttesa::chiaveTesto(Nota nota) {
    switch (nota) {
    case Nota::mai: return "sc.attesa.nota.mai";
    case Nota::schermoAcceso: return "sc.attesa.nota.acceso";
    case Nota::inSicurezza: break;
    }
    return "sc.attesa.nota.sicurezza";
}

StatoAttesa StatoAttesa::deriva(bool restaSveglio, DurataAttesa durata, ModoAttesa modo) {
    StatoAttesa stato;
    stato.durataAttiva = restaSveglio;
    stato.modoAttivo = restaSveglio && durata != DurataAttesa::mai;
    stato.durataMostrata = restaSveglio ? durata : DurataAttesa(DurataAttesa::mai);
    stato.modoMostrato = modo;
    if (stato.modoAttivo) stato.nota = modo == ModoAttesa::inSicurezza ? Nota::inSicurezza : Nota::schermoAcceso;
    return stato;
}

} // namespace orvanto
