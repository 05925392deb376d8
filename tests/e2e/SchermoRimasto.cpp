// Turns an extra screen of the X server named on the command line on, as a
// session of ours does, says "pronto" and waits to be killed: what a copy
// killed in session leaves behind.

#include "platform/dispatch/MainQueue.hpp"
#include "platform/virtualdisplayhost/VirtualDisplayHost.hpp"
#include "virtualdisplay/VirtualDisplay.hpp"

#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv) {
    using namespace orvanto;
    if (argc != 2) return 2;
    MainQueue principale;
    auto schermo = VirtualDisplay::make(VirtualDisplayHost::randr(argv[1]), Clock::steady(), &principale);
    VirtualDisplayConfig config;
    config.preset = VirtualDisplayConfig::Preset::custom;
    config.mode = {1920, 1080, 60};
    if (schermo->create(config, "Rimasto") == 0) return 1;
    std::printf("pronto\n");
    std::fflush(stdout);
    for (;;) ::pause();
}
