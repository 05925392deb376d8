#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace orvanto {

// Why the video encoder's session could not be made: the encoder's status
// and, for a setting it refused, the setting's name. what() is the text the
// sender engine logs.
class VideoEncoderError : public std::runtime_error {
public:
    enum class Case { sessionCreationFailed, sessionConfigurationFailed, sessionPrepareFailed };

    static VideoEncoderError sessionCreationFailed(std::int32_t status);
    static VideoEncoderError sessionConfigurationFailed(std::string propertyName, std::int32_t status);
    static VideoEncoderError sessionPrepareFailed(std::int32_t status);

    Case kind() const { return kind_; }
    std::int32_t status() const { return status_; }
    const std::string& propertyName() const { return propertyName_; }

    std::string description() const { return what(); }

private:
    VideoEncoderError(Case kind, std::string propertyName, std::int32_t status);

    Case kind_;
    std::string propertyName_;
    std::int32_t status_;
};

} // namespace orvanto
