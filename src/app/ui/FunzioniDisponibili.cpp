#include "app/ui/FunzioniDisponibili.hpp"

#include "connector/ui/PannelloAssistenti.hpp"
#include "diagnostics/DiagnosticsLogger.hpp"
#include "foundation/L10n.hpp"
#include "guide/ui/GDWindowController.hpp"
#include "mirror/MotoreSpecchio.hpp"
#include "transfer/MotoreTrasferimento.hpp"

#include <algorithm>
#include <array>

namespace orvanto::FunzioniDisponibili {
namespace {

struct Funzione {
    const char* nome; // its localised name
    bool disponibile;
    std::vector<std::string_view> voci;
};

const std::array<Funzione, 5>& funzioni() {
    static const std::array<Funzione, 5> tutte{{
        {"about.feature.mirror", MotoreSpecchio::disponibile,
         {"versionnotes.40.s2.1", "versionnotes.40.s2.2", "versionnotes.40.s2.3"}},
        {"about.feature.transfer", MotoreTrasferimento::disponibile, {"versionnotes.40.s3.1", "versionnotes.40.s3.3"}},
        {"about.feature.diagnostics", DiagnosticsLogger::disponibile, {"versionnotes.40.s4.3"}},
        {"about.feature.assistants", PannelloAssistenti::disponibile, {"versionnotes.40.s5.1"}},
        {"about.feature.guide", GDWindowController::disponibile, {"versionnotes.tip"}},
    }};
    return tutte;
}

} // namespace

bool voceDisponibile(std::string_view voce) {
    return std::none_of(funzioni().begin(), funzioni().end(), [&](const Funzione& f) {
        return !f.disponibile && std::find(f.voci.begin(), f.voci.end(), voce) != f.voci.end();
    });
}

std::vector<std::string> mancanti() {
    std::vector<std::string> nomi;
    for (const Funzione& f : funzioni())
        if (!f.disponibile) nomi.push_back(L10n::text(f.nome));
    return nomi;
}

} // namespace orvanto::FunzioniDisponibili
