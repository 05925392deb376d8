#pragma once

#include "platform/discovery/ServiceDirectory.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace orvanto {

class WorkQueue;

// One announced service of this machine, published again after a failure
// at growing steps until the retries are spent. Lives on the main queue.
class AnnuncioServizio {
public:
    static constexpr int tentativiMassimi = 3;
    static constexpr std::chrono::milliseconds passoRiprova{1500};
    // A DNS label: a longer instance name fails every publication.
    static constexpr std::size_t byteIstanza = 63;

    // What one publication says; firma is the addresses its record lists.
    struct Contenuto {
        std::string istanza;
        std::optional<TxtRecord> txt;
        std::string firma;
    };

    AnnuncioServizio(ServiceDirectory& directory, WorkQueue& principale, std::string tipo);
    AnnuncioServizio(const AnnuncioServizio&) = delete;
    AnnuncioServizio& operator=(const AnnuncioServizio&) = delete;

    // Closures hold the owner weakly through this: the owner's lifetime is ours.
    void lega(const std::shared_ptr<void>& proprietario);

    // true after a success that follows failures; false without a failure
    // while retries remain; false with the failure once they are spent.
    std::function<void(bool ok, const ServiceDirectory::Failure* resa)> suEsito;
    // Builds the publication anew for a retry.
    std::function<void()> ripubblica;

    void pubblica(std::uint16_t porta, const Contenuto& contenuto);
    // False when the record was refused: the published firma stays.
    bool aggiorna(const Contenuto& contenuto);
    // Also cancels a retry already armed.
    void ritira();
    bool cambiato(const std::string& firma) const { return servizio_ && firma != firma_; }

    bool attivo() const { return servizio_ != nullptr; }
    std::uint16_t porta() const { return porta_; }
    int tentativi() const { return tentativi_; }
    const std::string& firma() const { return firma_; }

private:
    void pubblicato();
    void nonPubblicato(const ServiceDirectory::Failure& errore);

    ServiceDirectory& directory_;
    WorkQueue& principale_;
    std::string tipo_;
    std::weak_ptr<AnnuncioServizio> se_;
    std::unique_ptr<ServiceDirectory::Publication> servizio_;
    std::uint16_t porta_ = 0;
    int tentativi_ = 0;
    std::string firma_;
    // Numbers each start of announcing, so that a retry armed before a
    // withdrawal does nothing after it.
    int serie_ = 0;
};

} // namespace orvanto
