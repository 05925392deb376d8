#include "platform/video/HardwareDecode.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <vector>

#include <va/va.h>
#include <va/va_drm.h>

namespace orvanto::HardwareDecode {
namespace {

struct Probe {
    std::string node;
    bool h264 = false;
    bool hevc = false;
};

bool decodes(VADisplay display, VAProfile profile) {
    std::vector<VAEntrypoint> entrypoints(std::max(vaMaxNumEntrypoints(display), 1));
    int count = 0;
    if (vaQueryConfigEntrypoints(display, profile, entrypoints.data(), &count) != VA_STATUS_SUCCESS) return false;
    return std::find(entrypoints.begin(), entrypoints.begin() + count, VAEntrypointVLD) != entrypoints.begin() + count;
}

Probe probeNode(const std::string& node) {
    Probe probe;
    int fd = ::open(node.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return probe;
    VADisplay display = vaGetDisplayDRM(fd);
    int major = 0;
    int minor = 0;
    if (display && vaInitialize(display, &major, &minor) == VA_STATUS_SUCCESS) {
        std::vector<VAProfile> profiles(std::max(vaMaxNumProfiles(display), 1));
        int count = 0;
        if (vaQueryConfigProfiles(display, profiles.data(), &count) == VA_STATUS_SUCCESS) {
            auto listed = [&](VAProfile profile) {
                return std::find(profiles.begin(), profiles.begin() + count, profile) != profiles.begin() + count;
            };
            probe.h264 = listed(VAProfileH264Main) && decodes(display, VAProfileH264Main);
            probe.hevc = listed(VAProfileHEVCMain) && decodes(display, VAProfileHEVCMain);
        }
        vaTerminate(display);
    }
    ::close(fd);
    if (probe.h264 || probe.hevc) probe.node = node;
    return probe;
}

const Probe& probe() {
    static const Probe result = [] {
        std::vector<std::string> nodes;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error)) {
            if (entry.path().filename().string().starts_with("renderD")) nodes.push_back(entry.path().string());
        }
        std::sort(nodes.begin(), nodes.end());
        for (const auto& node : nodes) {
            if (Probe found = probeNode(node); !found.node.empty()) return found;
        }
        return Probe{};
    }();
    return result;
}

} // namespace

bool supports(VideoCodec codec) {
    return codec == VideoCodec::h264 ? probe().h264 : probe().hevc;
}

std::string renderNode() {
    return probe().node;
}

} // namespace orvanto::HardwareDecode
