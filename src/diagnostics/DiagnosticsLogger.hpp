#pragma once

#include "diagnostics/ArchivioLog.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace orvanto {

class Clipboard;
class DispatchQueue;
class ReadSource;

// The capture of standard output and standard error into a dated log file,
// which the user switches on to send a log to support. While it runs, every
// byte written to descriptors 1 and 2 still reaches where they pointed
// before, and is copied into the file between a header about this computer
// and the session summary. Off at every start; nothing of it is stored.
class DiagnosticsLogger {
public:
    // What the capture asks of the system, replaceable so that tests make
    // each step fail or fix the time.
    struct Ambiente {
        std::function<int(int fd)> duplica;            // a close-on-exec copy
        std::function<int(int fds[2])> tubo;           // a close-on-exec pipe
        std::function<int(int da, int su)> sostituisci; // dup2
        std::function<ArchivioLog::Istante()> adesso;
        ArchivioLog::DataCreazione dataCreazione;
        // The header of a capture starting at that instant.
        std::function<std::string(ArchivioLog::Istante)> intestazione;
        std::function<std::unique_ptr<Clipboard>()> appunti;

        // The process's own.
        static Ambiente sistema();
    };

    static DiagnosticsLogger& condiviso();
    // Whether the capture is built: its switch and the logs folder entry
    // show enabled.
    static constexpr bool disponibile = true;

    DiagnosticsLogger();
    explicit DiagnosticsLogger(Ambiente ambiente);
    // A capture still running stops, so that the file ends whole.
    virtual ~DiagnosticsLogger();
    DiagnosticsLogger(const DiagnosticsLogger&) = delete;
    DiagnosticsLogger& operator=(const DiagnosticsLogger&) = delete;

    // Read on the main thread without a lock: written only there.
    virtual bool isActive() const;
    const std::optional<std::filesystem::path>& currentLogURL() const { return currentLogURL_; }
    const std::optional<ArchivioLog::Istante>& sessionStartedAt() const { return sessionStartedAt_; }

    // Starts the capture; the new log file, or none when it cannot start.
    // While capturing, the running file and nothing else.
    virtual std::optional<std::filesystem::path> avvia();
    // Ends the capture once every byte written before has reached console
    // and file; the file closed. While off, the last capture's file or none.
    virtual std::optional<std::filesystem::path> ferma();
    // While capturing, closes the current section of the log with the
    // summary and a line naming `titolo`; the capture goes on.
    virtual void chiudiScheda(const std::string& titolo);
    // The logs, newest first.
    static std::vector<std::filesystem::path> elencoLog();
    // Puts the current (else the newest) log's path on the clipboard as
    // plain text; false, the clipboard untouched, when there is none.
    bool copiaPercorso();
    // The current log's size in bytes; 0 without one.
    std::int64_t dimensioneLogCorrente() const;
    // Hands the logs folder (made when missing) to `apriCartella`.
    virtual void apriCartellaLog();

    // Opens a folder for the user; by default the file manager (xdg-open).
    std::function<void(const std::filesystem::path& cartella)> apriCartella;

private:
    // One captured descriptor: its pipe, the copy of what it pointed to,
    // and whether its reader has met the end.
    struct Canale {
        explicit Canale(int fd);
        ~Canale();
        int descrittore;
        int salvato = -1;
        int lettura = -1; // owned by `sorgente`
        int scrittura = -1;
        bool sostituito = false;
        bool finito = false;
        std::unique_ptr<ReadSource> sorgente;
    };

    // Points the channel's descriptor at a new pipe watched by a reader;
    // on failure `passo` names the call that failed, errno its error.
    bool devia(Canale& canale, const char*& passo);
    // Points 1 and 2 back where they were and closes the pipes once the
    // readers have passed on what they held (500 ms at most), the lock
    // released meanwhile.
    void rientra(std::unique_lock<std::mutex>& lock);
    void smistaBlocco(Canale& canale);
    void scrivi(std::string_view testo);
    std::optional<std::filesystem::path> chiudi();

    Ambiente ambiente_;
    std::atomic<bool> isActive_{false};
    std::optional<std::filesystem::path> currentLogURL_;
    std::optional<ArchivioLog::Istante> sessionStartedAt_;
    std::chrono::steady_clock::time_point avviataIl_;

    // Guards the file, the descriptor switch and `finito`.
    std::mutex stateLock_;
    std::condition_variable finiti_;
    int logFile_ = -1;
    // Declared before the channels: their sources go first.
    std::unique_ptr<DispatchQueue> readQueue_;
    Canale stdout_{1};
    Canale stderr_{2};
    std::vector<char> blocco_;
    std::unique_ptr<Clipboard> appunti_;
};

} // namespace orvanto
