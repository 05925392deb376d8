#include "platform/resources/Resources.hpp"

#include <system_error>

namespace orvanto::Resources {

std::filesystem::path executablePath() {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path{} : path;
}

std::filesystem::path root() {
    static const std::filesystem::path found = [] {
        std::error_code error;
        auto installed = executablePath().parent_path().parent_path() / "share" / "orvanto";
        if (std::filesystem::is_directory(installed, error)) return installed;
        return std::filesystem::path(ORVANTO_SOURCE_RESOURCES);
    }();
    return found;
}

} // namespace orvanto::Resources
