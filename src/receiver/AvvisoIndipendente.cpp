#include "receiver/AvvisoIndipendente.hpp"

#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>


namespace orvanto::AvvisoIndipendente {

namespace {

std::string markupSicuro(const std::string& testo) {
    std::string fuori;
    for (char c : testo) {
        if (c == '&')
            fuori += "&amp;";
        else if (c == '<')
            fuori += "&lt;";
        else if (c == '>')
            fuori += "&gt;";
        else
            fuori += c;
    }
    return fuori;
}

} // namespace

std::vector<std::vector<std::string>> comandi(const std::string& titolo, const std::string& corpo) {
    return {{"zenity", "--warning", "--no-markup", "--title", titolo, "--text", corpo},
            {"notify-send", "-u", "critical", markupSicuro(titolo), markupSicuro(corpo)}};
}

bool apri(const std::string& titolo, const std::string& corpo, std::string& errore) {
    posix_spawnattr_t attributi;
    posix_spawnattr_init(&attributi);
    // A session of its own: it outlives us and our terminal.
    posix_spawnattr_setflags(&attributi, POSIX_SPAWN_SETSID);
    posix_spawn_file_actions_t azioni;
    posix_spawn_file_actions_init(&azioni);
    posix_spawn_file_actions_addopen(&azioni, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&azioni, 1, "/dev/null", O_WRONLY, 0);
    bool partito = false;
    errore.clear();
    for (auto& comando : comandi(titolo, corpo)) {
        std::vector<char*> argv;
        for (auto& a : comando) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        if (int r = ::posix_spawnp(&pid, argv[0], &azioni, &attributi, argv.data(), environ); r != 0) {
            errore += (errore.empty() ? "" : "; ") + comando[0] + ": " + std::strerror(r);
            continue;
        }
        partito = true;
        break;
    }
    posix_spawn_file_actions_destroy(&azioni);
    posix_spawnattr_destroy(&attributi);
    return partito;
}

} // namespace orvanto::AvvisoIndipendente
