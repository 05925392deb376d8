#pragma once

#include "foundation/network/BigliettoTXT.hpp"
#include "foundation/network/Candidato.hpp"
#include "foundation/network/InterfacciaCavo.hpp"
#include "platform/discovery/ServiceDirectory.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orvanto {

class WorkQueue;

// Announces this machine's screen service with its addresses by link kind,
// and finds the other screens. Lives on the main queue: every call, event,
// completion and closure runs there.
class ScopertaSchermo : public std::enable_shared_from_this<ScopertaSchermo> {
public:
    static constexpr std::string_view tipoServizio = "_orvanto-screen._tcp";

    // What this machine says of itself; the defaults read the system.
    struct Identita {
        std::function<std::string()> nomeDelComputer;
        std::function<std::string()> modello;
    };

    static std::shared_ptr<ScopertaSchermo> crea(ServiceDirectory& directory, WorkQueue& principale,
                                                 Identita identita = {});
    ~ScopertaSchermo();
    ScopertaSchermo(const ScopertaSchermo&) = delete;
    ScopertaSchermo& operator=(const ScopertaSchermo&) = delete;

    // The own interfaces that may be announced and used for routes.
    std::function<std::vector<InterfacciaCavo>()> interfacceAmmesse;
    // true and "" after a success that follows failures; false and "" after a
    // failure that will be retried; false and a message when retries end.
    std::function<void(bool ok, const std::string& testo)> suAnnuncio;

    std::vector<Candidato> candidatiPropri() const;
    std::vector<BigliettoTXT::Byte> datiTXT(const std::string& nome) const;
    // False, with nothing published, when there is no own candidate.
    bool annuncia(std::uint16_t porta);
    bool annuncioCambiato() const;
    void aggiornaTXT();
    void smettiDiAnnunciare();

    std::uint16_t portaDaAnnunciare() const { return portaDaAnnunciare_; }
    int tentativiAnnuncio() const { return tentativiAnnuncio_; }
    const std::string& firmaPubblicata() const { return firmaPubblicata_; }
    bool annunciando() const { return servizio_ != nullptr; }

private:
    ScopertaSchermo(ServiceDirectory& directory, WorkQueue& principale, Identita identita);

    // The computer name as a DNS label: at most 63 bytes, whole characters.
    std::string nomeIstanza() const;
    void pubblicato();
    void nonPubblicato(const ServiceDirectory::Failure& errore);

    ServiceDirectory& directory_;
    WorkQueue& principale_;
    Identita identita_;

    std::unique_ptr<ServiceDirectory::Publication> servizio_;
    std::uint16_t portaDaAnnunciare_ = 0;
    int tentativiAnnuncio_ = 0;
    std::string firmaPubblicata_;
    // Numbers each start of announcing, so that a retry armed before a stop
    // does nothing after it.
    int serieAnnuncio_ = 0;
};

} // namespace orvanto
