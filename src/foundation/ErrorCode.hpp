#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orvanto {

// The codes shown to users and written to logs when the extended screen
// fails or degrades. The first digit groups them: 1 virtual screen, 2
// capture, 3 network, 4 video format and drawing, 6 export of the
// receiver-only edition, 7 warnings (logs only), 8 updates, 9 unclassified.
class ErrorCode {
public:
    enum class Case : std::uint8_t {
        displayModeNotApplied,
        displayCreateFailed,
        displayModeUnavailable,
        displayPrepFase1,
        displayPrepFase2,
        displayPrepFase3,
        displayPrepFase4,
        displayPrepFase5,
        displayPrepFase6,
        displayPrepFase7,
        displayFunzioniAssenti,
        capturePermissionDenied,
        captureStartFailed,
        captureNoDisplay,
        captureTargetNotVisible,
        catturaMuta,
        receiverNotFound,
        portUnavailable,
        noNetworkInterface,
        firewallStealth,
        reteLimitePacchetti,
        reteFiltroSospetto,
        nessunSenderCollegato,
        receiverAnnunciatoMaAssente,
        codecUnsupported,
        disegnoNonRiuscito,
        risoluzioneTroppoAlta,
        risoluzioneMinimaFallita,
        aggiornamentoNonScaricato,
        aggiornamentoNonAutentico,
        exportBundleMissing,
        exportWriteFailed,
        avvisoBandaOltreTetto,
        avvisoReteSatura,
        avvisoFotogrammiScartati,
        avvisoPercorsoAssente,
        avvisoCatturaInterrotta,
        avvisoErroriDecodifica,
        avvisoFotogrammiIncompleti,
        avvisoConnessionePersa,
        avvisoRisoluzioneRidotta,
        avvisoNessunaConferma,
        avvisoCambioDensita,
        avvisoCatturaMuta,
        unknown,
    };
    using enum Case;

    constexpr ErrorCode(Case value) : value_(value) {}

    // Exactly the code strings of the catalogue ("KZ-3002"), nothing else.
    static std::optional<ErrorCode> fromCode(std::string_view code);

    constexpr Case value() const { return value_; }
    std::string_view code() const;
    // The Italian title of the session summary.
    std::string_view logTitle() const;
    bool isFixable() const;
    // Warnings go to the log and the session summary, never to the user.
    bool isWarning() const;

    std::string footer() const;
    // The message, a blank line and the footer.
    std::string userText(std::string_view message) const;
    // The message with the code for the user; a warning's message alone.
    std::string textWithCode(std::string_view message) const;

    friend constexpr bool operator==(ErrorCode, ErrorCode) = default;

private:
    Case value_;
};

} // namespace orvanto

template <>
struct std::hash<orvanto::ErrorCode> {
    std::size_t operator()(orvanto::ErrorCode error) const noexcept {
        return std::hash<std::string_view>{}(error.code());
    }
};
