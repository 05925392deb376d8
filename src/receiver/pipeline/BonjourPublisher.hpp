#pragma once

#include "platform/discovery/TxtRecord.hpp"
#include "receiver/pipeline/ReceiverMachine.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace orvanto {

class ServiceDirectory;
class WorkQueue;

// Announces the receiver to senders: a service on the stream's port whose
// TXT record tells the receiver's addresses per link kind (Wi-Fi only while
// it is allowed and Lockdown is off), its HEVC decoding, machine, screen
// code, Lockdown, audio port and main screen. Every 10 s the record is built
// afresh and, when it changed, replaced in place; a publication that failed
// is made again at that tick.
//
// Used on the thread of its queue, where the directory's events arrive too.
class BonjourPublisher {
public:
    // The main screen's size in points and its scale.
    struct SchermoPrincipale {
        double larghezza = 0;
        double altezza = 0;
        double scala = 1;
    };

    struct Ambiente {
        ReceiverMachine machine;
        // None without a main screen.
        std::function<std::optional<SchermoPrincipale>()> schermo;
    };

    static constexpr std::string_view defaultServiceType = "_orvanto._udp";

    // No name: "Orvanto-Receiver-" and the compact model name. `directory`
    // delivers on `queue`; both outlive the publisher.
    BonjourPublisher(ServiceDirectory& directory, WorkQueue& queue, int port,
                     std::string serviceType = std::string(defaultServiceType),
                     std::optional<std::string> serviceName = std::nullopt);
    BonjourPublisher(ServiceDirectory& directory, WorkQueue& queue, int port, std::string serviceType,
                     std::optional<std::string> serviceName, Ambiente ambiente);
    ~BonjourPublisher();
    BonjourPublisher(const BonjourPublisher&) = delete;
    BonjourPublisher& operator=(const BonjourPublisher&) = delete;

    // The audio player's port, 0 without one; set before start.
    std::uint16_t portaAudio = 0;

    // Publishes and keeps the record current.
    void start();
    // Withdraws the service.
    void stop();

    // The record as it would be published now.
    TxtRecord txtRecord() const;
    const std::string& serviceName() const;

    struct Stato;

private:
    std::shared_ptr<Stato> stato_;
};

} // namespace orvanto
