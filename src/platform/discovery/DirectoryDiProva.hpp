#pragma once

// For tests only: the in-process directory with publications and
// resolutions that fail on demand, the way Avahi reports it (later, on the
// queue), and counts of what was asked of it.

#include "platform/discovery/InProcessDirectory.hpp"
#include "platform/dispatch/MainQueue.hpp"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvanto {

class DirectoryDiProva final : public ServiceDirectory {
public:
    static constexpr int codiceErrore = -7;

    explicit DirectoryDiProva(MainQueue& coda) : coda_(coda), vera_(coda) {}

    int pubblicazioniFallite = 0; // the next ones that fail
    int aggiornamentiRifiutati = 0; // the next record changes refused
    bool risoluzioniFallite = false;
    int pubblicazioni = 0;
    int risoluzioni = 0;
    int risoluzioniInVolo = 0; // asked and not answered yet
    int massimoInVolo = 0;

    std::unique_ptr<Publication> publish(const std::string& type, const std::string& name, std::uint16_t port,
                                         const TxtRecord& txt, PublishEvents events) override {
        ++pubblicazioni;
        if (pubblicazioniFallite == 0)
            return std::make_unique<Pubblicata>(vera_.publish(type, name, port, txt, std::move(events)),
                                                aggiornamentiRifiutati);
        --pubblicazioniFallite;
        auto rifiutata = std::make_unique<Rifiutata>();
        fallisci(rifiutata->vivo, events.failed);
        return rifiutata;
    }
    std::unique_ptr<Browse> browse(const std::string& type, BrowseEvents events) override {
        auto guardata = std::make_unique<Guardata>();
        guardata->fuoriUso = std::make_shared<std::function<void(const std::optional<Failure>&)>>(events.offline);
        ricerche_.push_back(guardata->fuoriUso);
        if (assente_)
            dici(guardata->fuoriUso, assente_);
        guardata->vera = vera_.browse(type, std::move(events));
        return guardata;
    }

    // The daemon goes away with `perche` (none: it is back): every live
    // browse is told, later, as Avahi tells it.
    void demone(std::optional<Failure> perche) {
        assente_ = std::move(perche);
        std::erase_if(ricerche_, [](const auto& debole) { return debole.expired(); });
        for (const auto& debole : ricerche_)
            dici(debole.lock(), assente_);
    }
    std::unique_ptr<Resolution> resolve(const FoundService& service, std::chrono::milliseconds timeout,
                                        ResolveEvents events) override {
        ++risoluzioni;
        massimoInVolo = std::max(massimoInVolo, ++risoluzioniInVolo);
        auto risposta = std::make_shared<bool>(false);
        const auto contata = [this, risposta] {
            if (!*risposta)
                --risoluzioniInVolo;
            *risposta = true;
        };
        if (risoluzioniFallite) {
            auto rifiutata = std::make_unique<Rifiutata>();
            fallisci(rifiutata->vivo, [contata, fallita = events.failed](const Failure& f) {
                contata();
                if (fallita)
                    fallita(f);
            });
            return rifiutata;
        }
        auto risposte = std::make_shared<Risposte>();
        risposte->risolta = events.resolved;
        risolte_.push_back(risposte);
        auto risoluzione = vera_.resolve(
            service, timeout,
            {.resolved =
                 [contata, risposte](const ResolvedService& r) {
                     contata();
                     risposte->ultima = r;
                     if (risposte->risolta)
                         risposte->risolta(r);
                 },
             .txtUpdated = events.txtUpdated,
             .failed =
                 [contata, fallita = events.failed](const Failure& f) {
                     contata();
                     if (fallita)
                         fallita(f);
                 }});
        return std::make_unique<Contata>(std::move(risoluzione), contata, std::move(risposte));
    }

    // The service comes back under its name on another port before its old
    // records expired, as Avahi sees a quick restart: no removal, and every
    // kept resolution that answered answers again, later, with the new port.
    void riregistra(const std::string& nome, std::uint16_t porta) {
        std::erase_if(risolte_, [](const auto& debole) { return debole.expired(); });
        for (const auto& debole : risolte_) {
            const auto risposte = debole.lock();
            if (!risposte->ultima || risposte->ultima->service.name != nome)
                continue;
            auto nuova = *risposte->ultima;
            nuova.port = porta;
            coda_.async([debole, nuova] {
                if (const auto vive = debole.lock(); vive && vive->risolta)
                    vive->risolta(nuova);
            });
        }
    }

private:
    using FuoriUso = std::function<void(const std::optional<Failure>&)>;
    struct Guardata final : Browse {
        std::unique_ptr<Browse> vera;
        std::shared_ptr<FuoriUso> fuoriUso;
    };
    void dici(const std::shared_ptr<FuoriUso>& a, std::optional<Failure> perche) {
        coda_.async([debole = std::weak_ptr(a), perche = std::move(perche)] {
            if (const auto vivo = debole.lock(); vivo && *vivo)
                (*vivo)(perche);
        });
    }

    struct Rifiutata final : Publication, Resolution {
        std::shared_ptr<bool> vivo = std::make_shared<bool>(true);
        bool updateTxt(const TxtRecord&) override { return false; }
        std::string name() const override { return {}; }
    };
    struct Pubblicata final : Publication {
        Pubblicata(std::unique_ptr<Publication> vera, int& rifiutati) : vera(std::move(vera)), rifiutati(rifiutati) {}
        bool updateTxt(const TxtRecord& txt) override {
            if (rifiutati > 0) {
                --rifiutati;
                return false;
            }
            return vera->updateTxt(txt);
        }
        std::string name() const override { return vera->name(); }
        std::unique_ptr<Publication> vera;
        int& rifiutati;
    };
    // What a live resolution answers to, and its last answer.
    struct Risposte {
        std::function<void(const ResolvedService&)> risolta;
        std::optional<ResolvedService> ultima;
    };
    // A resolution given up before its answer no longer counts as in flight.
    struct Contata final : Resolution {
        Contata(std::unique_ptr<Resolution> vera, std::function<void()> fine, std::shared_ptr<Risposte> risposte)
            : vera(std::move(vera)), fine(fine), risposte(std::move(risposte)) {}
        ~Contata() override { fine(); }
        std::unique_ptr<Resolution> vera;
        std::function<void()> fine;
        std::shared_ptr<Risposte> risposte;
    };

    void fallisci(const std::shared_ptr<bool>& vivo, std::function<void(const Failure&)> fallita) {
        coda_.async([vivo = std::weak_ptr(vivo), fallita = std::move(fallita)] {
            if (vivo.lock() && fallita)
                fallita(failure(codiceErrore));
        });
    }

    MainQueue& coda_;
    InProcessDirectory vera_;
    std::vector<std::weak_ptr<FuoriUso>> ricerche_;
    std::vector<std::weak_ptr<Risposte>> risolte_;
    std::optional<Failure> assente_;
};

} // namespace orvanto
