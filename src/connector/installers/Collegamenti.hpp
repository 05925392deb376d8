#pragma once

#include "connector/installers/StatoCollegamento.hpp"
#include "connector/installers/VoceDesktop.hpp"

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvanto {

// Finds the three known AI clients, reads how far each knows the connector,
// and adds, refreshes or removes the connector's entry in each one's own
// configuration, keeping everything else in it. Keeps no state: every call
// reads the client's files afresh. Blocking; `casa` is the user's home.
class Collegamenti {
public:
    struct Guasto {
        enum class Caso : std::uint8_t {
            // A file, its folder or its backup could not be made, written or
            // deleted, or the file written does not read back as installed.
            scrittura,
            // "claude" when the command is missing, else its output or "timeout".
            comando,
            formatoSconosciuto,
            giaDiAltri,
        };
        Caso caso;
        std::string testo;
        bool operator==(const Guasto&) const = default;
    };
    // None when it succeeded.
    using Esito = std::optional<Guasto>;

    struct Separato {
        std::string resto;
        std::optional<std::string> blocco;
        bool operator==(const Separato&) const = default;
    };

    struct Esecuzione {
        bool riuscita = false;
        std::string testo;
    };

    // Desktop entry ids under which each desktop client is looked for.
    static constexpr std::array<std::string_view, 2> idClaude{"com.anthropic.claudefordesktop", "claude-desktop"};
    static constexpr std::array<std::string_view, 2> idCodex{"com.openai.codex", "com.openai.chat"};
    static constexpr std::string_view inizioBlocco =
        "# >>> Orvanto — aggiunto da Orvanto; si toglie da Orvanto → Assistenti e voce";
    static constexpr std::string_view fineBlocco = "# <<< Orvanto";
    static constexpr std::string_view nomeServer = "orvanto";
    static constexpr std::string_view estensioneCopia = "prima-di-orvanto";
    static constexpr std::chrono::milliseconds tettoClaude = std::chrono::seconds(15);
    static constexpr std::size_t caratteriTenuti = 300;

    // The helper of this install, the copy the channel accepts.
    static std::filesystem::path percorsoAttrezzo();

    // The desktop client: its entry (the row's icon) when it is installed.
    static std::optional<VoceDesktop> claudePresente();
    // The extension file among the resources.
    static std::optional<std::filesystem::path> estensioneClaude();
    static StatoCollegamento statoClaude(const std::filesystem::path& casa, const std::filesystem::path& attrezzo);
    // Hands the extension file to the desktop client, which installs it itself.
    static bool installaClaude();

    static std::optional<VoceDesktop> appCodex();
    static bool codexPresente(const std::filesystem::path& casa);
    static std::filesystem::path fileCodex(const std::filesystem::path& casa);
    static std::string bloccoCodex(const std::filesystem::path& attrezzo);
    static Separato separaBlocco(std::string_view testo);
    static StatoCollegamento statoCodex(const std::filesystem::path& casa, const std::filesystem::path& attrezzo);
    static Esito installaCodex(const std::filesystem::path& casa, const std::filesystem::path& attrezzo);
    static Esito togliCodex(const std::filesystem::path& casa);

    // Writes `nuovo` over the file a link at `file` resolves to, after a
    // byte-identical backup of `precedente` beside `file`; only `scrittura`.
    static Esito scriviConCopia(std::string_view nuovo, const std::filesystem::path& file,
                                std::optional<std::string_view> precedente);

    static std::optional<std::filesystem::path> trovaClaudeCode(const std::filesystem::path& casa);
    static StatoCollegamento statoClaudeCode(const std::filesystem::path& casa, const std::filesystem::path& attrezzo);
    static Esito installaClaudeCode(const std::filesystem::path& casa, const std::filesystem::path& attrezzo);
    static Esito togliClaudeCode(const std::filesystem::path& casa);
    static Esecuzione eseguiClaude(const std::filesystem::path& comando, const std::vector<std::string>& argomenti,
                                   const std::filesystem::path& casa,
                                   std::chrono::milliseconds tetto = tettoClaude);

    // What any other client is given to paste.
    static std::string configurazioneJSON(const std::filesystem::path& attrezzo);
};

} // namespace orvanto
