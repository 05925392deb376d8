#include "diagnostics/DiagnosticsLogger.hpp"

#include "diagnostics/IntestazioneLog.hpp"
#include "diagnostics/RiepilogoSessione.hpp"
#include "platform/clipboard/Clipboard.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/dispatch/ReadSource.hpp"
#include "platform/interfaces/InterfaceInfo.hpp"
#include "platform/log/Log.hpp"
#include "platform/machine/MachineInfo.hpp"
#include "platform/workspace/ApriConXdgOpen.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace orvanto {

namespace fs = std::filesystem;

namespace {

constexpr const char* tag = "DiagnosticsLogger";
// A child started during the capture may still hold a pipe's write end.
constexpr auto attesaFine = std::chrono::milliseconds(500);
constexpr std::size_t misuraBlocco = 64 * 1024;

std::string nomeErrore(int errore) {
    const char* nome = ::strerrorname_np(errore);
    return nome ? nome : std::to_string(errore);
}

// Loops on short writes and EINTR; false on any other error.
bool scriviTutto(int fd, const char* dati, std::size_t quanti) {
    while (quanti > 0) {
        const ssize_t n = ::write(fd, dati, quanti);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        dati += n;
        quanti -= static_cast<std::size_t>(n);
    }
    return true;
}

void chiudiSeAperto(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

void apriCartellaConXdgOpen(const fs::path& cartella) {
    if (const int errore = apriConXdgOpen(cartella)) Log::line(tag, "xdg-open fail: " + nomeErrore(errore));
}

} // namespace

DiagnosticsLogger::Ambiente DiagnosticsLogger::Ambiente::sistema() {
    Ambiente a;
    a.duplica = [](int fd) { return ::fcntl(fd, F_DUPFD_CLOEXEC, 0); };
    a.tubo = [](int fds[2]) { return ::pipe2(fds, O_CLOEXEC); };
    a.sostituisci = [](int da, int su) { return ::dup2(da, su); };
    a.adesso = [] { return std::chrono::system_clock::now(); };
    a.dataCreazione = ArchivioLog::dataCreazione;
    a.intestazione = [](ArchivioLog::Istante inizio) {
        return IntestazioneLog::testo(IntestazioneLog::leggi(MachineInfo::system(), InterfaceInfo::system()), inizio);
    };
    a.appunti = [] { return Clipboard::x11(); };
    return a;
}

DiagnosticsLogger::Canale::Canale(int fd) : descrittore(fd) {}
DiagnosticsLogger::Canale::~Canale() = default;

DiagnosticsLogger& DiagnosticsLogger::condiviso() {
    static DiagnosticsLogger logger;
    return logger;
}

DiagnosticsLogger::DiagnosticsLogger() : DiagnosticsLogger(Ambiente::sistema()) {}

DiagnosticsLogger::DiagnosticsLogger(Ambiente ambiente)
    : apriCartella(apriCartellaConXdgOpen), ambiente_(std::move(ambiente)),
      readQueue_(std::make_unique<DispatchQueue>("orvanto.diagnostics.read")), blocco_(misuraBlocco) {
    // Made first, so that it outlives a logger that stops at exit.
    RiepilogoSessione::condiviso();
}

DiagnosticsLogger::~DiagnosticsLogger() {
    if (isActive_) chiudi();
}

bool DiagnosticsLogger::isActive() const { return isActive_; }

bool DiagnosticsLogger::devia(Canale& c, const char*& passo) {
    passo = "dup";
    c.salvato = ambiente_.duplica(c.descrittore);
    if (c.salvato < 0) return false;
    passo = "pipe";
    int fds[2];
    if (ambiente_.tubo(fds) != 0) return false;
    c.scrittura = fds[1];
    c.finito = false;
    try {
        // The source owns the read end, also when it throws.
        c.lettura = fds[0];
        c.sorgente = std::make_unique<ReadSource>(*readQueue_, fds[0], [this, &c] { smistaBlocco(c); });
    } catch (const std::system_error& errore) {
        c.lettura = -1;
        errno = errore.code().value();
        passo = "read source";
        return false;
    }
    passo = "dup2";
    if (ambiente_.sostituisci(c.scrittura, c.descrittore) < 0) return false;
    c.sostituito = true;
    return true;
}

void DiagnosticsLogger::rientra(std::unique_lock<std::mutex>& lock) {
    for (Canale* c : {&stdout_, &stderr_}) {
        if (c->sostituito) ambiente_.sostituisci(c->salvato, c->descrittore);
        c->sostituito = false;
        chiudiSeAperto(c->scrittura);
        if (!c->sorgente) c->finito = true;
    }
    finiti_.wait_for(lock, attesaFine, [this] { return stdout_.finito && stderr_.finito; });
    // The handlers take the lock: cancelling waits for them.
    lock.unlock();
    for (Canale* c : {&stdout_, &stderr_}) {
        if (c->sorgente) c->sorgente->cancel();
        c->sorgente.reset();
        c->lettura = -1;
    }
    lock.lock();
    for (Canale* c : {&stdout_, &stderr_}) chiudiSeAperto(c->salvato);
}

std::optional<fs::path> DiagnosticsLogger::avvia() {
    std::unique_lock lock(stateLock_);
    if (isActive_) return currentLogURL_;
    const auto cartella = ArchivioLog::cartella();
    if (!cartella) {
        Log::line(tag, "Impossibile creare directory log");
        return std::nullopt;
    }
    ArchivioLog::pulisciVecchi(*cartella, ambiente_.adesso(), ambiente_.dataCreazione);
    const ArchivioLog::Istante inizio = ambiente_.adesso();
    fs::path tentato;
    auto file = ArchivioLog::crea(*cartella, inizio, tentato);
    if (!file) {
        Log::line(tag, "createFile fail: " + tentato.string());
        return std::nullopt;
    }
    logFile_ = file->descrittore;
    RiepilogoSessione::condiviso().azzera();
    scrivi(ambiente_.intestazione(inizio));

    // What the streams still buffer belongs to the console, not the file.
    std::fflush(stdout);
    std::fflush(stderr);
    const char* passo = "";
    if (!devia(stdout_, passo) || !devia(stderr_, passo)) {
        // Never leave 1 or 2 on a pipe nobody reads: the next write would
        // raise SIGPIPE. The file stays, with its header.
        const int errore = errno;
        rientra(lock);
        chiudiSeAperto(logFile_);
        lock.unlock();
        Log::line(tag, std::string(passo) + " fail: " + nomeErrore(errore));
        return std::nullopt;
    }
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::setvbuf(stderr, nullptr, _IONBF, 0);
    currentLogURL_ = file->percorso;
    sessionStartedAt_ = inizio;
    avviataIl_ = std::chrono::steady_clock::now();
    isActive_ = true;
    lock.unlock();
    // Through the pipe already: it reaches console and file.
    Log::line(tag, "Cattura attiva → " + file->percorso.filename().string());
    return currentLogURL_;
}

std::optional<fs::path> DiagnosticsLogger::chiudi() {
    std::unique_lock lock(stateLock_);
    if (!isActive_) return currentLogURL_;
    rientra(lock);
    scrivi(RiepilogoSessione::condiviso().rapporto());
    const auto secondi =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - avviataIl_);
    scrivi("\n=== Sessione terminata ===\nDurata: " + std::to_string(secondi.count()) + "s\n");
    ::fsync(logFile_);
    chiudiSeAperto(logFile_);
    isActive_ = false;
    return currentLogURL_;
}

std::optional<fs::path> DiagnosticsLogger::ferma() {
    const bool eraAttiva = isActive_;
    auto file = chiudi();
    if (eraAttiva) Log::line(tag, "Cattura disattivata → " + (file ? file->string() : std::string("?")));
    return file;
}

void DiagnosticsLogger::chiudiScheda(const std::string& titolo) {
    std::lock_guard guard(stateLock_);
    if (!isActive_) return;
    auto& riepilogo = RiepilogoSessione::condiviso();
    scrivi(riepilogo.rapporto());
    scrivi("\n=== " + titolo + ": il log resta acceso ===\n");
    riepilogo.azzera();
    riepilogo.impostaRuolo("—");
}

void DiagnosticsLogger::smistaBlocco(Canale& c) {
    ssize_t letti;
    do letti = ::read(c.lettura, blocco_.data(), blocco_.size());
    while (letti < 0 && errno == EINTR);
    if (letti < 0) return;
    if (letti == 0) {
        std::lock_guard guard(stateLock_);
        c.finito = true;
        finiti_.notify_all();
        // The end stays readable: stop watching rather than spin.
        c.sorgente->cancel();
        return;
    }
    // The console first, outside the lock; a failure loses the chunk for
    // the console only.
    const auto quanti = static_cast<std::size_t>(letti);
    scriviTutto(c.salvato, blocco_.data(), quanti);
    std::lock_guard guard(stateLock_);
    scrivi({blocco_.data(), quanti});
}

void DiagnosticsLogger::scrivi(std::string_view testo) {
    // A failed append loses the text for the file only.
    if (logFile_ >= 0) scriviTutto(logFile_, testo.data(), testo.size());
}

std::vector<fs::path> DiagnosticsLogger::elencoLog() {
    const auto cartella = ArchivioLog::cartella();
    if (!cartella) return {};
    return ArchivioLog::elenco(*cartella, ArchivioLog::dataCreazione);
}

bool DiagnosticsLogger::copiaPercorso() {
    std::optional<fs::path> file = currentLogURL_;
    if (!file) {
        const auto logs = elencoLog();
        if (logs.empty()) return false;
        file = logs.front();
    }
    // Kept: an X clipboard's text lives as long as its owner.
    if (!appunti_) appunti_ = ambiente_.appunti();
    if (!appunti_) return false;
    appunti_->write(file->string());
    return true;
}

std::int64_t DiagnosticsLogger::dimensioneLogCorrente() const {
    if (!currentLogURL_) return 0;
    std::error_code errore;
    const auto misura = fs::file_size(*currentLogURL_, errore);
    return errore ? 0 : static_cast<std::int64_t>(misura);
}

void DiagnosticsLogger::apriCartellaLog() {
    if (const auto cartella = ArchivioLog::cartella(); cartella && apriCartella) apriCartella(*cartella);
}

} // namespace orvanto
