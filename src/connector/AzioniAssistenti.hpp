#pragma once

#include "connector/EsecutoreAzioni.hpp"
#include "guide/GDSection.hpp"
#include "mirror/DispositivoUSB.hpp"
#include "screen/DispositivoSchermo.hpp"
#include "transfer/ValoriWidget.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace orvanto {

class Anonimato;

// What the assistants' tools and actions read of the devices. Settable: the
// defaults read the shared engines.
// The screen devices found now (the screen engine's found list).
extern std::function<std::vector<DispositivoSchermo>()> dispositiviSchermo;
// The iPhones and iPads that can be mirrored (the mirror engine's connected devices).
extern std::function<std::vector<DispositivoUSB>()> dispositiviSpecchio;
// The ids of the devices being mirrored now.
extern std::function<std::set<std::string>()> specchiAttivi;

// The actions assistants may run. Not built yet: every action answers at
// once that actions are not available. The guide slot is filled at launch.
class AzioniAssistenti : public EsecutoreAzioni {
public:
    // Posted on the default centre after an assistant changed a setting that
    // a window shows; observers read the setting again.
    static constexpr std::string_view impostazioniCambiateDaUnAssistente = "Orvanto.impostazioniCambiateDaUnAssistente";

    // The corner widget's four settings.
    struct Riquadro {
        bool acceso = true;
        ModoWidget modo = ModoWidget::sempre;
        AngoloWidget angolo = AngoloWidget::bassoDestra;
        MisuraWidget misura = MisuraWidget::medio;

        // Assistants' words for each value, by raw value.
        static constexpr std::array<std::string_view, 2> paroleModo{"always", "at_corner"};
        static constexpr std::array<std::string_view, 4> paroleAngolo{"top_left", "top_right", "bottom_left",
                                                                      "bottom_right"};
        static constexpr std::array<std::string_view, 3> paroleMisura{"small", "medium", "large"};

        // In the user's words.
        std::string descrizione() const;
        // {"on", "mode", "corner", "size"}, each value in the assistants' words.
        nlohmann::json dati() const;
    };

    static AzioniAssistenti& condiviso();

    std::function<void(GDSection sezione, std::optional<std::string> ancora)> apriGuida;

    void esegui(const std::string& azione, const nlohmann::json& argomenti, const std::string& cliente,
                Anonimato& anonimato, Completamento completamento) override;

    // The connector was switched off: no confirmation is pending and no
    // automatic mode is on yet, so there is nothing to end.
    void connettoreSpento() {}

    // One dictionary per device, in order: "name" (its service name where
    // two share a name) through `anonimato`, "connection", "device".
    static nlohmann::json elencoDispositivi(const std::vector<DispositivoSchermo>& dispositivi, Anonimato& anonimato);
    // One dictionary per device, in order: "name" through `anonimato`,
    // "kind" and "mirroring" (its id is among `specchiAttivi`).
    static nlohmann::json elencoSpecchio(const std::vector<DispositivoUSB>& dispositivi, Anonimato& anonimato);
};

} // namespace orvanto
