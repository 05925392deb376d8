#include "foundation/network/AnnuncioServizio.hpp"

#include "platform/dispatch/WorkQueue.hpp"

namespace orvanto {

AnnuncioServizio::AnnuncioServizio(ServiceDirectory& directory, WorkQueue& principale, std::string tipo)
    : directory_(directory), principale_(principale), tipo_(std::move(tipo)) {}

void AnnuncioServizio::lega(const std::shared_ptr<void>& proprietario) {
    se_ = std::shared_ptr<AnnuncioServizio>(proprietario, this);
}

void AnnuncioServizio::pubblica(std::uint16_t porta, const Contenuto& contenuto) {
    const auto debole = se_;
    // The old service goes first: the new one takes the same name.
    servizio_.reset();
    servizio_ = directory_.publish(tipo_, contenuto.istanza, porta, contenuto.txt.value_or(TxtRecord{}),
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
    firma_ = contenuto.firma;
    porta_ = porta;
}

bool AnnuncioServizio::aggiorna(const Contenuto& contenuto) {
    if (!servizio_ || !contenuto.txt || !servizio_->updateTxt(*contenuto.txt))
        return false;
    firma_ = contenuto.firma;
    return true;
}

void AnnuncioServizio::ritira() {
    servizio_.reset();
    tentativi_ = 0;
    ++serie_;
}

void AnnuncioServizio::pubblicato() {
    if (tentativi_ < 1)
        return;
    tentativi_ = 0;
    if (suEsito)
        suEsito(true, nullptr);
}

void AnnuncioServizio::nonPubblicato(const ServiceDirectory::Failure& errore) {
    ++tentativi_;
    if (tentativi_ > tentativiMassimi) {
        if (suEsito)
            suEsito(false, &errore);
        return;
    }
    if (suEsito)
        suEsito(false, nullptr);
    principale_.asyncAfter(passoRiprova * tentativi_, [debole = se_, serie = serie_] {
        const auto io = debole.lock();
        if (!io || io->serie_ != serie || !io->servizio_)
            return;
        io->servizio_.reset();
        if (io->ripubblica)
            io->ripubblica();
    });
}

} // namespace orvanto
