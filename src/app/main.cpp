#include "foundation/AppVersion.hpp"
#include "platform/log/Log.hpp"

#include <cstdio>
#include <string>
#include <string_view>

using namespace orvanto;

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--version") {
            std::printf("Orvanto %s\n", std::string(AppVersion::current).c_str());
            return 0;
        }
    }
    Log::line("Orvanto", "Orvanto " + std::string(AppVersion::current));
    return 0;
}
