// The assistants' channel with the program check off, for tests and
// benchmarks that reach it with a client of their own (socat, a bare
// socket): `canale-di-prova <socket path>` serves sessions without tools,
// writes "pronto" on its standard output once it listens, and stops on
// SIGTERM or SIGINT.

#include "connector/AttrezziOrvanto.hpp"
#include "connector/CanaleLocale.hpp"
#include "connector/mcp/SessioneMCP.hpp"
#include "platform/dispatch/MainQueue.hpp"

#include <csignal>
#include <iostream>

namespace {

volatile std::sig_atomic_t fine = 0;

void ferma(int) { fine = 1; }

} // namespace

int main(int argc, char** argv) {
    using namespace orvanto;
    if (argc != 2) {
        std::cerr << "uso: canale-di-prova <percorso del socket>\n";
        return 2;
    }
    std::signal(SIGTERM, ferma);
    std::signal(SIGINT, ferma);
    MainQueue& principale = MainQueue::shared();
    const auto attrezzi = AttrezziOrvanto::condiviso();
    CanaleLocale canale(argv[1], false, [&] { return SessioneMCP::crea(attrezzi, "prova", nullptr); }, principale);
    try {
        canale.avvia();
    } catch (const CanaleLocale::Guasto&) {
        std::cerr << "canale-di-prova: il canale non parte\n";
        return 1;
    }
    std::cout << "pronto" << std::endl;
    while (!fine) principale.runUntil([] { return fine != 0; }, std::chrono::milliseconds(50));
    canale.ferma();
    return 0;
}
