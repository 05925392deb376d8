#pragma once

// Test helper: clears the variables and stored keys a test touches, in the
// settings of this test process's own temporary folder.

#include "foundation/PreferencesStore.hpp"

#include "support/IsolatedSettings.hpp"

#include <cstdlib>
#include <initializer_list>

namespace orvanto::ImpostazioniProvvisorie {

inline void pulisci(std::initializer_list<const char*> variabili, std::initializer_list<const char*> chiavi) {
    isolateSettings();
    for (const char* variabile : variabili)
        ::unsetenv(variabile);
    for (const char* chiave : chiavi)
        PreferencesStore::remove(chiave);
}

} // namespace orvanto::ImpostazioniProvvisorie
