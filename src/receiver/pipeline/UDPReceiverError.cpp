#include "receiver/pipeline/UDPReceiverError.hpp"

#include "foundation/ErrorCode.hpp"

#include <cerrno>
#include <cstring>
#include <utility>

namespace orvanto {

namespace {

std::string systemText(int errorNumber) {
    char buffer[256];
    // The GNU strerror_r, which answers for any number without a shared buffer.
    return ::strerror_r(errorNumber, buffer, sizeof buffer);
}

} // namespace

UDPReceiverError::UDPReceiverError(Case caso, int errorNumber, std::string subject, std::uint16_t port,
                                   const std::string& description)
    : std::runtime_error(description), caso_(caso), errorNumber_(errorNumber), subject_(std::move(subject)), port_(port) {}

UDPReceiverError UDPReceiverError::socketCreateFailed(int errorNumber) {
    return {Case::socketCreateFailed, errorNumber, {}, 0,
            "socket() failed (errno=" + std::to_string(errorNumber) + ", " + systemText(errorNumber) + ")"};
}

UDPReceiverError UDPReceiverError::socketOptionFailed(std::string option, int errorNumber) {
    const std::string description =
        "setsockopt(" + option + ") failed (errno=" + std::to_string(errorNumber) + ", " + systemText(errorNumber) + ")";
    return {Case::socketOptionFailed, errorNumber, std::move(option), 0, description};
}

UDPReceiverError UDPReceiverError::bindFailed(int errorNumber, std::string address, std::uint16_t port) {
    const ErrorCode code = errorNumber == EADDRINUSE ? ErrorCode::portUnavailable : ErrorCode::noNetworkInterface;
    const std::string description = "Porta " + std::to_string(port) + " su " + address + " non disponibile (" +
                                    systemText(errorNumber) + "). [" + std::string(code.code()) + "]";
    return {Case::bindFailed, errorNumber, std::move(address), port, description};
}

} // namespace orvanto
