#pragma once

// The libpulse clients of the audio latency bench: a connection to one sound
// server, the burst generator, the onset detector and the bare chain. Times
// are CLOCK_MONOTONIC nanoseconds, derived from each stream's timing info at
// the moment it is read.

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

#include <sys/socket.h>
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
// it, and so every sample of the chunk.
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

private:
    static void leggi(pa_stream* flusso, std::size_t, void* dati) {
        auto* self = static_cast<Attacchi*>(dati);
        const void* area = nullptr;
        std::size_t byte = 0;
        while (pa_stream_peek(flusso, &area, &byte) == 0 && byte > 0) {
            const std::size_t n = byte / sizeof(float);
            std::optional<std::size_t> attacco;
            if (area) {
                const auto* campioni = static_cast<const float*>(area);
                for (std::size_t i = 0; i < n; ++i) {
                    if (std::abs(campioni[i]) < sogliaAttacco) {
                        ++self->quieti_;
                        continue;
                    }
                    if (self->quieti_ >= quieteAttacco && !attacco) attacco = i;
                    self->quieti_ = 0;
                }
            } else {
                self->quieti_ = 0; // a hole: what it hid is unknown
            }
            pa_stream_drop(flusso);
            pa_usec_t ritardo = 0;
            int negativo = 0;
            if (attacco && pa_stream_get_latency(flusso, &ritardo, &negativo) == 0) {
                const std::int64_t dopo = static_cast<std::int64_t>(n - *attacco) * 1'000'000'000 / frequenza;
                const std::int64_t eta = (negativo ? -1 : 1) * static_cast<std::int64_t>(ritardo) * 1'000 + dopo;
                std::lock_guard lock(self->mutex_);
                self->attacchi_.push_back(adesso() - eta);
            }
        }
    }

    const ServerSuono& server_;
    pa_sample_spec formato_{};
    pa_stream* flusso_ = nullptr;
    int quieti_ = 0; // loop thread only
    mutable std::mutex mutex_;
    std::vector<std::int64_t> attacchi_;
};

// The stages of ours without our engines: a record stream of the sending
// server's sink monitor at 48 kHz, cut into 240-frame datagrams sent over
// `invio` (connected to the other end), read from `arrivo` on the receiving
// server's loop and written to a playback stream there prebuffered 60 ms.
class CatenaNuda {
public:
    static constexpr std::size_t fotogrammiDatagramma = 240;

    CatenaNuda(const ServerSuono& mittente, const ServerSuono& ricevente, const std::string& monitor, int invio,
               int arrivo)
        : mittente_(mittente), ricevente_(ricevente), invio_(invio), arrivo_(arrivo) {
        formato_ = {PA_SAMPLE_S16LE, frequenza, 2};
        {
            ServerSuono::Chiuso chiuso(ricevente_);
            suono_ = pa_stream_new(ricevente_.contesto(), "nuda-suono", &formato_, nullptr);
            // The server keeps the prebuffer within the target less one request.
            pa_buffer_attr attributi{static_cast<std::uint32_t>(-1), byteDi(65ms, formato_), byteDi(60ms, formato_),
                                     byteDi(5ms, formato_), static_cast<std::uint32_t>(-1)};
            pa_stream_connect_playback(suono_, nullptr, &attributi, PA_STREAM_NOFLAGS, nullptr, nullptr);
            evento_ = ricevente_.api()->io_new(ricevente_.api(), arrivo_, PA_IO_EVENT_INPUT, &CatenaNuda::arriva, this);
        }
        ServerSuono::Chiuso chiuso(mittente_);
        ascolto_ = pa_stream_new(mittente_.contesto(), "nuda-ascolto", &formato_, nullptr);
        pa_stream_set_read_callback(ascolto_, &CatenaNuda::ascolta, this);
        pa_buffer_attr attributi{static_cast<std::uint32_t>(-1), static_cast<std::uint32_t>(-1),
                                 static_cast<std::uint32_t>(-1), static_cast<std::uint32_t>(-1),
                                 static_cast<std::uint32_t>(fotogrammiDatagramma * 4)};
        pa_stream_connect_record(ascolto_, monitor.c_str(), &attributi, PA_STREAM_ADJUST_LATENCY);
    }
    ~CatenaNuda() {
        mittente_.chiudi(ascolto_);
        {
            ServerSuono::Chiuso chiuso(ricevente_);
            ricevente_.api()->io_free(evento_);
        }
        ricevente_.chiudi(suono_);
    }
    CatenaNuda(const CatenaNuda&) = delete;
    CatenaNuda& operator=(const CatenaNuda&) = delete;

    bool pronta() const { return ricevente_.aspettaPronto(suono_) && mittente_.aspettaPronto(ascolto_); }

private:
    static void ascolta(pa_stream* flusso, std::size_t, void* dati) {
        auto* self = static_cast<CatenaNuda*>(dati);
        const void* area = nullptr;
        std::size_t byte = 0;
        while (pa_stream_peek(flusso, &area, &byte) == 0 && byte > 0) {
            const auto* da = static_cast<const std::uint8_t*>(area);
            for (std::size_t resto = byte; resto > 0;) {
                const std::size_t n = std::min(resto, self->datagramma_.size() - self->pieni_);
                if (da) std::memcpy(self->datagramma_.data() + self->pieni_, da + (byte - resto), n);
                else std::memset(self->datagramma_.data() + self->pieni_, 0, n);
                self->pieni_ += n;
                resto -= n;
                if (self->pieni_ == self->datagramma_.size()) {
                    ::send(self->invio_, self->datagramma_.data(), self->pieni_, MSG_DONTWAIT | MSG_NOSIGNAL);
                    self->pieni_ = 0;
                }
            }
            pa_stream_drop(flusso);
        }
    }

    static void arriva(pa_mainloop_api*, pa_io_event*, int fd, pa_io_event_flags_t, void* dati) {
        auto* self = static_cast<CatenaNuda*>(dati);
        std::array<std::uint8_t, fotogrammiDatagramma * 4> pezzo{};
        for (;;) {
            const ssize_t n = ::recv(fd, pezzo.data(), pezzo.size(), MSG_DONTWAIT);
            if (n <= 0) return;
            if (pa_stream_get_state(self->suono_) == PA_STREAM_READY)
                pa_stream_write(self->suono_, pezzo.data(), static_cast<std::size_t>(n), nullptr, 0, PA_SEEK_RELATIVE);
        }
    }

    const ServerSuono& mittente_;
    const ServerSuono& ricevente_;
    int invio_;
    int arrivo_;
    pa_sample_spec formato_{};
    pa_stream* ascolto_ = nullptr;
    pa_stream* suono_ = nullptr;
    pa_io_event* evento_ = nullptr;
    std::array<std::uint8_t, fotogrammiDatagramma * 4> datagramma_{}; // the sender's loop only
    std::size_t pieni_ = 0;
};

} // namespace orvanto::latenzaAudio
