#include "screen/DispositivoSchermo.hpp"

#include "foundation/Testo.hpp"
#include "foundation/network/CandidatiDaTXT.hpp"
#include "foundation/network/CodiceSchermo.hpp"
#include "foundation/network/PannelloDaTXT.hpp"
#include "peer/Grafemi.hpp"

#include <algorithm>
#include <span>

namespace orvanto {
namespace {

using Valore = std::optional<std::span<const BigliettoTXT::Byte>>;

Valore grezzo(const BigliettoTXT::Mappa& record, const std::string& chiave) {
    const auto voce = record.find(chiave);
    if (voce == record.end())
        return std::nullopt;
    return std::span<const BigliettoTXT::Byte>(voce->second);
}

// One line, nothing invisible, trimmed.
std::string mostrabile(std::string testo) {
    std::replace(testo.begin(), testo.end(), '\n', ' ');
    return Grafemi::senzaSpaziAiBordi(Testo::perMostrare(testo));
}

// Empty when the value is missing or not UTF-8, so that the default applies.
std::string pulito(const BigliettoTXT::Mappa& record, const std::string& chiave, std::size_t grafemi) {
    const auto valore = grezzo(record, chiave);
    if (!valore)
        return {};
    std::string testo(valore->begin(), valore->end());
    if (!Testo::utf8Valido(testo))
        return {};
    return Grafemi::primi(mostrabile(std::move(testo)), grafemi);
}

// The service name as it may be shown; spelled out when cleaning leaves nothing.
std::string servizioMostrabile(const std::string& servizio) {
    auto mostrato = mostrabile(servizio);
    return mostrato.empty() ? Testo::inChiaro(servizio) : mostrato;
}

} // namespace

DispositivoSchermo DispositivoSchermo::dalRecord(const BigliettoTXT::Mappa& record, std::string servizio, int porta,
                                                 std::vector<Candidato> candidati) {
    DispositivoSchermo letto;
    letto.nome = pulito(record, "nome", 60);
    if (letto.nome.empty())
        letto.nome = servizioMostrabile(servizio);
    letto.servizio = std::move(servizio);
    letto.porta = porta;
    letto.candidati = std::move(candidati);
    if (auto dispositivo = pulito(record, "dev", 12); !dispositivo.empty())
        letto.dispositivo = std::move(dispositivo);
    letto.modello = pulito(record, "mod", 24);
    if (const auto codice = grezzo(record, std::string(CodiceSchermo::chiaveTXT))) {
        const std::string testo(codice->begin(), codice->end());
        if (CodiceSchermo::valido(testo))
            letto.codice = testo;
    }
    letto.pannello = schermoDaTXT(grezzo(record, "pan"));
    letto.scelteGrandezza = scalaDaTXT(grezzo(record, "gr"));
    const auto audio = grezzo(record, "aud");
    letto.riproduceAudio = audio && audio->size() == 1 && (*audio)[0] == '1';
    return letto;
}

std::string DispositivoSchermo::id() const { return codice ? *codice : "servizio-" + servizio; }

Candidato DispositivoSchermo::candidatoMigliore(const InterfaceInfo& info) const {
    return orvanto::candidatoMigliore(candidati, info);
}

std::string DispositivoSchermo::ip(const InterfaceInfo& info) const {
    return percorso ? percorso->ip : candidatoMigliore(info).ip;
}

TipoCollegamento DispositivoSchermo::tipoCollegamento(const InterfaceInfo& info) const {
    return percorso ? percorso->tipo : candidatoMigliore(info).tipo;
}

std::string DispositivoSchermo::nomeDistinto(const std::vector<DispositivoSchermo>& trovati) const {
    const auto omonimi = std::count_if(trovati.begin(), trovati.end(),
                                       [this](const DispositivoSchermo& altro) { return altro.nome == nome; });
    if (omonimi <= 1)
        return nome;
    // Service names are unique as announced, not as shown: one that shows as
    // a namesake's does is spelled out.
    const std::string mostrato = servizioMostrabile(servizio);
    const bool somiglia = std::any_of(trovati.begin(), trovati.end(), [&](const DispositivoSchermo& altro) {
        return altro.nome == nome && altro.servizio != servizio && servizioMostrabile(altro.servizio) == mostrato;
    });
    return somiglia ? Testo::inChiaro(servizio) : mostrato;
}

std::string DispositivoSchermo::descrizione(const InterfaceInfo& info) const {
    return nome + " — " + ip(info) + ":" + std::to_string(porta) + " via " +
           tipoCollegamento(info).nomeDaMostrare();
}

DispositivoSchermo DispositivoSchermo::conPercorso(std::optional<Percorso> nuovo) const {
    DispositivoSchermo copia = *this;
    copia.percorso = std::move(nuovo);
    return copia;
}

bool DispositivoSchermo::stessaForma(const DispositivoSchermo& altro) const {
    return pannello == altro.pannello && scelteGrandezza == altro.scelteGrandezza;
}

} // namespace orvanto
