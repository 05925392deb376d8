#pragma once

// Test helper: points the settings of this test process at a temporary
// folder of its own (never the machine's settings), before the settings store
// chooses its suite, and clears the variables and keys a test touches.

#include "foundation/PreferencesStore.hpp"

#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <mutex>
#include <stdexcept>
#include <string>

namespace orvanto::ImpostazioniProvvisorie {

inline void prepara() {
    static std::once_flag fatto;
    std::call_once(fatto, [] {
        std::string modello = (std::filesystem::temp_directory_path() / "orvanto-settings-XXXXXX").string();
        if (!::mkdtemp(modello.data()))
            throw std::runtime_error("mkdtemp");
        ::setenv("XDG_CONFIG_HOME", modello.c_str(), 1);
        ::unsetenv("ORVANTO_PREFERENZE_PROVA");
    });
}

inline void pulisci(std::initializer_list<const char*> variabili, std::initializer_list<const char*> chiavi) {
    prepara();
    for (const char* variabile : variabili)
        ::unsetenv(variabile);
    for (const char* chiave : chiavi)
        PreferencesStore::remove(chiave);
}

} // namespace orvanto::ImpostazioniProvvisorie
