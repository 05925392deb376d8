#pragma once

#include <filesystem>

namespace orvanto::Resources {

// The running executable, resolved (/proc/self/exe).
std::filesystem::path executablePath();

// The resource folder, found from the executable and never from the current
// directory: "<exe>/../share/orvanto" once installed, else the source tree's
// "resources" folder that the build was made from.
std::filesystem::path root();

} // namespace orvanto::Resources
