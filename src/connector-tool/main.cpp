// orvanto-mcp: the MCP server an assistant starts. It relays JSON-RPC lines
// between its standard input and output and the application's socket, and
// answers by itself while the application is absent.

#include "connector-tool/Relay.hpp"
#include "connector-tool/TestiConnettore.hpp"
#include "platform/log/Log.hpp"
#include "platform/localsocket/CartellaDiSessione.hpp"

#include <charconv>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>

int main() {
    using namespace orvanto;
    namespace fs = std::filesystem;
    // Standard output is the client's: nothing else may reach it.
    Log::setOutput([](std::string_view) {});
    std::signal(SIGPIPE, SIG_IGN);

    const fs::path fileImpostazioni = Defaults::settingsFolder() / Defaults::fileNameForSuite(Defaults::standardSuiteName);
    const auto impostazioni = Defaults::readFile(fileImpostazioni);
    std::error_code errore;
    const fs::path programma = fs::read_symlink("/proc/self/exe", errore);

    Relay::Ambiente ambiente;
    const char* socket = std::getenv("ORVANTO_CONNETTORE_SOCKET");
    ambiente.percorsoSocket = socket ? socket : percorsoCanalePredefinito().string();
    const auto lingue = TestiConnettore::lingueUtente();
    ambiente.italiano = TestiConnettore::italiano(lingue);
    const auto cartelle = TestiConnettore::cartelleTabelle(programma, impostazioni);
    ambiente.testi = TestiConnettore::tabella(cartelle, impostazioni, lingue);
    ambiente.versioneApp = TestiConnettore::versione(cartelle);
    ambiente.impostazioni = [fileImpostazioni] { return Defaults::readFile(fileImpostazioni); };
    if (!programma.empty() && programma != ORVANTO_MCP_NELLA_BUILD)
        ambiente.ripiego = (programma.parent_path() / "../../bin/orvanto").lexically_normal();
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    ambiente.schermo = (x && *x) || (wayland && *wayland);
    // A test seam: the tests that run this program set a positive factor here
    // to shorten or stretch every wait (grace times, the start's wait and
    // rate) as they need; no user sets it.
    if (const char* scala = std::getenv("ORVANTO_MCP_SCALA_TEMPI")) {
        const std::string_view testo(scala);
        double fattore = 0;
        const auto [fine, errore] = std::from_chars(testo.data(), testo.data() + testo.size(), fattore);
        if (errore == std::errc{} && fine == testo.data() + testo.size() && std::isfinite(fattore) && fattore > 0)
            ambiente.tempi = ambiente.tempi.scalati(fattore);
    }
    return Relay(std::move(ambiente)).esegui();
}
