#include "app/ui/CollegamentiGuida.hpp"

#include "connector/GuidaPerAssistenti.hpp"
#include "connector/ui/PannelloAssistenti.hpp"
#include "diagnostics/ui/DiagnosticsCoordinator.hpp"
#include "diagnostics/ui/SezioneFeedback.hpp"
#include "guide/ui/GDCollegamenti.hpp"

#include <variant>

namespace orvanto {

void collegaGuida() {
    GDCollegamenti::argomenti = [](GDSection sezione) {
        std::vector<GDArgomento> argomenti;
        const L10n::Tables& bundle = GuidaPerAssistenti::bundlePredefinito();
        for (const GuidaPerAssistenti::Pezzo& pezzo : GuidaPerAssistenti::pezzi(sezione)) {
            GDArgomento argomento{pezzo.ancora, std::nullopt, {}};
            if (pezzo.titolo) argomento.titolo = bundle.text(*pezzo.titolo);
            for (const GuidaPerAssistenti::Riga& riga : pezzo.righe)
                argomento.righe.push_back(GuidaPerAssistenti::testoRiga(riga, bundle));
            argomenti.push_back(std::move(argomento));
        }
        return argomenti;
    };
    GDCollegamenti::diagnostica = [] { DiagnosticsCoordinator::mostra(); };
    GDCollegamenti::feedback = [] { return sezioneFeedback(); };
    GDCollegamenti::assistenti = nullptr;
    if (PannelloAssistenti::disponibile) GDCollegamenti::assistenti = [] { PannelloAssistenti::mostra(); };
}

} // namespace orvanto
