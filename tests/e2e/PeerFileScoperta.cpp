#include "PeerFileScoperta.hpp"

#include "foundation/network/InterfacceCavo.hpp"
#include "foundation/network/Percorsi.hpp"
#include "platform/discovery/AvahiDirectory.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "support/ListenAndClose.hpp"
#include "transfer/ScopertaFile.hpp"

#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <sstream>

namespace orvanto::PeerFileScoperta {
namespace {

using namespace std::chrono_literals;
using PeerRighe::di;

void racconta(ScopertaFile& scoperta) {
    auto annunciati = std::make_shared<std::set<std::string>>();
    scoperta.suTrovato = [annunciati](const MacTrovato& m) {
        if (annunciati->insert(m.servizio).second)
            di("trovato " + m.servizio + "|" + m.nome + "|" + m.dispositivo + "|" + std::to_string(m.porta));
        di("strada " + m.servizio + "|" + std::string(m.tipo().rawValue()) + "|" + m.sorgente().value_or("") +
           "|" + m.ip().value_or(""));
    };
    scoperta.suPerso = [annunciati](const std::string& servizio) {
        annunciati->erase(servizio);
        di("perso " + servizio);
    };
}

// "chiave=valore;..." over the record the discovery would publish.
TxtRecord conVoci(const std::vector<BigliettoTXT::Byte>& base, const std::string& voci) {
    auto record = BigliettoTXT::decodifica(base);
    std::istringstream pezzi(voci);
    for (std::string pezzo; std::getline(pezzi, pezzo, ';');) {
        const auto uguale = pezzo.find('=');
        if (uguale == std::string::npos) continue;
        record[pezzo.substr(0, uguale)] = BigliettoTXT::valore(pezzo.substr(uguale + 1));
    }
    return TxtRecord::fromWire(BigliettoTXT::codifica(record)).value_or(TxtRecord{});
}

void finoAllaFine(MainQueue& principale) {
    principale.runUntil([] { return false; }, 600s);
}

} // namespace

int annuncia(const PeerRighe::Opzioni& opzioni) {
    MainQueue& principale = MainQueue::shared();
    AvahiDirectory directory(principale);
    ScopertaFile::Ambiente ambiente;
    if (opzioni.contains("nome"))
        ambiente.nomeDelComputer = [nome = PeerRighe::valore(opzioni, "nome")] { return nome; };
    auto scoperta = ScopertaFile::crea(directory, principale, std::move(ambiente));
    const auto porta = opzioni.contains("porta") ? static_cast<std::uint16_t>(std::stoi(opzioni.at("porta")))
                                                 : listenAndClose();
    scoperta->suAnnuncio = [](bool pubblicato, const std::string& testo) {
        di("annuncio " + std::string(pubblicato ? "1 " : "0 ") + testo);
    };
    std::unique_ptr<ServiceDirectory::Publication> aMano;
    if (opzioni.contains("txt")) {
        const auto nome = PeerRighe::valore(opzioni, "nome", InterfacceCavo::nomeDelMac());
        aMano = directory.publish(std::string(ScopertaFile::tipo), nome, porta,
                                  conVoci(scoperta->testoTXT(nome), opzioni.at("txt")), {});
    } else if (porta == 0 || !scoperta->annuncia(porta)) {
        di("errore nessun cavo o nessuna porta");
        return 1;
    }
    di("annunciato " + scoperta->testoCandidatiMiei());
    if (opzioni.contains("cerca")) {
        racconta(*scoperta);
        scoperta->cerca();
    }
    std::function<void()> guarda = [&] {
        if (scoperta->firmaCambiata()) {
            scoperta->aggiornaTXT();
            scoperta->riprovaTutti();
            di("aggiornato " + scoperta->firmaPubblicata());
        }
        principale.asyncAfter(1s, guarda);
    };
    principale.asyncAfter(1s, guarda);
    finoAllaFine(principale);
    return 0;
}

int cerca(const PeerRighe::Opzioni& opzioni) {
    MainQueue& principale = MainQueue::shared();
    AvahiDirectory directory(principale);
    auto scoperta = ScopertaFile::crea(directory, principale);
    racconta(*scoperta);
    scoperta->cerca();
    std::unique_ptr<ServiceDirectory::Browse> grezza;
    std::map<std::string, std::unique_ptr<ServiceDirectory::Resolution>> letture;
    if (opzioni.contains("txt"))
        grezza = directory.browse(
            std::string(ScopertaFile::tipo),
            {.found =
                 [&](const ServiceDirectory::FoundService& trovato) {
                     const auto stampa = [nome = trovato.name](const std::optional<TxtRecord>& txt) {
                         std::string riga = "txt " + nome + "\t";
                         if (txt)
                             for (const auto& voce : txt->items)
                                 riga += voce.key + "=" +
                                         (voce.value ? std::string(voce.value->begin(), voce.value->end()) : "") +
                                         ";";
                         di(riga);
                     };
                     letture[trovato.name] = directory.resolve(
                         trovato, 5s,
                         {.resolved = [stampa](const ServiceDirectory::ResolvedService& r) { stampa(r.txt); },
                          .txtUpdated = stampa,
                          .failed = [](const ServiceDirectory::Failure&) {}});
                 },
             .removed = [&](const ServiceDirectory::FoundService& perso) { letture.erase(perso.name); },
             .failed = {},
             .offline = {}});
    finoAllaFine(principale);
    return 0;
}

} // namespace orvanto::PeerFileScoperta
