#include "control/ScopertaControllo.hpp"

#include "foundation/L10n.hpp"
#include "foundation/Testo.hpp"
#include "foundation/network/CandidatiDaTXT.hpp"
#include "foundation/network/InterfacceCavo.hpp"
#include "peer/Grafemi.hpp"
#include "platform/log/Log.hpp"

#include <algorithm>

namespace orvanto {
namespace {

constexpr std::size_t grafemiNome = 60;
// With "nome=" the item stays within a TXT item's 255 bytes.
constexpr std::size_t byteNome = 250;

// A name as it may be shown and sent: one line of plain text, trimmed, at
// most 60 characters; empty for bytes that are not UTF-8.
std::string pulito(std::string testo) {
    if (!Testo::utf8Valido(testo))
        return {};
    std::replace_if(testo.begin(), testo.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
    return Grafemi::primi(Grafemi::senzaSpaziAiBordi(Testo::perMostrare(testo)), grafemiNome);
}

} // namespace

std::shared_ptr<ScopertaControllo> ScopertaControllo::crea(ServiceDirectory& directory, WorkQueue& principale,
                                                           Ambiente ambiente) {
    auto scoperta =
        std::shared_ptr<ScopertaControllo>(new ScopertaControllo(directory, principale, std::move(ambiente)));
    scoperta->ricerca_.lega(scoperta);
    scoperta->annuncio_.lega(scoperta);
    return scoperta;
}

ScopertaControllo::ScopertaControllo(ServiceDirectory& directory, WorkQueue& principale, Ambiente ambiente)
    : ricerca_(directory, principale, ambiente.sonda, regoleRicerca()),
      annuncio_(directory, principale, std::string(tipo)),
      ambiente_(std::move(ambiente)) {
    annuncio_.suEsito = [this](bool ok, const ServiceDirectory::Failure* resa) {
        if (!suAnnuncio)
            return;
        if (!resa)
            return suAnnuncio(ok, "");
        // Told once: the refresh's further tries fail quietly until one succeeds.
        if (annuncio_.tentativi() == AnnuncioServizio::tentativiMassimi + 1)
            suAnnuncio(false, L10n::format("pcl.riesco.annunciarmi.rete", {resa->code}));
    };
    annuncio_.ripubblica = [this] { annuncia(annuncio_.porta(), wifiDaAnnunciare_); };
    if (!ambiente_.nomeDelComputer)
        ambiente_.nomeDelComputer = InterfacceCavo::nomeDelMac;
    if (!ambiente_.cablate)
        ambiente_.cablate = [] { return InterfacceCavo::cablate(); };
    if (!ambiente_.primaWiFi)
        ambiente_.primaWiFi = [] { return InterfacceCavo::primaWiFi(); };
    if (!ambiente_.registra)
        ambiente_.registra = [](const std::string& testo) { Log::line("Controllo", testo); };
    interfacceAmmesse = ambiente_.cablate;
}

ScopertaControllo::~ScopertaControllo() = default;

// ---- Announcing

std::vector<Candidato> ScopertaControllo::interfacceDaAnnunciare(bool wifi) const {
    std::vector<Candidato> candidati;
    for (const auto& propria : ambiente_.cablate())
        candidati.push_back({propria.tipo, propria.ip});
    if (wifi)
        if (const auto aria = ambiente_.primaWiFi())
            candidati.push_back({TipoCollegamento::wifi, aria->ip});
    return candidati;
}

std::string ScopertaControllo::nomeScritto() const { return pulito(ambiente_.nomeDelComputer()); }

std::vector<BigliettoTXT::Byte> ScopertaControllo::testoTXT(const std::string& nome, bool wifi) const {
    BigliettoTXT::Mappa mappa;
    scriviCandidati(mappa, interfacceDaAnnunciare(wifi));
    mappa["nome"] = BigliettoTXT::valore(Grafemi::entroByte(pulito(nome), byteNome));
    mappa["ver"] = BigliettoTXT::valore("1");
    return BigliettoTXT::codifica(mappa);
}

AnnuncioServizio::Contenuto ScopertaControllo::contenuto(bool wifi) const {
    const auto nome = nomeScritto();
    return {Grafemi::entroByte(nome, AnnuncioServizio::byteIstanza), TxtRecord::fromWire(testoTXT(nome, wifi)),
            Percorsi::testoCandidati(interfacceDaAnnunciare(wifi))};
}

bool ScopertaControllo::annuncia(std::uint16_t porta, bool wifi) {
    if (interfacceDaAnnunciare(wifi).empty())
        return false;
    annuncio_.pubblica(porta, contenuto(wifi));
    wifiDaAnnunciare_ = wifi;
    return true;
}

void ScopertaControllo::ritira() { annuncio_.ritira(); }

bool ScopertaControllo::firmaCambiata(bool wifi) const {
    return annuncio_.cambiato(Percorsi::testoCandidati(interfacceDaAnnunciare(wifi)));
}

void ScopertaControllo::rinfrescaTXT(bool wifi) {
    if (annuncio_.attivo() && annuncio_.aggiorna(contenuto(wifi)))
        wifiDaAnnunciare_ = wifi;
}

// ---- Browsing

RicercaServizi<MacDaComandare>::Regole ScopertaControllo::regoleRicerca() {
    return {
        .tipo = std::string(tipo),
        .nomeCorsa = "Orvanto.corsaControllo",
        .leggi = [this](const std::string& nome, const BigliettoTXT::Mappa& mappa,
                        int porta) { return leggi(nome, mappa, porta); },
        // Its record shows nothing beyond its addresses: new ones are handed on anew.
        .stessaForma = [](const MacDaComandare& prima,
                          const MacDaComandare& ora) { return prima.candidati == ora.candidati; },
        .rinnova = {},
        .dimenticato = {},
        .inPausa = [this](const std::string&) { return inPausa && inPausa(); },
        .interfacceAmmesse =
            [this] { return interfacceAmmesse ? interfacceAmmesse() : std::vector<InterfacciaCavo>{}; },
        .suTrovato =
            [this](const MacDaComandare& mac) {
                if (suTrovato)
                    suTrovato(mac);
            },
        .suPerso =
            [this](const std::string& nome) {
                if (suPerso)
                    suPerso(nome);
            },
        .registra = [this](const std::string& riga) { ambiente_.registra(riga); },
        .suFuoriUso = {},
        .rigaRicercaFallita = "Ricerca dei computer non riuscita: ",
        .rigaTroppi = "Troppi computer annunciati: ignoro quelli oltre " + std::to_string(pariMassimi),
        .rigaTroppeAttese = "Troppe verifiche in attesa per ",
        .scartiDettiPerRicerca = false,
        .rileggeInPausa = false,
        .fermaRisponde = false,
    };
}

std::optional<MacDaComandare> ScopertaControllo::leggi(const std::string& nome, const BigliettoTXT::Mappa& mappa,
                                                       int porta) const {
    if (Percorsi::eMio(mappa))
        return std::nullopt;
    auto candidati =
        candidatiDaTXT(mappa, interfacceAmmesse ? interfacceAmmesse() : std::vector<InterfacciaCavo>{}).candidati;
    if (candidati.empty())
        return std::nullopt;
    return MacDaComandare{nomeLetto(mappa, nome), nome, porta, std::move(candidati), std::nullopt};
}

std::string ScopertaControllo::nomeLetto(const BigliettoTXT::Mappa& record, const std::string& servizio) {
    if (const auto voce = record.find("nome"); voce != record.end())
        if (auto nome = pulito(std::string(voce->second.begin(), voce->second.end())); !nome.empty())
            return nome;
    if (auto nome = pulito(servizio); !nome.empty())
        return nome;
    // Nothing shows of it: what cleaning takes out, spelled out.
    return Testo::inChiaro(servizio);
}

void ScopertaControllo::cerca() { ricerca_.cerca(); }
void ScopertaControllo::ferma() { ricerca_.ferma(); }

void ScopertaControllo::ricomincia() {
    ricerca_.ferma();
    ricerca_.cerca();
}

void ScopertaControllo::riavviaRicerca() {
    ricerca_.riapri();
    if (annuncio_.tentativi() > AnnuncioServizio::tentativiMassimi)
        annuncia(annuncio_.porta(), wifiDaAnnunciare_);
}

void ScopertaControllo::rifaiStrade() { ricerca_.verificaTutti(); }
void ScopertaControllo::rileggiTutti() { ricerca_.rileggiTutti(); }
int ScopertaControllo::dopoCambioCavo() { return ricerca_.avviaSerieCavo(); }

void ScopertaControllo::verifica(const std::string& servizio, bool rileggiPrima, Attesa attesa) {
    ricerca_.verificaOra(servizio, rileggiPrima, std::move(attesa));
}

std::vector<MacDaComandare> ScopertaControllo::visti() const {
    std::vector<MacDaComandare> elenco;
    for (const auto& [_, mac] : ricerca_.visti())
        elenco.push_back(mac);
    return elenco;
}

} // namespace orvanto
