#pragma once

#include "edition/CopiaCartella.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace orvanto {

// Handing out the receiver-only edition: the folder "Orvanto Tindro" that the
// build installs beside the resources, copied onto USB sticks.
struct TindroExporter {
    // Whether the flows are built: their entries and Ctrl+E show enabled.
    static constexpr bool disponibile = true;
    // The edition's folder on a stick, and inside this install.
    static constexpr const char* nomeCartella = "Orvanto Tindro";

    struct Chiavetta {
        std::filesystem::path url;
        std::string nome;
        // Bytes; 0 or less when unknown.
        std::int64_t spazioLibero = 0;
    };

    using Errore = ErroreCopia;

    // The edition inside this install ("Orvanto Tindro" among the resources,
    // with its bin/orvanto and the marker of its resources), or none.
    static std::function<std::optional<std::filesystem::path>()> trovaPacchetto;
    // The mounted USB sticks, as udisks2 tells them; waits for the answer.
    static std::function<std::vector<Chiavetta>()> elencaChiavette;

    // The bytes of every file under `cartella`, links counted as themselves.
    static std::int64_t dimensione(const std::filesystem::path& cartella);

    // Copies `pacchetto` onto the stick as "Orvanto Tindro": into a hidden
    // folder first, renamed once whole, so that an earlier copy is replaced
    // only by a whole one. On failure, or when `fermo` asks it to stop (it
    // looks before every file), the partial copy is removed.
    static std::optional<Errore> copiaSu(const std::filesystem::path& pacchetto, const Chiavetta& chiavetta,
                                         std::stop_token fermo = {}, const Scrittura& scrittura = {});

    // The flows' dialogs, which the windows' library sets at launch.
    struct Flussi {
        std::function<void()> preparaChiavetta;
        std::function<void()> esportaInAirDrop;
    };
    inline static Flussi flussi;

    // Copies the edition onto a USB stick the user picks, with its own
    // dialogs.
    static void preparaChiavetta();
    // Shows the edition's folder in the file manager, for the user to share
    // as they like; nothing is sent by us.
    static void esportaInAirDrop();
};

} // namespace orvanto
