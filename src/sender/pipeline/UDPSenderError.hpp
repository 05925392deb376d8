#pragma once

#include <stdexcept>
#include <string>

namespace orvanto {

// Why UDPSender::open failed; what() is the description, ending with the
// system's text for the error number.
class UDPSenderError : public std::runtime_error {
public:
    enum class Case { socketCreateFailed, socketOptionFailed, bindFailed };

    static UDPSenderError socketCreateFailed(int errorNumber);
    // `option`: "SO_SNDBUF", "O_NONBLOCK" or "SO_BINDTODEVICE".
    static UDPSenderError socketOptionFailed(std::string option, int errorNumber);
    static UDPSenderError bindFailed(int errorNumber, std::string address);

    Case caso() const { return caso_; }
    int errorNumber() const { return errorNumber_; }
    // The option of socketOptionFailed, the address of bindFailed, else empty.
    const std::string& subject() const { return subject_; }

private:
    UDPSenderError(Case caso, int errorNumber, std::string subject, const std::string& description);

    Case caso_;
    int errorNumber_;
    std::string subject_;
};

} // namespace orvanto
