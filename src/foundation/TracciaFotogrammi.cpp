#include "foundation/TracciaFotogrammi.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace orvanto {
namespace {

constexpr int segnaliFatali[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};

// Set before any handler can run, so a signal never meets the accessor's
// initialisation half done.
std::atomic<TracciaFotogrammi*> attiva{nullptr};

bool scriviTutto(int fd, const unsigned char* dati, std::size_t quanti) noexcept {
    while (quanti > 0) {
        const ssize_t scritti = ::write(fd, dati, quanti);
        if (scritti < 0 && errno == EINTR) continue;
        if (scritti <= 0) return false;
        dati += scritti;
        quanti -= static_cast<std::size_t>(scritti);
    }
    return true;
}

void metti(unsigned char* dove, std::uint64_t valore, int byte) noexcept {
    for (int i = 0; i < byte; ++i) dove[i] = static_cast<unsigned char>(valore >> (8 * i));
}

extern "C" void scriviESegui(int segnale) {
    const int salvato = errno;
    if (auto* traccia = attiva.load()) traccia->scrivi();
    // Then the default action, as if nobody had stopped by.
    std::signal(segnale, SIG_DFL);
    ::raise(segnale);
    errno = salvato;
}

// A process that handles these signals itself (the application does, and
// leaves through exit) is written out at exit instead.
void ascoltaSegnaliLiberi() {
    for (int segnale : segnaliFatali) {
        struct sigaction attuale {};
        if (::sigaction(segnale, nullptr, &attuale) != 0 || attuale.sa_handler != SIG_DFL) continue;
        struct sigaction azione {};
        azione.sa_handler = scriviESegui;
        sigemptyset(&azione.sa_mask);
        ::sigaction(segnale, &azione, nullptr);
    }
}

TracciaFotogrammi* creaDaAmbiente() {
    const char* percorso = std::getenv("ORVANTO_TRACE");
    if (percorso == nullptr || *percorso == '\0') return nullptr;
    // Lives to the end of the process: stages may stamp while statics go.
    auto* traccia = new TracciaFotogrammi(percorso);
    attiva.store(traccia);
    std::atexit([] { attiva.load()->scrivi(); });
    ascoltaSegnaliLiberi();
    return traccia;
}

} // namespace

TracciaFotogrammi::TracciaFotogrammi(std::string percorso, std::size_t capacita)
    : percorso_(std::move(percorso)),
      maschera_(std::bit_ceil(capacita < 2 ? std::size_t{2} : capacita) - 1),
      posti_(std::make_unique<Posto[]>(maschera_ + 1)) {}

void TracciaFotogrammi::timbra(Tappa tappa, std::uint32_t fotogramma) noexcept {
    timespec adesso {};
    ::clock_gettime(CLOCK_MONOTONIC, &adesso);
    timbra(tappa, fotogramma,
           static_cast<std::uint64_t>(adesso.tv_sec) * 1'000'000'000u + static_cast<std::uint64_t>(adesso.tv_nsec));
}

void TracciaFotogrammi::timbra(Tappa tappa, std::uint32_t fotogramma, std::uint64_t nanosecondi) noexcept {
    const std::uint64_t indice = prossimo_.fetch_add(1, std::memory_order_relaxed);
    Posto& posto = posti_[indice & maschera_];
    posto.numero.store(0, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    posto.nanosecondi.store(nanosecondi, std::memory_order_relaxed);
    posto.tappaEFotogramma.store((std::uint64_t{static_cast<std::uint32_t>(tappa)} << 32) | fotogramma,
                                 std::memory_order_relaxed);
    posto.numero.store(indice + 1, std::memory_order_release);
}

bool TracciaFotogrammi::scrivi() const noexcept {
    const int fd = ::open(percorso_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    unsigned char blocco[4096];
    std::memcpy(blocco, "ORVTRACE", 8);
    metti(blocco + 8, versioneFile, 4);
    metti(blocco + 12, static_cast<std::uint64_t>(::getpid()), 4);
    std::size_t pieno = 16;
    bool riuscito = true;

    const std::uint64_t fine = prossimo_.load(std::memory_order_acquire);
    const std::uint64_t inizio = fine > capacita() ? fine - capacita() : 0;
    for (std::uint64_t indice = inizio; indice < fine && riuscito; ++indice) {
        const Posto& posto = posti_[indice & maschera_];
        const std::uint64_t prima = posto.numero.load(std::memory_order_acquire);
        const std::uint64_t nanosecondi = posto.nanosecondi.load(std::memory_order_relaxed);
        const std::uint64_t tappaEFotogramma = posto.tappaEFotogramma.load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        // Still being written, or already overwritten by a later lap: left out.
        if (prima != indice + 1 || posto.numero.load(std::memory_order_relaxed) != prima) continue;
        metti(blocco + pieno, nanosecondi, 8);
        metti(blocco + pieno + 8, tappaEFotogramma & 0xFFFFFFFFu, 4);
        metti(blocco + pieno + 12, tappaEFotogramma >> 32, 4);
        pieno += 16;
        if (pieno == sizeof blocco) {
            riuscito = scriviTutto(fd, blocco, pieno);
            pieno = 0;
        }
    }
    riuscito = riuscito && scriviTutto(fd, blocco, pieno);
    return ::close(fd) == 0 && riuscito;
}

TracciaFotogrammi* TracciaFotogrammi::delProcesso() noexcept {
    static TracciaFotogrammi* const traccia = creaDaAmbiente();
    return traccia;
}

} // namespace orvanto
