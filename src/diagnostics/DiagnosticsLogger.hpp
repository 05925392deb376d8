#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace orvanto {

// The capture of standard output and standard error into a dated log file,
// which the user switches on to send a log to support. Not built yet: the
// capture never starts, and each call logs one line.
class DiagnosticsLogger {
public:
    static DiagnosticsLogger& condiviso();
    // Whether the capture is built: until then its switch and the logs
    // folder entry show disabled.
    static constexpr bool disponibile = false;

    virtual ~DiagnosticsLogger() = default;

    // Whether the capture runs.
    virtual bool isActive() const;
    // Starts the capture; the new log file, or none when it cannot start.
    virtual std::optional<std::filesystem::path> avvia();
    // Ends the capture; the log file concerned, or none.
    virtual std::optional<std::filesystem::path> ferma();
    // While capturing, closes this session's section of the log under
    // `titolo`; the capture goes on.
    virtual void chiudiScheda(const std::string& titolo);
    // Opens the logs folder in the file manager.
    virtual void apriCartellaLog();
};

} // namespace orvanto
