#include "screen/ScopertaSchermo.hpp"

#include "diagnostics/InfoMac.hpp"
#include "foundation/L10n.hpp"
#include "foundation/Testo.hpp"
#include "foundation/network/CandidatiDaTXT.hpp"
#include "foundation/network/CodiceSchermo.hpp"
#include "foundation/network/InterfacceCavo.hpp"
#include "foundation/network/Percorsi.hpp"
#include "peer/Grafemi.hpp"

#include <algorithm>

namespace orvanto {
namespace {

constexpr std::size_t grafemiNome = 60;
// With "nome=" the item stays within a TXT item's 255 bytes.
constexpr std::size_t byteNome = 250;

std::string comeTesto(std::string testo) { return Testo::utf8Valido(testo) ? testo : std::string(); }

} // namespace

std::shared_ptr<ScopertaSchermo> ScopertaSchermo::crea(ServiceDirectory& directory, WorkQueue& principale,
                                                       Ambiente ambiente) {
    auto scoperta = std::shared_ptr<ScopertaSchermo>(new ScopertaSchermo(directory, principale, std::move(ambiente)));
    scoperta->ricerca_.lega(scoperta);
    scoperta->annuncio_.lega(scoperta);
    return scoperta;
}

ScopertaSchermo::ScopertaSchermo(ServiceDirectory& directory, WorkQueue& principale, Ambiente ambiente)
    : interfacceAmmesse([] { return InterfacceCavo::cablate(); }),
      ricerca_(directory, principale, ambiente.sonda, regoleRicerca()),
      annuncio_(directory, principale, std::string(tipoServizio)),
      ambiente_(std::move(ambiente)) {
    annuncio_.suEsito = [this](bool ok, const ServiceDirectory::Failure* resa) {
        if (suAnnuncio)
            suAnnuncio(ok, resa ? L10n::format("sc.annuncio.fallito", {resa->code}) : "");
    };
    annuncio_.ripubblica = [this] { annuncia(annuncio_.porta()); };
    if (!ambiente_.nomeDelComputer)
        ambiente_.nomeDelComputer = InterfacceCavo::nomeDelMac;
    if (!ambiente_.modello)
        ambiente_.modello = [] { return InfoMac::modelloCompatto(); };
}

ScopertaSchermo::~ScopertaSchermo() = default;

std::vector<Candidato> ScopertaSchermo::candidatiPropri() const {
    auto proprie = interfacceAmmesse ? interfacceAmmesse() : std::vector<InterfacciaCavo>{};
    std::stable_sort(proprie.begin(), proprie.end(), [](const InterfacciaCavo& a, const InterfacciaCavo& b) {
        return Percorsi::rango(a.tipo) < Percorsi::rango(b.tipo);
    });
    std::vector<Candidato> candidati;
    for (const auto& propria : proprie)
        candidati.push_back({propria.tipo, propria.ip});
    return candidati;
}

std::vector<BigliettoTXT::Byte> ScopertaSchermo::datiTXT(const std::string& nome) const {
    const auto propri = candidatiPropri();
    BigliettoTXT::Mappa mappa;
    const auto metti = [&](std::string_view chiave, std::string_view valore) {
        mappa[std::string(chiave)] = BigliettoTXT::valore(valore);
    };
    scriviCandidati(mappa, propri);
    const auto pulito = Testo::perMostrare(comeTesto(nome));
    metti("nome", Grafemi::entroByte(Grafemi::primi(pulito, grafemiNome), byteNome));
    metti("ver", "1");
    metti("dev", "mac");
    metti("mod", comeTesto(ambiente_.modello()));
    metti(CodiceSchermo::chiaveTXT, CodiceSchermo::corrente());
    metti("aud", "1");
    return BigliettoTXT::codifica(mappa);
}

AnnuncioServizio::Contenuto ScopertaSchermo::contenuto() const {
    const auto nome = ambiente_.nomeDelComputer();
    return {Grafemi::entroByte(comeTesto(nome), AnnuncioServizio::byteIstanza), TxtRecord::fromWire(datiTXT(nome)),
            Percorsi::testoCandidati(candidatiPropri())};
}

bool ScopertaSchermo::annuncia(std::uint16_t porta) {
    if (candidatiPropri().empty())
        return false;
    annuncio_.pubblica(porta, contenuto());
    return true;
}

bool ScopertaSchermo::annuncioCambiato() const {
    return annuncio_.cambiato(Percorsi::testoCandidati(candidatiPropri()));
}

void ScopertaSchermo::aggiornaTXT() {
    if (annuncio_.attivo())
        annuncio_.aggiorna(contenuto());
}

void ScopertaSchermo::smettiDiAnnunciare() { annuncio_.ritira(); }

} // namespace orvanto
