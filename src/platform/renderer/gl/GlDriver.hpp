#pragma once

#include <dlfcn.h>
#include <link.h>

#include <string>
#include <string_view>
#include <vector>

namespace orvanto::GlDriver {

// Keeps the GL driver modules loaded so far in the process until it ends.
// Mesa unloads its driver with the last context or X connection, and LLVM
// inside it is not made to be loaded again; its globals would also be gone
// while memory they point to lives on, which reads as leaks at exit.
// Header-only, so that tests that open GL windows without the renderer
// keep it loaded too.
inline void keepLoaded() {
    std::vector<std::string> drivers;
    ::dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* found) {
            const std::string_view name = info->dlpi_name ? info->dlpi_name : "";
            if (name.find("/dri/") != std::string_view::npos)
                static_cast<std::vector<std::string>*>(found)->emplace_back(name);
            return 0;
        },
        &drivers);
    // The handle is left open on purpose: it is what keeps the module.
    for (const auto& driver : drivers) ::dlopen(driver.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

} // namespace orvanto::GlDriver
