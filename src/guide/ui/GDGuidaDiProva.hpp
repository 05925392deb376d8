#pragma once

// For tests only: a small guide given to the window in place of the
// application's texts, and the index its search reads.

#include "guide/GDSearchIndex.hpp"
#include "guide/ui/GDCollegamenti.hpp"

#include <string>
#include <vector>

namespace orvanto {

inline std::vector<GDArgomento> guidaDiProva(GDSection sezione) {
    std::vector<GDArgomento> argomenti;
    if (sezione == GDSection::firstConnection)
        for (const char* titolo : {"Primo passo", "Secondo passo", "Terzo passo"})
            argomenti.push_back({std::nullopt, titolo, {std::string("Testo del ") + titolo}});
    if (sezione == GDSection::fileTransfer) {
        // Enough topics before the anchored one that it opens scrolled.
        for (int i = 0; i < 14; ++i)
            argomenti.push_back({"t" + std::to_string(i), "Argomento " + std::to_string(i),
                                 {"Una riga di testo che occupa spazio nella pagina.", "Un'altra riga."}});
        argomenti.push_back({"iosFiles", "File con iPhone e iPad", {"<b>x</b>"}});
        argomenti.push_back({"fine", "Ultimo argomento", {"Chiude la pagina."}});
    }
    return argomenti;
}

inline void usaGuidaDiProva() {
    GDCollegamenti::argomenti = &guidaDiProva;
    GDSearchIndex::impostaVoci([] {
        return std::vector<GDSearchIndex::Voce>{
            {GDSection::fileTransfer, "iosFiles", "File con iPhone e iPad", "file iphone ipad"},
            {GDSection::control, std::nullopt, "Mouse e tastiera", "mouse tastiera"},
        };
    });
}

} // namespace orvanto
