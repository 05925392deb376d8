#include "screen/ScopertaSchermo.hpp"

#include "diagnostics/InfoMac.hpp"
#include "foundation/L10n.hpp"
#include "foundation/Testo.hpp"
#include "foundation/network/CandidatiDaTXT.hpp"
#include "foundation/network/CodiceSchermo.hpp"
#include "foundation/network/InterfacceCavo.hpp"
#include "foundation/network/Percorsi.hpp"
#include "peer/Grafemi.hpp"
#include "platform/dispatch/WorkQueue.hpp"

#include <algorithm>
#include <chrono>

namespace orvanto {
namespace {

constexpr int tentativiMassimi = 3;
constexpr std::chrono::milliseconds passoRiprova{1500};
constexpr std::size_t grafemiNome = 60;
// With "nome=" the item stays within a TXT item's 255 bytes.
constexpr std::size_t byteNome = 250;
constexpr std::size_t byteIstanza = 63;

// Whole clusters only, so that a cut never leaves half a character.
std::string entroByte(std::string testo, std::size_t massimo) {
    while (testo.size() > massimo)
        testo = Grafemi::senzaUltimo(testo);
    return testo;
}

std::string comeTesto(std::string testo) { return Testo::utf8Valido(testo) ? testo : std::string(); }

} // namespace

std::shared_ptr<ScopertaSchermo> ScopertaSchermo::crea(ServiceDirectory& directory, WorkQueue& principale,
                                                       Ambiente ambiente) {
    auto scoperta = std::shared_ptr<ScopertaSchermo>(new ScopertaSchermo(directory, principale, std::move(ambiente)));
    scoperta->ricerca_.lega(scoperta);
    return scoperta;
}

ScopertaSchermo::ScopertaSchermo(ServiceDirectory& directory, WorkQueue& principale, Ambiente ambiente)
    : interfacceAmmesse([] { return InterfacceCavo::cablate(); }),
      ricerca_(directory, principale, ambiente.sonda, regoleRicerca()),
      directory_(directory),
      principale_(principale),
      ambiente_(std::move(ambiente)) {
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
    metti("nome", entroByte(Grafemi::primi(pulito, grafemiNome), byteNome));
    metti("ver", "1");
    metti("dev", "mac");
    metti("mod", comeTesto(ambiente_.modello()));
    metti(CodiceSchermo::chiaveTXT, CodiceSchermo::corrente());
    metti("aud", "1");
    return BigliettoTXT::codifica(mappa);
}

std::string ScopertaSchermo::nomeIstanza() const {
    return entroByte(comeTesto(ambiente_.nomeDelComputer()), byteIstanza);
}

bool ScopertaSchermo::annuncia(std::uint16_t porta) {
    const auto propri = candidatiPropri();
    if (propri.empty())
        return false;
    const auto nome = ambiente_.nomeDelComputer();
    const auto txt = TxtRecord::fromWire(datiTXT(nome)).value_or(TxtRecord{});
    const std::weak_ptr<ScopertaSchermo> debole = weak_from_this();
    servizio_.reset();
    servizio_ = directory_.publish(std::string(tipoServizio), nomeIstanza(), porta, txt,
                                   {.published =
                                        [debole](const std::string&) {
                                            if (const auto io = debole.lock())
                                                io->pubblicato();
                                        },
                                    .failed =
                                        [debole](const ServiceDirectory::Failure& errore) {
                                            if (const auto io = debole.lock())
                                                io->nonPubblicato(errore);
                                        }});
    firmaPubblicata_ = Percorsi::testoCandidati(propri);
    portaDaAnnunciare_ = porta;
    return true;
}

bool ScopertaSchermo::annuncioCambiato() const {
    return servizio_ && Percorsi::testoCandidati(candidatiPropri()) != firmaPubblicata_;
}

void ScopertaSchermo::aggiornaTXT() {
    if (!servizio_)
        return;
    const auto txt = TxtRecord::fromWire(datiTXT(ambiente_.nomeDelComputer()));
    if (txt && servizio_->updateTxt(*txt))
        firmaPubblicata_ = Percorsi::testoCandidati(candidatiPropri());
}

void ScopertaSchermo::smettiDiAnnunciare() {
    servizio_.reset();
    tentativiAnnuncio_ = 0;
    ++serieAnnuncio_;
}

void ScopertaSchermo::pubblicato() {
    if (tentativiAnnuncio_ < 1)
        return;
    tentativiAnnuncio_ = 0;
    if (suAnnuncio)
        suAnnuncio(true, "");
}

void ScopertaSchermo::nonPubblicato(const ServiceDirectory::Failure& errore) {
    ++tentativiAnnuncio_;
    if (tentativiAnnuncio_ > tentativiMassimi) {
        if (suAnnuncio)
            suAnnuncio(false, L10n::format("sc.annuncio.fallito", {errore.code}));
        return;
    }
    if (suAnnuncio)
        suAnnuncio(false, "");
    principale_.asyncAfter(passoRiprova * tentativiAnnuncio_,
                           [debole = weak_from_this(), serie = serieAnnuncio_] {
                               const auto io = debole.lock();
                               if (!io || io->serieAnnuncio_ != serie || !io->servizio_)
                                   return;
                               io->servizio_.reset();
                               io->annuncia(io->portaDaAnnunciare_);
                           });
}

} // namespace orvanto
