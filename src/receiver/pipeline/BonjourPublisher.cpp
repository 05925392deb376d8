#include "receiver/pipeline/BonjourPublisher.hpp"

#include "diagnostics/CodecCapability.hpp"
#include "diagnostics/InfoMac.hpp"
#include "foundation/Testo.hpp"
#include "foundation/network/BigliettoTXT.hpp"
#include "foundation/network/CodiceSchermo.hpp"
#include "foundation/network/NetworkInterfaceDetector.hpp"
#include "platform/discovery/ServiceDirectory.hpp"
#include "platform/dispatch/DispatchTimer.hpp"
#include "platform/dispatch/WorkQueue.hpp"
#include "platform/log/Log.hpp"

#include <array>
#include <utility>

namespace orvanto {

namespace {

using namespace std::chrono_literals;

constexpr auto intervallo = 10s;

void logPublisher(const std::string& message) { Log::line("BonjourPublisher", message); }

std::string descrizione(const ServiceDirectory::Failure& errore) {
    return "{code: " + std::to_string(errore.code) + ", message: \"" + errore.message + "\"}";
}

std::string testo(const TxtRecord::Bytes& valore) { return std::string(valore.begin(), valore.end()); }

} // namespace

struct BonjourPublisher::Stato : std::enable_shared_from_this<Stato> {
    Stato(BonjourPublisher& owner, ServiceDirectory& directory, WorkQueue& queue, int port, std::string type,
          std::string name, Ambiente ambiente)
        : owner(owner), directory(directory), queue(queue), port(port), serviceType(std::move(type)),
          serviceName(std::move(name)), ambiente(std::move(ambiente)) {}

    BonjourPublisher& owner;
    ServiceDirectory& directory;
    WorkQueue& queue;
    const int port;
    const std::string serviceType;
    const std::string serviceName;
    const Ambiente ambiente;

    std::unique_ptr<ServiceDirectory::Publication> service;
    TxtRecord pubblicato;
    bool fallito = false;
    std::optional<DispatchTimer> republishTimer;

    TxtRecord txtRecord() const {
        BigliettoTXT::Mappa mappa;
        const auto interfacce = NetworkInterfaceDetector::interfaces(*ambiente.machine.interfaces);
        const auto aggiungiIndirizzo = [&](const char* chiave, NetworkInterfaceKind tipo) {
            for (const auto& i : interfacce)
                if (i.kind == tipo && i.isActive && i.ipv4) {
                    mappa[chiave] = BigliettoTXT::valore(*i.ipv4);
                    return;
                }
        };
        aggiungiIndirizzo("tb_ip", NetworkInterfaceKind::thunderbolt);
        aggiungiIndirizzo("eth_ip", NetworkInterfaceKind::ethernet);
        const bool lockdown = ambiente.machine.lockdown();
        if (!lockdown && ambiente.machine.preferences().allowWiFi) aggiungiIndirizzo("wifi_ip", NetworkInterfaceKind::wifi);
        mappa["hevc"] = BigliettoTXT::valore(CodecCapability::valoreTXT());
        mappa["mac"] = BigliettoTXT::valore(InfoMac::perAnnuncio());
        mappa[std::string(CodiceSchermo::chiaveTXT)] = BigliettoTXT::valore(CodiceSchermo::corrente());
        if (lockdown) mappa["lock"] = BigliettoTXT::valore("1");
        if (owner.portaAudio != 0) mappa["aud"] = BigliettoTXT::valore(std::to_string(owner.portaAudio));
        if (const auto schermo = ambiente.schermo ? ambiente.schermo() : std::nullopt) {
            const auto larghezza = static_cast<long long>(schermo->larghezza * schermo->scala);
            const auto altezza = static_cast<long long>(schermo->altezza * schermo->scala);
            if (larghezza > 1 && altezza > 1)
                mappa["disp"] = BigliettoTXT::valore(std::to_string(larghezza) + "x" + std::to_string(altezza));
            mappa["dpr"] = BigliettoTXT::valore(std::to_string(static_cast<long long>(schermo->scala)));
        }
        return TxtRecord::fromWire(BigliettoTXT::codifica(mappa)).value_or(TxtRecord{});
    }

    void publish(bool silent) {
        service.reset();
        fallito = false;
        pubblicato = txtRecord();
        const std::weak_ptr<Stato> debole = weak_from_this();
        service = directory.publish(
            serviceType, serviceName, static_cast<std::uint16_t>(port), pubblicato,
            {.published =
                 [debole](const std::string& nome) {
                     if (auto stato = debole.lock())
                         logPublisher("✅ Bonjour registered: '" + Testo::senzaControlli(nome) + "' type='" + stato->serviceType +
                             "' domain='local.' port=" + std::to_string(stato->port));
                 },
             .failed =
                 [debole](const ServiceDirectory::Failure& errore) {
                     // The handle goes at the next tick, which publishes again.
                     if (auto stato = debole.lock()) stato->fallito = true;
                     logPublisher("❌ Bonjour publish failed: " + descrizione(errore));
                 }});
        if (silent) return;
        std::string voci;
        for (const auto& voce : pubblicato.items) {
            const std::string valore = voce.value ? testo(*voce.value) : std::string();
            if (!Testo::utf8Valido(valore)) continue;
            voci += (voci.empty() ? "" : " ") + voce.key + "=" + valore;
        }
        logPublisher("📡 Pubblicazione servizio: '" + serviceName + "' type='" + serviceType + "' port=" + std::to_string(port) +
            " TXT=[" + voci + "] (re-publish ogni 10s)");
    }

    // Every 10 s: the record built afresh goes out in place when it changed.
    void aggiorna() {
        if (!service || fallito) return publish(true);
        TxtRecord nuovo = txtRecord();
        if (nuovo == pubblicato) return;
        if (!service->updateTxt(nuovo)) {
            logPublisher("❌ Bonjour publish failed: il record TXT non si aggiorna sul posto — ripubblico");
            return publish(true);
        }
        pubblicato = std::move(nuovo);
    }
};

BonjourPublisher::BonjourPublisher(ServiceDirectory& directory, WorkQueue& queue, int port, std::string serviceType,
                                   std::optional<std::string> serviceName)
    : BonjourPublisher(directory, queue, port, std::move(serviceType), std::move(serviceName), Ambiente{}) {}

BonjourPublisher::BonjourPublisher(ServiceDirectory& directory, WorkQueue& queue, int port, std::string serviceType,
                                   std::optional<std::string> serviceName, Ambiente ambiente)
    : stato_(std::make_shared<Stato>(*this, directory, queue, port, std::move(serviceType),
                                     serviceName ? std::move(*serviceName)
                                                 : "Orvanto-Receiver-" + InfoMac::modelloCompatto(),
                                     std::move(ambiente))) {}

BonjourPublisher::~BonjourPublisher() {
    stato_->republishTimer.reset();
    stato_->service.reset();
}

void BonjourPublisher::start() {
    Stato& s = *stato_;
    s.publish(false);
    s.republishTimer.emplace(s.queue, intervallo, [weak = std::weak_ptr<Stato>(stato_)] {
        if (auto stato = weak.lock()) stato->aggiorna();
    });
}

void BonjourPublisher::stop() {
    Stato& s = *stato_;
    s.republishTimer.reset();
    s.service.reset();
    logPublisher("📡 Servizio unpublished");
}

TxtRecord BonjourPublisher::txtRecord() const { return stato_->txtRecord(); }

const std::string& BonjourPublisher::serviceName() const { return stato_->serviceName; }

} // namespace orvanto
