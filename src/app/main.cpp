#include "foundation/AppVersion.hpp"
#include "foundation/LanguageManager.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/log/Log.hpp"

#include <csignal>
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
    // A peer that goes away must end a send with an error, not the process.
    std::signal(SIGPIPE, SIG_IGN);
    MainQueue::shared(); // the main queue belongs to this thread

    const AppLanguage& language = LanguageManager::current();
    Log::line("Orvanto", "Orvanto " + std::string(AppVersion::current) + " — lingua: " + language.nome + " (" +
                             language.codice + ")");
    return 0;
}
