#pragma once

// The libpulse clients of the audio latency bench: a connection to one sound
// server, the burst generator, the onset detector and the bare chain. Times
// are CLOCK_MONOTONIC nanoseconds, derived from each stream's timing info at
// the moment it is read.

#include "support/ChildProcess.hpp"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <numbers>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <csignal>
#include <cerrno>
#include <functional>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <time.h>

namespace orvanto::latenzaAudio {

using namespace std::chrono_literals;

constexpr std::uint32_t frequenza = 48'000;
// A burst: 20 ms of 1 kHz every 500 ms, the first one 500 ms in.
constexpr std::int64_t fotogrammiRaffica = 960;
constexpr std::int64_t periodoRaffica = 24'000;
constexpr double ampiezzaRaffica = 0.5;
// An onset: a sample this loud after 100 ms below it.
constexpr float sogliaAttacco = 0.05f;
constexpr int quieteAttacco = 4'800;

inline std::int64_t adesso() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
}

inline std::uint32_t byteDi(std::chrono::microseconds durata, const pa_sample_spec& formato) {
    return static_cast<std::uint32_t>(pa_usec_to_bytes(static_cast<pa_usec_t>(durata.count()), &formato));
}

// One connection to a sound server on a loop thread of its own.
class ServerSuono {
public:
    class Chiuso {
    public:
        explicit Chiuso(const ServerSuono& s) : loop_(s.loop_) { pa_threaded_mainloop_lock(loop_); }
        ~Chiuso() { pa_threaded_mainloop_unlock(loop_); }
        Chiuso(const Chiuso&) = delete;
        Chiuso& operator=(const Chiuso&) = delete;

    private:
        pa_threaded_mainloop* loop_;
    };

    explicit ServerSuono(const std::string& indirizzo) {
        loop_ = pa_threaded_mainloop_new();
        contesto_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "orvanto-latenza");
        if (pa_context_connect(contesto_, indirizzo.c_str(), PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 ||
            pa_threaded_mainloop_start(loop_) < 0)
            return;
        const auto fine = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < fine) {
            pa_context_state_t stato;
            {
                Chiuso chiuso(*this);
                stato = pa_context_get_state(contesto_);
            }
            if (stato == PA_CONTEXT_READY) {
                pronto_ = true;
                return;
            }
            if (!PA_CONTEXT_IS_GOOD(stato)) return;
            std::this_thread::sleep_for(10ms);
        }
    }
    ~ServerSuono() {
        pa_threaded_mainloop_stop(loop_);
        pa_context_disconnect(contesto_);
        pa_context_unref(contesto_);
        pa_threaded_mainloop_free(loop_);
    }
    ServerSuono(const ServerSuono&) = delete;
    ServerSuono& operator=(const ServerSuono&) = delete;

    bool pronto() const { return pronto_; }
    pa_context* contesto() const { return contesto_; }
    pa_mainloop_api* api() const { return pa_threaded_mainloop_get_api(loop_); }

    // Waits until `flusso` is ready; false when it failed or took over 10 s.
    bool aspettaPronto(pa_stream* flusso) const {
        const auto fine = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < fine) {
            pa_stream_state_t stato;
            {
                Chiuso chiuso(*this);
                stato = pa_stream_get_state(flusso);
            }
            if (stato == PA_STREAM_READY) return true;
            if (!PA_STREAM_IS_GOOD(stato)) return false;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    // Runs `chiedi` under the lock and waits, at most 5 s, for the operation
    // it returns to end; true when it ended done.
    bool attendi(const std::function<pa_operation*()>& chiedi) const {
        pa_operation* op = nullptr;
        {
            Chiuso chiuso(*this);
            op = chiedi();
        }
        if (!op) return false;
        pa_operation_state_t stato = PA_OPERATION_RUNNING;
        const auto fine = std::chrono::steady_clock::now() + 5s;
        while (std::chrono::steady_clock::now() < fine) {
            {
                Chiuso chiuso(*this);
                stato = pa_operation_get_state(op);
            }
            if (stato != PA_OPERATION_RUNNING) break;
            std::this_thread::sleep_for(2ms);
        }
        Chiuso chiuso(*this);
        if (stato == PA_OPERATION_RUNNING) pa_operation_cancel(op);
        pa_operation_unref(op);
        return stato == PA_OPERATION_DONE;
    }

    // Disconnects and drops a stream of this connection.
    void chiudi(pa_stream*& flusso) const {
        if (!flusso) return;
        Chiuso chiuso(*this);
        pa_stream_set_write_callback(flusso, nullptr, nullptr);
        pa_stream_set_read_callback(flusso, nullptr, nullptr);
        pa_stream_disconnect(flusso);
        pa_stream_unref(flusso);
        flusso = nullptr;
    }

private:
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* contesto_ = nullptr;
    bool pronto_ = false;
};

constexpr pa_stream_flags_t conTempi = static_cast<pa_stream_flags_t>(
    PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_ADJUST_LATENCY);

// 20 ms of 1 kHz every 500 ms, played on a server's default sink as any
// application plays; when each burst's first sample was played, from the
// stream's position at a moment just after it.
class Raffiche {
public:
    explicit Raffiche(const ServerSuono& server) : server_(server) {
        formato_ = {PA_SAMPLE_FLOAT32LE, frequenza, 2};
        ServerSuono::Chiuso chiuso(server_);
        flusso_ = pa_stream_new(server_.contesto(), "raffiche", &formato_, nullptr);
        pa_stream_set_write_callback(flusso_, &Raffiche::scrivi, this);
        pa_buffer_attr attributi{static_cast<std::uint32_t>(-1), byteDi(40ms, formato_), static_cast<std::uint32_t>(-1),
                                 static_cast<std::uint32_t>(-1), static_cast<std::uint32_t>(-1)};
        pa_stream_connect_playback(flusso_, nullptr, &attributi, conTempi, nullptr, nullptr);
    }
    ~Raffiche() {
        fermo_ = true;
        if (osservatore_.joinable()) osservatore_.join();
        server_.chiudi(flusso_);
    }
    Raffiche(const Raffiche&) = delete;
    Raffiche& operator=(const Raffiche&) = delete;

    bool avvia() {
        if (!server_.aspettaPronto(flusso_)) return false;
        osservatore_ = std::thread([this] { osserva(); });
        return true;
    }

    std::vector<std::int64_t> suonate() const {
        std::lock_guard lock(mutex_);
        return suonate_;
    }

private:
    static void scrivi(pa_stream* flusso, std::size_t byte, void* dati) {
        auto* self = static_cast<Raffiche*>(dati);
        while (byte > 0) {
            void* area = nullptr;
            std::size_t n = byte;
            if (pa_stream_begin_write(flusso, &area, &n) < 0 || !area) return;
            auto* campioni = static_cast<float*>(area);
            const std::size_t fotogrammi = n / (2 * sizeof(float));
            for (std::size_t i = 0; i < fotogrammi; ++i, ++self->scritti_) {
                const std::int64_t dentro = self->scritti_ % periodoRaffica;
                const bool suona = self->scritti_ >= periodoRaffica && dentro < fotogrammiRaffica;
                const float v = suona ? static_cast<float>(ampiezzaRaffica *
                                                           std::sin(2 * std::numbers::pi * 1'000.0 *
                                                                    static_cast<double>(dentro) / frequenza))
                                      : 0.0f;
                campioni[2 * i] = campioni[2 * i + 1] = v;
            }
            pa_stream_write(flusso, area, fotogrammi * 2 * sizeof(float), nullptr, 0, PA_SEEK_RELATIVE);
            byte -= std::min(byte, fotogrammi * 2 * sizeof(float));
        }
    }

    // The stream's played position every millisecond; a burst is timed at
    // the first look after its start has been played.
    void osserva() {
        std::int64_t prossima = 1;
        while (!fermo_) {
            std::this_thread::sleep_for(1ms);
            pa_usec_t posizione = 0;
            std::int64_t quando = 0;
            {
                ServerSuono::Chiuso chiuso(server_);
                if (pa_stream_get_time(flusso_, &posizione) < 0) continue;
                quando = adesso();
            }
            const auto suonatoNs = static_cast<std::int64_t>(posizione) * 1'000;
            for (;;) {
                const std::int64_t inizioNs = prossima * periodoRaffica * 1'000'000'000 / frequenza;
                if (inizioNs > suonatoNs) break;
                std::lock_guard lock(mutex_);
                suonate_.push_back(quando - (suonatoNs - inizioNs));
                ++prossima;
            }
        }
    }

    const ServerSuono& server_;
    pa_sample_spec formato_{};
    pa_stream* flusso_ = nullptr;
    std::int64_t scritti_ = 0; // loop thread only
    std::atomic<bool> fermo_{false};
    std::thread osservatore_;
    mutable std::mutex mutex_;
    std::vector<std::int64_t> suonate_;
};

// When each burst's first loud sample reached a source (a sink's monitor):
// after each chunk read, the stream's latency dates the sample that follows
// it, and so every sample of the chunk. A burst whose 20 ms from its onset
// on are not loud almost throughout arrived broken (a gap in the sound).
class Attacchi {
public:
    Attacchi(const ServerSuono& server, const std::string& sorgente) : server_(server) {
        formato_ = {PA_SAMPLE_FLOAT32LE, frequenza, 1};
        ServerSuono::Chiuso chiuso(server_);
        flusso_ = pa_stream_new(server_.contesto(), "attacchi", &formato_, nullptr);
        pa_stream_set_read_callback(flusso_, &Attacchi::leggi, this);
        pa_buffer_attr attributi{static_cast<std::uint32_t>(-1), static_cast<std::uint32_t>(-1),
                                 static_cast<std::uint32_t>(-1), static_cast<std::uint32_t>(-1), byteDi(5ms, formato_)};
        pa_stream_connect_record(flusso_, sorgente.c_str(), &attributi, conTempi);
    }
    ~Attacchi() { server_.chiudi(flusso_); }
    Attacchi(const Attacchi&) = delete;
    Attacchi& operator=(const Attacchi&) = delete;

    bool pronto() const { return server_.aspettaPronto(flusso_); }

    std::vector<std::int64_t> attacchi() const {
        std::lock_guard lock(mutex_);
        return attacchi_;
    }
    // The onsets of the bursts that arrived broken.
    std::vector<std::int64_t> rotti() const {
        std::lock_guard lock(mutex_);
        return rotti_;
    }

private:
    // A whole burst is loud over 94 % of its samples at this threshold.
    static constexpr int fortiMinimi = static_cast<int>(fotogrammiRaffica) * 8 / 10;

    static void leggi(pa_stream* flusso, std::size_t, void* dati) {
        auto* self = static_cast<Attacchi*>(dati);
        const void* area = nullptr;
        std::size_t byte = 0;
        while (pa_stream_peek(flusso, &area, &byte) == 0 && byte > 0) {
            const std::size_t n = byte / sizeof(float);
            std::optional<std::size_t> attacco;
            bool finito = false;
            if (area) {
                const auto* campioni = static_cast<const float*>(area);
                for (std::size_t i = 0; i < n; ++i) {
                    const bool forte = std::abs(campioni[i]) >= sogliaAttacco;
                    if (self->restanti_ > 0) {
                        self->forti_ += forte ? 1 : 0;
                        finito = --self->restanti_ == 0 || finito;
                    }
                    if (!forte) {
                        ++self->quieti_;
                        continue;
                    }
                    if (self->quieti_ >= quieteAttacco && !attacco) {
                        attacco = i;
                        self->forti_ = 1;
                        self->restanti_ = static_cast<int>(fotogrammiRaffica) - 1;
                    }
                    self->quieti_ = 0;
                }
            } else {
                self->quieti_ = 0; // a hole: what it hid is unknown
                if (self->restanti_ > 0) {
                    self->restanti_ -= std::min(self->restanti_, static_cast<int>(n));
                    finito = self->restanti_ == 0;
                }
            }
            pa_stream_drop(flusso);
            if (finito && self->forti_ < fortiMinimi && self->inCorso_) {
                std::lock_guard lock(self->mutex_);
                self->rotti_.push_back(*self->inCorso_);
            }
            pa_usec_t ritardo = 0;
            int negativo = 0;
            if (attacco && pa_stream_get_latency(flusso, &ritardo, &negativo) == 0) {
                const std::int64_t dopo = static_cast<std::int64_t>(n - *attacco) * 1'000'000'000 / frequenza;
                const std::int64_t eta = (negativo ? -1 : 1) * static_cast<std::int64_t>(ritardo) * 1'000 + dopo;
                self->inCorso_ = adesso() - eta;
                std::lock_guard lock(self->mutex_);
                self->attacchi_.push_back(*self->inCorso_);
            } else if (attacco) {
                self->inCorso_.reset();
            }
        }
    }

    const ServerSuono& server_;
    pa_sample_spec formato_{};
    pa_stream* flusso_ = nullptr;
    int quieti_ = 0; // loop thread only, as the three below
    int restanti_ = 0;
    int forti_ = 0;
    std::optional<std::int64_t> inCorso_;
    mutable std::mutex mutex_;
    std::vector<std::int64_t> attacchi_;
    std::vector<std::int64_t> rotti_;
};

// What a server says of one of its streams now, in milliseconds: the
// stream's own queue and its device's latency (a record stream's source, a
// playback stream's sink).
struct Ritardo {
    double codaMs = 0;
    double dispositivoMs = 0;
    double totaleMs() const { return codaMs + dispositivoMs; }
};

// The record and playback streams of a server, read once, by stream name.
// A record stream's delay is its source's configured latency: a sink's
// monitor hands its sound on in blocks of that length (the queue and the
// latency the server reports of a monitor are nil).
class Flussi {
public:
    explicit Flussi(const ServerSuono& server) {
        // A read that does not end leaves its list short: the stage reads as unseen.
        server.attendi([&] {
            return pa_context_get_source_output_info_list(server.contesto(), &Flussi::registrazione, this);
        });
        server.attendi([&] {
            return pa_context_get_sink_input_info_list(server.contesto(), &Flussi::riproduzione, this);
        });
        server.attendi([&] { return pa_context_get_source_info_list(server.contesto(), &Flussi::sorgente, this); });
    }

    std::optional<Ritardo> registrazione(const std::string& nome) const {
        for (const Voce& v : registrazioni_) {
            if (v.nome != nome) continue;
            for (const auto& [indice, ms] : sorgenti_)
                if (indice == v.dispositivo) return Ritardo{v.ritardo.codaMs, ms};
        }
        return std::nullopt;
    }
    std::optional<Ritardo> riproduzione(const std::string& nome) const { return trova(riproduzioni_, nome); }
    // The playback stream `nome` and the record stream of the same module
    // (a loopback's two ends), summed.
    std::optional<Ritardo> giro(const std::string& nome) const {
        for (const Voce& r : riproduzioni_) {
            if (r.nome != nome || r.modulo == PA_INVALID_INDEX) continue;
            for (const Voce& a : registrazioni_)
                if (a.modulo == r.modulo)
                    return Ritardo{r.ritardo.codaMs + a.ritardo.codaMs, r.ritardo.dispositivoMs + a.ritardo.dispositivoMs};
        }
        return std::nullopt;
    }

private:
    struct Voce {
        std::string nome;
        std::uint32_t modulo;
        Ritardo ritardo;
        std::uint32_t dispositivo;
    };

    static std::optional<Ritardo> trova(const std::vector<Voce>& voci, const std::string& nome) {
        for (const Voce& v : voci)
            if (v.nome == nome) return v.ritardo;
        return std::nullopt;
    }
    static double ms(pa_usec_t us) { return static_cast<double>(us) / 1'000.0; }

    static void registrazione(pa_context*, const pa_source_output_info* i, int fine, void* dati) {
        if (fine == 0 && i)
            static_cast<Flussi*>(dati)->registrazioni_.push_back(
                {i->name ? i->name : "", i->owner_module, {ms(i->buffer_usec), ms(i->source_usec)}, i->source});
    }
    static void sorgente(pa_context*, const pa_source_info* i, int fine, void* dati) {
        if (fine == 0 && i) static_cast<Flussi*>(dati)->sorgenti_.emplace_back(i->index, ms(i->configured_latency));
    }
    static void riproduzione(pa_context*, const pa_sink_input_info* i, int fine, void* dati) {
        if (fine == 0 && i)
            static_cast<Flussi*>(dati)->riproduzioni_.push_back(
                {i->name ? i->name : "", i->owner_module, {ms(i->buffer_usec), ms(i->sink_usec)}, i->sink});
    }

    std::vector<Voce> registrazioni_; // the server's loop until the reads end
    std::vector<Voce> riproduzioni_;
    std::vector<std::pair<std::uint32_t, double>> sorgenti_;
};

// The bare chain a user builds between two machines: parecord of the sending
// sink's monitor asking 5 ms of latency, its bytes sent in 10 ms datagrams
// over the cable (`invio`, connected to `arrivo`), each written as it
// arrives into pacat on the receiving machine asking 10 ms; raw 16-bit
// stereo at 48 kHz. The two tools run as their user runs them, each with
// its side's server in its environment; the relay between them is two
// blocking threads, as a shell pipe through a datagram tool would be.
class CatenaNuda {
public:
    static constexpr std::size_t byteDatagramma = 480 * 4;
    static constexpr const char* ascolto = "nuda-ascolto";
    static constexpr const char* suono = "nuda-suono";

    CatenaNuda(const ServerSuono& mittente, std::vector<std::string> ambienteMittente, const ServerSuono& ricevente,
               std::vector<std::string> ambienteRicevente, const std::string& monitor, int invio, int arrivo)
        : mittente_(mittente), ricevente_(ricevente), invio_(invio), arrivo_(arrivo) {
        const std::vector<std::string> formato{"--raw", "--format=s16le", "--rate=48000", "--channels=2"};
        std::vector<std::string> pacat{"pacat", "--playback", "--latency-msec=10", std::string("--stream-name=") + suono};
        pacat.insert(pacat.end(), formato.begin(), formato.end());
        pacat_ = avvia(pacat, std::move(ambienteRicevente), STDIN_FILENO, ingressoPacat_);
        // As its user does: the listening end plays before the sending end
        // records, or what was recorded meanwhile stays queued for good.
        if (!aspetta([&] { return Flussi(ricevente_).riproduzione(suono).has_value(); })) return;
        std::vector<std::string> parecord{"parecord", "--latency-msec=5", "--device=" + monitor,
                                          std::string("--stream-name=") + ascolto};
        parecord.insert(parecord.end(), formato.begin(), formato.end());
        parecord_ = avvia(parecord, std::move(ambienteMittente), STDOUT_FILENO, uscitaParecord_);
        if (pacat_ > 0 && parecord_ > 0) {
            manda_ = std::thread([this] { manda(); });
            passa_ = std::thread([this] { passa(); });
        }
    }
    ~CatenaNuda() {
        fermo_ = true;
        for (const pid_t pid : {parecord_, pacat_}) {
            if (pid <= 0) continue;
            ::kill(pid, SIGTERM);
            waitForChild(pid);
        }
        if (manda_.joinable()) manda_.join();
        if (passa_.joinable()) passa_.join();
        for (const int fd : {uscitaParecord_, ingressoPacat_})
            if (fd >= 0) ::close(fd);
    }
    CatenaNuda(const CatenaNuda&) = delete;
    CatenaNuda& operator=(const CatenaNuda&) = delete;

    // What waits in the pipe into pacat, in ms: sound its server does not
    // count in the playback stream's queue.
    double inTuboMs() const {
        int byte = 0;
        if (ingressoPacat_ < 0 || ::ioctl(ingressoPacat_, FIONREAD, &byte) != 0) return 0;
        return static_cast<double>(byte) / (frequenza * 4) * 1'000;
    }

    // pacat's whole queue now (its stream, its sink and the pipe into it), in ms.
    std::optional<double> codaMs() const {
        const auto suonato = Flussi(ricevente_).riproduzione(suono);
        if (!suonato) return std::nullopt;
        return suonato->totaleMs() + inTuboMs();
    }

    // Both tools' streams are on their servers, within 10 s.
    bool pronta() const {
        return parecord_ > 0 &&
               aspetta([&] { return Flussi(mittente_).registrazione(ascolto) && Flussi(ricevente_).riproduzione(suono); });
    }

private:
    static bool aspetta(const std::function<bool()>& fatto) {
        const auto fine = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < fine) {
            if (fatto()) return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }

    // `argv` with one end of a new pipe as its descriptor `dove`; the other end in `nostro`.
    static pid_t avvia(const std::vector<std::string>& argv, std::vector<std::string> ambiente, int dove, int& nostro) {
        int tubo[2];
        if (::pipe2(tubo, O_CLOEXEC) != 0) return -1;
        const bool scrive = dove == STDOUT_FILENO;
        for (auto& v : currentEnvironment()) {
            const auto nome = v.substr(0, v.find('=') + 1);
            if (std::none_of(ambiente.begin(), ambiente.end(), [&](const std::string& e) { return e.starts_with(nome); }))
                ambiente.push_back(std::move(v));
        }
        const pid_t pid = spawnProcess(argv, ambiente, {{dove, scrive ? tubo[1] : tubo[0]}});
        ::close(scrive ? tubo[1] : tubo[0]);
        nostro = scrive ? tubo[0] : tubo[1];
        return pid;
    }

    // parecord's bytes, 10 ms to a datagram, until it ends.
    void manda() {
        std::array<std::uint8_t, byteDatagramma> datagramma{};
        std::size_t pieni = 0;
        for (;;) {
            const ssize_t n = ::read(uscitaParecord_, datagramma.data() + pieni, datagramma.size() - pieni);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;
            pieni += static_cast<std::size_t>(n);
            if (pieni == datagramma.size()) {
                ::send(invio_, datagramma.data(), pieni, MSG_NOSIGNAL);
                pieni = 0;
            }
        }
    }

    // Each datagram into pacat as it arrives, until the chain stops.
    void passa() {
        std::array<std::uint8_t, byteDatagramma> pezzo{};
        while (!fermo_) {
            pollfd pronto{arrivo_, POLLIN, 0};
            if (::poll(&pronto, 1, 100) <= 0) continue;
            const ssize_t n = ::recv(arrivo_, pezzo.data(), pezzo.size(), MSG_DONTWAIT);
            if (n <= 0) continue;
            for (std::size_t scritti = 0; scritti < static_cast<std::size_t>(n);) {
                const ssize_t w = ::write(ingressoPacat_, pezzo.data() + scritti, static_cast<std::size_t>(n) - scritti);
                if (w < 0 && errno == EINTR) continue;
                if (w <= 0) return;
                scritti += static_cast<std::size_t>(w);
            }
        }
    }

    const ServerSuono& mittente_;
    const ServerSuono& ricevente_;
    int invio_;
    int arrivo_;
    int uscitaParecord_ = -1;
    int ingressoPacat_ = -1;
    pid_t parecord_ = -1;
    pid_t pacat_ = -1;
    std::atomic<bool> fermo_{false};
    std::thread manda_;
    std::thread passa_;
};

} // namespace orvanto::latenzaAudio
