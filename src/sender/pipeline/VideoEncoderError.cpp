#include "sender/pipeline/VideoEncoderError.hpp"

namespace orvanto {
namespace {

// The libavcodec call that failed at each step of making a session.
std::string describe(VideoEncoderError::Case kind, const std::string& propertyName, std::int32_t status) {
    const std::string code = "(status=" + std::to_string(status) + ")";
    switch (kind) {
    case VideoEncoderError::Case::sessionCreationFailed: return "avcodec_alloc_context3 fallita " + code;
    case VideoEncoderError::Case::sessionConfigurationFailed:
        return "av_opt_set fallita per " + propertyName + " " + code;
    case VideoEncoderError::Case::sessionPrepareFailed: return "avcodec_open2 fallita " + code;
    }
    return {};
}

} // namespace

VideoEncoderError::VideoEncoderError(Case kind, std::string propertyName, std::int32_t status)
    : std::runtime_error(describe(kind, propertyName, status)), kind_(kind),
      propertyName_(std::move(propertyName)), status_(status) {}

VideoEncoderError VideoEncoderError::sessionCreationFailed(std::int32_t status) {
    return {Case::sessionCreationFailed, {}, status};
}

VideoEncoderError VideoEncoderError::sessionConfigurationFailed(std::string propertyName, std::int32_t status) {
    return {Case::sessionConfigurationFailed, std::move(propertyName), status};
}

VideoEncoderError VideoEncoderError::sessionPrepareFailed(std::int32_t status) {
    return {Case::sessionPrepareFailed, {}, status};
}

} // namespace orvanto
