#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace orvanto {

// Why UDPReceiver::start failed; what() is the description (a bind failure
// ends with its code: "[KZ-3002]" for a port in use, "[KZ-3003]" otherwise).
class UDPReceiverError : public std::runtime_error {
public:
    enum class Case { socketCreateFailed, socketOptionFailed, bindFailed };

    static UDPReceiverError socketCreateFailed(int errorNumber);
    static UDPReceiverError socketOptionFailed(std::string option, int errorNumber);
    static UDPReceiverError bindFailed(int errorNumber, std::string address, std::uint16_t port);

    Case caso() const { return caso_; }
    int errorNumber() const { return errorNumber_; }
    // The option of socketOptionFailed, the address of bindFailed, else empty.
    const std::string& subject() const { return subject_; }
    std::uint16_t port() const { return port_; }

private:
    UDPReceiverError(Case caso, int errorNumber, std::string subject, std::uint16_t port, const std::string& description);

    Case caso_;
    int errorNumber_;
    std::string subject_;
    std::uint16_t port_;
};

} // namespace orvanto
