#pragma once

#include "foundation/network/AnnuncioServizio.hpp"
#include "foundation/network/BigliettoTXT.hpp"
#include "foundation/network/Candidato.hpp"
#include "foundation/network/InterfacciaCavo.hpp"
#include "foundation/network/Percorsi.hpp"
#include "foundation/network/RicercaServizi.hpp"
#include "platform/discovery/ServiceDirectory.hpp"
#include "transfer/MacTrovato.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace orvanto {

class WorkQueue;

// Makes this machine findable for file transfer over its cables and finds
// the others, each handed on once a route race reached its listener. Lives
// on the main queue: every call, event and closure runs there; only the
// races run on the global queue, with copies.
class ScopertaFile : public std::enable_shared_from_this<ScopertaFile> {
  public:
    static constexpr std::string_view tipo = "_orvanto-file._tcp";
    static constexpr auto pausaRiletture = RicercaServizi<MacTrovato>::intervalloRiletture;
    static constexpr std::size_t caratteriNome = 60;

    // What the engine lends; empty members take the system's.
    struct Ambiente {
        std::function<std::string()> nomeDelComputer;
        std::function<std::vector<InterfacciaCavo>()> cablate;
        // One probe of a race; a real connection unless replaced.
        Percorsi::Sonda sonda;
        // A line of the shared discovery for the activity log.
        std::function<void(const std::string& testo)> registra;
    };

    static std::shared_ptr<ScopertaFile> crea(ServiceDirectory& directory, WorkQueue& principale,
                                              Ambiente ambiente = {});
    ~ScopertaFile();
    ScopertaFile(const ScopertaFile&) = delete;
    ScopertaFile& operator=(const ScopertaFile&) = delete;

    // Own interfaces offered to the races.
    std::function<std::vector<InterfacciaCavo>()> interfacceMie;
    // A peer became usable, or its path, port or name changed; always with a path.
    std::function<void(const MacTrovato&)> suTrovato;
    std::function<void(const std::string& servizio)> suPerso;
    // true and "" after a success that follows failures; false and "" after a
    // failure that will be retried; false and a message once retries end.
    std::function<void(bool pubblicato, const std::string& testo)> suAnnuncio;

    // False, with nothing published, without a wired interface.
    bool annuncia(std::uint16_t porta);
    void aggiornaTXT();
    bool firmaCambiata() const;
    void ritira();

    void cerca();
    // Keeps the peers and their routes: races in flight end as stale.
    void fermaRicerca();
    // Forgets every peer without telling its loss; routes stay.
    void riavviaRicerca();
    void riprovaTutti();
    // The peers with a path, by name as the user's language orders it
    // (numbers by value), then by service name.
    std::vector<MacTrovato> elenco() const;
    void prova(const std::string& servizio, bool lunga);
    void rileggi(const std::string& servizio);

    std::vector<Candidato> candidatiMiei() const;
    std::string testoCandidatiMiei() const;
    std::vector<BigliettoTXT::Byte> testoTXT(const std::string& nome) const;
    // A peer's cable addresses: "ips" without Wi-Fi items, else "tb_ip" then
    // "eth_ip". The record is the announcer's choice: only valid addresses in
    // the subnet of one of `cablate` are kept, so that a forged record cannot
    // aim our probes elsewhere.
    static std::vector<Candidato> candidatiDaTXT(const BigliettoTXT::Mappa& record,
                                                 const std::vector<InterfacciaCavo>& cablate);
    // The key's value as UTF-8 text; none when absent or not UTF-8.
    static std::optional<std::string> valoreTXT(const BigliettoTXT::Mappa& record, std::string_view chiave);

    const std::map<std::string, MacTrovato>& visti() const { return ricerca_.visti(); }
    const std::map<std::string, MacTrovato>& annunciati() const { return ricerca_.annunciati(); }
    const std::map<std::string, Percorso>& strade() const { return ricerca_.strade(); }
    const std::set<std::string>& inProva() const { return ricerca_.inProva(); }
    std::size_t corseInCorso() const { return ricerca_.verificheInCorso(); }
    int rilettureFatte(const std::string& servizio) const { return ricerca_.rilettureFatte(servizio); }
    std::uint16_t portaDaAnnunciare() const { return annuncio_.porta(); }
    int tentativiAnnuncio() const { return annuncio_.tentativi(); }
    const std::string& firmaPubblicata() const { return annuncio_.firma(); }

  private:
    ScopertaFile(ServiceDirectory& directory, WorkQueue& principale, Ambiente ambiente);

    AnnuncioServizio::Contenuto contenuto() const;
    RicercaServizi<MacTrovato>::Regole regoleRicerca();
    std::optional<MacTrovato> leggi(const std::string& servizio, const BigliettoTXT::Mappa& record,
                                    int porta) const;

    Ambiente ambiente_;
    RicercaServizi<MacTrovato> ricerca_;
    AnnuncioServizio annuncio_;
};

} // namespace orvanto
