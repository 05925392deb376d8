#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace orvanto {

// The receiver-only edition's runtime. Started from a USB stick, it copies
// itself into the session folder and runs that copy, so that the stick can
// be ejected while the edition runs; the copy removes its folder on every
// way out, and the next start removes what a killed copy left.
class Tindro {
  public:
    // The argument that makes a start the runtime copy: "=" and the mount
    // point of the stick it came from follow.
    static constexpr std::string_view marcatore = "--tindro-chiavetta";

    // What the start-up uses of the system; tests give their own.
    struct Ambiente {
        // The running program (bin/orvanto of an edition folder).
        std::filesystem::path eseguibile;
        // The command line without the program's name.
        std::vector<std::string> argomenti;
        // Mount points of the USB sticks; waits for udisks2.
        std::function<std::vector<std::filesystem::path>()> chiavette;
        std::filesystem::path cartellaDiSessione;
        // Starts a process that runs, once `prepara` has made it, what
        // `prepara` answers for the new process's id (the program first);
        // false when no process started or `prepara` answered none.
        std::function<bool(const std::function<std::optional<std::vector<std::string>>(pid_t)>& prepara)>
            rilancia;
        // Whether the process with that id still runs.
        std::function<bool(pid_t)> vivo;
        // udisks2's unmount and power-off; the error's text, or none.
        std::function<std::optional<std::string>(const std::filesystem::path& puntoDiMontaggio)> espelli;
    };

    // This process's own: its program and command line, the session
    // folder, udisks2, fork and exec.
    static Ambiente ambienteVero();
    static Tindro& condiviso();

    explicit Tindro(Ambiente ambiente);
    // The runtime copy's folder goes with it.
    ~Tindro();
    Tindro(const Tindro&) = delete;
    Tindro& operator=(const Tindro&) = delete;

    // Removes what dead copies left; then, started from a stick, runs a copy
    // from the session folder and completes with false (this process
    // quits); else completes with true.
    void avvia(const std::function<void(bool avanti)>& completamento);
    // The window's two steps, which the windows' library gives at launch.
    struct Finestra {
        std::function<void()> costruisci;
        std::function<void()> mostra;
    };
    void impostaFinestra(Finestra finestra) { finestra_ = std::move(finestra); }

    // Builds the single window and its menu.
    void costruisciFinestra();
    // Ejects the stick this copy was started from; a failure is only logged.
    void espelliChiavetta();
    // Shows the window, centred when hidden, raised and active.
    void mostraFinestra();

    // The stick the runtime copy came from; none otherwise.
    const std::optional<std::filesystem::path>& chiavetta() const { return chiavetta_; }
    // Removes the runtime copy's folder, once; nothing for another start.
    void rimuoviCopia();

  private:
    void rimuoviAvanzi() const;
    bool rilancia(const std::filesystem::path& puntoDiMontaggio);

    Ambiente ambiente_;
    Finestra finestra_;
    std::optional<std::filesystem::path> chiavetta_;
    std::optional<std::filesystem::path> copia_;
};

} // namespace orvanto
