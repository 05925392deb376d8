#pragma once

// What the peer programs of the end-to-end tests share: events told as one
// line each on standard output, options from the command line, and commands
// read from standard input and run on the main queue until "esci" or the
// end of the input.

#include "peer/AutorizzazioniControllo.hpp"
#include "peer/IdentitaControllo.hpp"
#include "platform/dispatch/MainQueue.hpp"

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace orvanto::PeerRighe {

inline void di(const std::string& riga) {
    static std::mutex serratura;
    std::lock_guard lock(serratura);
    std::fputs((riga + "\n").c_str(), stdout);
    std::fflush(stdout);
}

inline std::vector<std::uint8_t> daEsadecimale(const std::string& testo) {
    std::vector<std::uint8_t> byte;
    for (std::size_t i = 0; i + 1 < testo.size(); i += 2)
        byte.push_back(static_cast<std::uint8_t>(std::stoi(testo.substr(i, 2), nullptr, 16)));
    return byte;
}

using Opzioni = std::map<std::string, std::string>;

// Tells this process's identity key ("chiave <hex>"); false without one.
inline bool diChiave() {
    const auto chiave = IdentitaControllo::chiavePubblica();
    if (chiave) di("chiave " + AutorizzazioniControllo::esadecimale(*chiave));
    return chiave.has_value();
}

// What a peer program is started with: its role, a port where one
// follows, then "--nome valore" and bare "--nome" (an empty value).
struct Avvio {
    std::string ruolo;
    int porta = 0;
    Opzioni opzioni;
};

// Also ignores SIGPIPE, makes this thread the main queue's and tells the
// identity key. None when an argument is not understood or there is no key.
inline std::optional<Avvio> avvia(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    MainQueue::shared();
    if (argc < 2) return std::nullopt;
    Avvio avvio{argv[1], 0, {}};
    int i = 2;
    if (i < argc && !std::string(argv[i]).starts_with("--")) avvio.porta = std::atoi(argv[i++]);
    for (; i < argc; ++i) {
        std::string nome = argv[i];
        if (!nome.starts_with("--")) return std::nullopt;
        nome = nome.substr(2);
        const bool valore = i + 1 < argc && !std::string(argv[i + 1]).starts_with("--");
        avvio.opzioni[nome] = valore ? argv[++i] : "";
    }
    if (!diChiave()) return std::nullopt;
    return avvio;
}

inline std::string valore(const Opzioni& opzioni, const std::string& nome,
                          const std::string& altrimenti = "") {
    const auto trovata = opzioni.find(nome);
    return trovata == opzioni.end() ? altrimenti : trovata->second;
}

// This process's resident memory in kB, as text.
inline std::string residente() {
    std::ifstream status("/proc/self/status");
    for (std::string riga; std::getline(status, riga);)
        if (riga.starts_with("VmRSS:")) {
            std::istringstream parole(riga.substr(6));
            std::string kb;
            parole >> kb;
            return kb;
        }
    return "0";
}

// Runs `comanda` on the main queue for each line of standard input; "dopo
// <secondi> <comando>" runs the command that much later. Returns once "esci"
// came or the input ended, with everything printed.
inline void eseguiComandi(std::function<void(const std::string&)> comanda) {
    // Static: the reader thread is never joined, the process ends with _Exit.
    static MainQueue& principale = MainQueue::shared();
    static bool finito = false;
    static std::function<void(const std::string&)> esegui;
    esegui = [comanda = std::move(comanda)](const std::string& riga) {
        std::istringstream parole(riga);
        std::string comando;
        parole >> comando;
        if (comando == "esci") {
            finito = true;
        } else if (comando == "dopo") {
            double secondi = 0;
            std::string resto;
            parole >> secondi >> std::ws;
            std::getline(parole, resto);
            principale.asyncAfter(
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::duration<double>(secondi)),
                [resto] { esegui(resto); });
        } else {
            comanda(riga);
        }
    };
    std::thread([] {
        std::string riga;
        while (std::getline(std::cin, riga))
            principale.async([riga] { esegui(riga); });
        principale.async([] { finito = true; });
    }).detach();
    principale.runUntil([] { return finito; }, std::chrono::hours(1));
    std::fflush(stdout);
}

} // namespace orvanto::PeerRighe
