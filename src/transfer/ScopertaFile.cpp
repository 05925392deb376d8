#include "transfer/ScopertaFile.hpp"

#include "foundation/LanguageManager.hpp"
#include "foundation/Testo.hpp"
#include "foundation/network/CandidatiDaTXT.hpp"
#include "foundation/network/InterfacceCavo.hpp"
#include "peer/Grafemi.hpp"
#include "platform/log/Log.hpp"
#include "platform/text/OrdineNomi.hpp"
#include "transfer/SalutoFile.hpp"
#include "transfer/TestoFT.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace orvanto {
namespace {

// With "nome=" the item stays within a TXT item's 255 bytes.
constexpr std::size_t byteNome = 250;

std::string mostrabile(std::string_view testo) {
    return Grafemi::primi(Grafemi::senzaSpaziAiBordi(Testo::perMostrare(testo)), ScopertaFile::caratteriNome);
}

std::string dispositivoDi(const BigliettoTXT::Mappa& record) {
    auto dev = ScopertaFile::valoreTXT(record, "dev").value_or("");
    std::transform(dev.begin(), dev.end(), dev.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    });
    return dev == "iphone" || dev == "ipad" ? dev : "mac";
}

} // namespace

std::shared_ptr<ScopertaFile> ScopertaFile::crea(ServiceDirectory& directory, WorkQueue& principale,
                                                 Ambiente ambiente) {
    auto scoperta =
        std::shared_ptr<ScopertaFile>(new ScopertaFile(directory, principale, std::move(ambiente)));
    scoperta->ricerca_.lega(scoperta);
    scoperta->annuncio_.lega(scoperta);
    return scoperta;
}

ScopertaFile::ScopertaFile(ServiceDirectory& directory, WorkQueue& principale, Ambiente ambiente)
    : ambiente_(std::move(ambiente)), ricerca_(directory, principale, ambiente_.sonda, regoleRicerca()),
      annuncio_(directory, principale, std::string(tipo)) {
    if (!ambiente_.nomeDelComputer) ambiente_.nomeDelComputer = InterfacceCavo::nomeDelMac;
    if (!ambiente_.cablate) ambiente_.cablate = [] { return InterfacceCavo::cablate(); };
    if (!ambiente_.registra)
        ambiente_.registra = [](const std::string& testo) { Log::line("Trasferimento", testo); };
    interfacceMie = ambiente_.cablate;
    annuncio_.suEsito = [this](bool ok, const ServiceDirectory::Failure* resa) {
        if (suAnnuncio) suAnnuncio(ok, resa ? testoFT("ft.err.announce", {std::to_string(resa->code)}) : "");
    };
    annuncio_.ripubblica = [this] { annuncia(annuncio_.porta()); };
}

ScopertaFile::~ScopertaFile() = default;

// ---- Announcing

std::vector<Candidato> ScopertaFile::candidatiMiei() const {
    std::vector<Candidato> candidati;
    for (const auto& propria : ambiente_.cablate())
        candidati.push_back({propria.tipo, propria.ip});
    return candidati;
}

std::string ScopertaFile::testoCandidatiMiei() const {
    return Percorsi::testoCandidati(candidatiMiei());
}

std::vector<BigliettoTXT::Byte> ScopertaFile::testoTXT(const std::string& nome) const {
    BigliettoTXT::Mappa record;
    scriviCandidati(record, candidatiMiei());
    record["nome"] = BigliettoTXT::valore(Grafemi::entroByte(nome, byteNome));
    record["ver"] = BigliettoTXT::valore(SalutoFile::versioneTXT);
    return BigliettoTXT::codifica(record);
}

AnnuncioServizio::Contenuto ScopertaFile::contenuto() const {
    const auto nome = ambiente_.nomeDelComputer();
    return {Grafemi::entroByte(nome, AnnuncioServizio::byteIstanza), TxtRecord::fromWire(testoTXT(nome)),
            testoCandidatiMiei()};
}

bool ScopertaFile::annuncia(std::uint16_t porta) {
    if (ambiente_.cablate().empty()) return false;
    annuncio_.pubblica(porta, contenuto());
    return true;
}

void ScopertaFile::aggiornaTXT() {
    if (annuncio_.attivo()) annuncio_.aggiorna(contenuto());
}

bool ScopertaFile::firmaCambiata() const {
    return annuncio_.cambiato(testoCandidatiMiei());
}

void ScopertaFile::ritira() {
    annuncio_.ritira();
}

// ---- Reading records

std::optional<std::string> ScopertaFile::valoreTXT(const BigliettoTXT::Mappa& record,
                                                   std::string_view chiave) {
    const auto voce = record.find(std::string(chiave));
    if (voce == record.end()) return std::nullopt;
    std::string testo(voce->second.begin(), voce->second.end());
    if (!Testo::utf8Valido(testo)) return std::nullopt;
    return testo;
}

std::vector<Candidato> ScopertaFile::candidatiDaTXT(const BigliettoTXT::Mappa& record,
                                                    const std::vector<InterfacciaCavo>& cablate) {
    const auto tenuto = [&](const Candidato& c) {
        return c.tipo != TipoCollegamento::wifi && Percorsi::ipValido(c.ip) &&
               std::any_of(cablate.begin(), cablate.end(), [&](const InterfacciaCavo& propria) {
                   return Percorsi::stessaSottorete(propria.ip, c.ip);
               });
    };
    std::vector<Candidato> candidati;
    if (const auto ips = valoreTXT(record, Percorsi::chiaveIps))
        std::ranges::copy_if(Percorsi::candidati(*ips), std::back_inserter(candidati), tenuto);
    if (!candidati.empty()) return candidati;
    for (const auto& [chiave, tipoCavo] : std::array<std::pair<std::string_view, TipoCollegamento>, 2>{
             {{"tb_ip", TipoCollegamento::thunderbolt}, {"eth_ip", TipoCollegamento::ethernet}}})
        if (const auto ip = valoreTXT(record, chiave); ip && tenuto({tipoCavo, *ip}))
            candidati.push_back({tipoCavo, *ip});
    return candidati;
}

std::optional<MacTrovato> ScopertaFile::leggi(const std::string& servizio, const BigliettoTXT::Mappa& record,
                                              int porta) const {
    if (Percorsi::eMio(record) || !SalutoFile::compatibile(record) || porta < 1 || porta > 65535)
        return std::nullopt;
    auto candidati = candidatiDaTXT(record, ambiente_.cablate());
    if (candidati.empty()) return std::nullopt;
    auto nome = mostrabile(valoreTXT(record, "nome").value_or(""));
    if (nome.empty()) nome = mostrabile(servizio);
    return MacTrovato{std::move(nome),      servizio,     porta,
                      std::move(candidati), std::nullopt, dispositivoDi(record)};
}

// ---- Browsing

RicercaServizi<MacTrovato>::Regole ScopertaFile::regoleRicerca() {
    return {
        .tipo = std::string(tipo),
        .nomeCorsa = "Orvanto.corsaFile",
        .leggi = [this](const std::string& servizio, const BigliettoTXT::Mappa& record,
                        int porta) { return leggi(servizio, record, porta); },
        // New addresses or another device kind alone are not handed on anew.
        .stessaForma = [](const MacTrovato&, const MacTrovato&) { return true; },
        .rinnova = {},
        .dimenticato = {},
        .inPausa = [](const std::string&) { return false; },
        .interfacceAmmesse =
            [this] { return interfacceMie ? interfacceMie() : std::vector<InterfacciaCavo>{}; },
        .suTrovato =
            [this](const MacTrovato& mac) {
                if (suTrovato) suTrovato(mac);
            },
        .suPerso =
            [this](const std::string& servizio) {
                if (suPerso) suPerso(servizio);
            },
        .registra = [this](const std::string& riga) { ambiente_.registra(riga); },
        .suFuoriUso = {},
        .rigaRicercaFallita = "Ricerca dei Mac per i trasferimenti non riuscita: ",
        .rigaTroppi = "Troppi Mac per i trasferimenti: ignoro quelli oltre " +
                      std::to_string(RicercaServizi<MacTrovato>::serviziMassimi),
        .rigaTroppeAttese = "",
        .scartiDettiPerRicerca = false,
        .rileggeInPausa = true,
        .fermaRisponde = false,
        .fermaTieneVisti = true,
        .risoluzioneFallitaDimentica = false,
    };
}

void ScopertaFile::cerca() {
    ricerca_.cerca();
}
void ScopertaFile::fermaRicerca() {
    ricerca_.ferma();
}

void ScopertaFile::riavviaRicerca() {
    ricerca_.ferma();
    ricerca_.dimentica();
    ricerca_.cerca();
}

void ScopertaFile::riprovaTutti() {
    ricerca_.verificaTutti();
}
void ScopertaFile::prova(const std::string& servizio, bool lunga) {
    ricerca_.prova(servizio, lunga);
}
void ScopertaFile::rileggi(const std::string& servizio) {
    ricerca_.rileggi(servizio);
}

std::vector<MacTrovato> ScopertaFile::elenco() const {
    std::vector<MacTrovato> elenco;
    for (const auto& [_, mac] : ricerca_.visti())
        if (mac.percorso) elenco.push_back(mac);
    const OrdineNomi ordine(LanguageManager::current().cartella, {.numeriPerValore = true});
    std::stable_sort(elenco.begin(), elenco.end(), [&](const MacTrovato& a, const MacTrovato& b) {
        if (const int esito = ordine.confronta(a.nome, b.nome)) return esito < 0;
        return a.servizio < b.servizio;
    });
    return elenco;
}

} // namespace orvanto
