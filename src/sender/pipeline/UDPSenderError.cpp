#include "sender/pipeline/UDPSenderError.hpp"

#include <cstring>
#include <utility>

namespace orvanto {
namespace {

std::string numberAndText(int errorNumber) {
    char buffer[256];
    // The GNU strerror_r, which answers for any number without a shared buffer.
    const char* text = ::strerror_r(errorNumber, buffer, sizeof buffer);
    return "(errno=" + std::to_string(errorNumber) + ", " + text + ")";
}

} // namespace

UDPSenderError::UDPSenderError(Case caso, int errorNumber, std::string subject, const std::string& description)
    : std::runtime_error(description), caso_(caso), errorNumber_(errorNumber), subject_(std::move(subject)) {}

UDPSenderError UDPSenderError::socketCreateFailed(int errorNumber) {
    return {Case::socketCreateFailed, errorNumber, {}, "socket() failed " + numberAndText(errorNumber)};
}

UDPSenderError UDPSenderError::socketOptionFailed(std::string option, int errorNumber) {
    const std::string description = "setsockopt(" + option + ") failed " + numberAndText(errorNumber);
    return {Case::socketOptionFailed, errorNumber, std::move(option), description};
}

UDPSenderError UDPSenderError::bindFailed(int errorNumber, std::string address) {
    const std::string description = "bind() to " + address + " failed " + numberAndText(errorNumber);
    return {Case::bindFailed, errorNumber, std::move(address), description};
}

} // namespace orvanto
