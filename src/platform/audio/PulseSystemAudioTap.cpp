#include "platform/audio/CodaEventiAudio.hpp"
#include "platform/audio/SystemAudioTap.hpp"

#include "platform/log/Log.hpp"
#include "platform/session/BusConnection.hpp"
#include "platform/session/RealtimeKit.hpp"

#include <pulse/ext-stream-restore.h>
#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <cmath>

#include <unistd.h>

namespace orvanto {

static_assert(SystemAudioTap::connessioneChiusa == PA_ERR_CONNECTIONTERMINATED);
static_assert(SystemAudioTap::nonEsiste == PA_ERR_NOENTITY);
static_assert(SystemAudioTap::senzaRisposta == PA_ERR_TIMEOUT);

namespace {

// Recorded blocks are at most this many frames, so that the capture's
// resampler takes each in one call.
constexpr std::size_t bloccoMassimo = 4'096;
constexpr std::size_t bytePerFrame = 2 * sizeof(float);

// A request waited for under the loop's lock: the callbacks fill it and
// signal the waiting thread. When the caller stops waiting, the operation
// keeps it until the server answers or the connection goes.
struct Richiesta {
    explicit Richiesta(pa_threaded_mainloop* l) : loop(l) {}
    virtual ~Richiesta() = default;
    pa_threaded_mainloop* loop;
    int errore = 0;
    bool abbandonata = false; // the loop's lock
};

void segnala(Richiesta* r) {
    pa_threaded_mainloop_signal(r->loop, 0);
}

// Whether the server answers; under the loop's lock. After a request ran
// out of time none is made until the server answers a probe.
class Risposte {
public:
    bool mancano() const { return mancano_; }

    // A request got no answer in time.
    int scaduta(pa_context* c) {
        if (!mancano_) {
            mancano_ = true;
            sonda(c);
        }
        return PA_ERR_TIMEOUT;
    }

    // A new connection answers for itself.
    void nuovoContesto() { mancano_ = false; }

private:
    void sonda(pa_context* c) {
        pa_operation* op = pa_context_get_server_info(
            c,
            [](pa_context* c, const pa_server_info* i, void* dati) {
                auto* self = static_cast<Risposte*>(dati);
                if (!i) {
                    self->sonda(c); // libpulse's own time-out ran out first
                    return;
                }
                self->mancano_ = false;
            },
            this);
        if (op) {
            pa_operation_unref(op);
        }
    }

    bool mancano_ = false;
};

std::map<std::string, std::string> proprietaDi(const pa_proplist* lista) {
    std::map<std::string, std::string> proprieta;
    void* stato = nullptr;
    while (const char* chiave = pa_proplist_iterate(lista, &stato)) {
        if (const char* valore = pa_proplist_gets(lista, chiave)) {
            proprieta.emplace(chiave, valore);
        }
    }
    return proprieta;
}

constexpr pa_usec_t microsecondiDiAttesa =
    std::chrono::duration_cast<std::chrono::microseconds>(SystemAudioTap::attesaMassima).count();

// Under the loop's lock, not on its thread: waits until `fatto()`, at most
// `SystemAudioTap::attesaMassima` on the monotonic clock; whether it is done.
template <class Fatto>
bool aspetta(pa_threaded_mainloop* loop, pa_context* c, Fatto fatto) {
    struct Sveglia {
        pa_threaded_mainloop* loop;
        bool suonata = false;
    } sveglia{loop};
    pa_time_event* e = pa_context_rttime_new(
        c, pa_rtclock_now() + microsecondiDiAttesa,
        [](pa_mainloop_api*, pa_time_event*, const timeval*, void* dati) {
            auto* s = static_cast<Sveglia*>(dati);
            s->suonata = true;
            pa_threaded_mainloop_signal(s->loop, 0);
        },
        &sveglia);
    while (e && !sveglia.suonata && !fatto()) {
        pa_threaded_mainloop_wait(loop);
    }
    if (e) {
        pa_threaded_mainloop_get_api(loop)->time_free(e);
    }
    return fatto();
}

// Under the lock: waits for `op` to end; its callback's error, or the
// context's when the request could not be made or was cut short. Out of
// time, `r` goes to the operation, which frees it when it ends.
template <class R>
int attendi(pa_context* c, Risposte& risposte, pa_operation* op, std::unique_ptr<R>& r) {
    if (!op) {
        return std::max(pa_context_errno(c), 1);
    }
    if (!aspetta(r->loop, c, [op] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING; })) {
        r->abbandonata = true;
        pa_operation_set_state_callback(
            op,
            [](pa_operation* o, void* dati) {
                if (pa_operation_get_state(o) != PA_OPERATION_RUNNING) {
                    delete static_cast<Richiesta*>(dati);
                }
            },
            r.release());
        pa_operation_unref(op);
        return risposte.scaduta(c);
    }
    const bool fatta = pa_operation_get_state(op) == PA_OPERATION_DONE;
    pa_operation_unref(op);
    return fatta ? r->errore : PA_ERR_CONNECTIONTERMINATED;
}

// Under the lock: waits until the stream is ready or has failed.
int aspettaFlusso(pa_threaded_mainloop* loop, Risposte& risposte, pa_stream* s) {
    pa_context* c = pa_stream_get_context(s);
    const auto finito = [s] {
        const auto stato = pa_stream_get_state(s);
        return stato == PA_STREAM_READY || !PA_STREAM_IS_GOOD(stato);
    };
    if (!aspetta(loop, c, finito)) {
        return risposte.scaduta(c);
    }
    return pa_stream_get_state(s) == PA_STREAM_READY ? 0 : std::max(pa_context_errno(c), 1);
}

class PulseRegistrazione final : public FlussoRegistrazione {
public:
    PulseRegistrazione(pa_threaded_mainloop* loop, Risposte& risposte, pa_stream* flusso,
                       SystemAudioTap::Blocco blocco)
        : loop_(loop), risposte_(risposte), flusso_(flusso), blocco_(std::move(blocco)) {}

    ~PulseRegistrazione() override {
        pa_threaded_mainloop_lock(loop_);
        pa_stream_set_read_callback(flusso_, nullptr, nullptr);
        pa_stream_set_state_callback(flusso_, nullptr, nullptr);
        pa_stream_disconnect(flusso_);
        pa_stream_unref(flusso_);
        pa_threaded_mainloop_unlock(loop_);
    }

    // Connects the stream corked and waits until it records or fails.
    int connetti(const std::string& sorgente, int frequenza) {
        pa_stream_set_state_callback(flusso_, &PulseRegistrazione::stato, loop_);
        pa_stream_set_read_callback(flusso_, &PulseRegistrazione::leggi, this);
        pa_buffer_attr attr{};
        attr.maxlength = static_cast<std::uint32_t>(-1);
        // 5 ms fragments, as a user's low-latency recorder asks.
        attr.fragsize = static_cast<std::uint32_t>(static_cast<std::size_t>(frequenza) / 200 * bytePerFrame);
        const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_DONT_MOVE | PA_STREAM_ADJUST_LATENCY |
                                                          PA_STREAM_START_CORKED);
        if (pa_stream_connect_record(flusso_, sorgente.c_str(), &attr, flags) < 0) {
            return pa_context_errno(pa_stream_get_context(flusso_));
        }
        return aspettaFlusso(loop_, risposte_, flusso_);
    }

    int accendi() override { return cork(false); }
    int spegni() override { return cork(true); }

private:
    int cork(bool chiuso) {
        pa_threaded_mainloop_lock(loop_);
        int esito = PA_ERR_BADSTATE;
        if (risposte_.mancano()) {
            esito = PA_ERR_TIMEOUT;
        } else if (pa_stream_get_state(flusso_) == PA_STREAM_READY) {
            auto r = std::make_unique<Richiesta>(loop_);
            pa_operation* op = pa_stream_cork(
                flusso_, chiuso ? 1 : 0,
                [](pa_stream* s, int riuscito, void* dati) {
                    auto* r = static_cast<Richiesta*>(dati);
                    r->errore = riuscito ? 0 : std::max(pa_context_errno(pa_stream_get_context(s)), 1);
                    segnala(r);
                },
                r.get());
            esito = attendi(pa_stream_get_context(flusso_), risposte_, op, r);
        }
        pa_threaded_mainloop_unlock(loop_);
        return esito;
    }

    static void stato(pa_stream*, void* loop) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0); }

    // The IO thread: no allocation, no waiting lock.
    static void leggi(pa_stream* s, std::size_t, void* dati) {
        auto* self = static_cast<PulseRegistrazione*>(dati);
        while (pa_stream_readable_size(s) > 0) {
            const void* campioni = nullptr;
            std::size_t byte = 0;
            if (pa_stream_peek(s, &campioni, &byte) < 0 || byte == 0) {
                return;
            }
            if (campioni == nullptr) {
                // A hole: the stream's time moves on without samples.
                self->frameLetti_ += static_cast<double>(byte / bytePerFrame);
            } else {
                const auto* primo = static_cast<const float*>(campioni);
                std::size_t frames = byte / bytePerFrame;
                while (frames > 0) {
                    const std::size_t n = std::min(frames, bloccoMassimo);
                    BloccoIO blocco;
                    blocco.buffer = 1;
                    blocco.buffers[0] = {primo, 2, n * bytePerFrame};
                    blocco.tempo = self->frameLetti_;
                    self->blocco_(blocco);
                    self->frameLetti_ += static_cast<double>(n);
                    primo += 2 * n;
                    frames -= n;
                }
            }
            pa_stream_drop(s);
        }
    }

    pa_threaded_mainloop* loop_;
    Risposte& risposte_;
    pa_stream* flusso_;
    SystemAudioTap::Blocco blocco_;
    double frameLetti_ = 0;
};

// About 10 ms queued in the server, as a user's low-latency player asks:
// the jitter buffer before it absorbs the network. A machine loaded enough to
// hold the render thread longer than that breaks the sound up at every hold,
// so each underrun doubles the queue, up to 160 ms; each quiet spell without
// one halves it again, back to 10 ms. Playing starts, and starts again after
// an underrun, once 5 ms are queued rather than the whole queue.
constexpr std::uint32_t byteInCoda = AudioOutput::frequenza / 100 * bytePerFrame;
constexpr std::uint32_t byteMassimiInCoda = 16 * byteInCoda;
constexpr std::uint32_t bytePrebuffer = AudioOutput::frequenza / 200 * bytePerFrame;
constexpr pa_usec_t calma = 10 * PA_USEC_PER_SEC;

class PulseRiproduzione final : public FlussoRiproduzione {
public:
    PulseRiproduzione(pa_threaded_mainloop* loop, Risposte& risposte, CodaEventiAudio& eventi, pa_stream* flusso,
                      AudioOutput& uscita, std::function<void()> suCambio)
        : loop_(loop), risposte_(risposte), eventi_(eventi), flusso_(flusso), uscita_(uscita) {
        // Told through the queue of events: the loop thread only posts.
        if (suCambio) {
            suCambio_ = AscoltiAudio::registra([f = std::move(suCambio)](EventoAudio, std::uint32_t) { f(); });
        }
    }

    ~PulseRiproduzione() override {
        pa_threaded_mainloop_lock(loop_);
        if (calma_) {
            pa_threaded_mainloop_get_api(loop_)->time_free(calma_);
        }
        pa_stream_set_write_callback(flusso_, nullptr, nullptr);
        pa_stream_set_state_callback(flusso_, nullptr, nullptr);
        pa_stream_set_moved_callback(flusso_, nullptr, nullptr);
        pa_stream_set_underflow_callback(flusso_, nullptr, nullptr);
        pa_stream_disconnect(flusso_);
        pa_stream_unref(flusso_);
        pa_threaded_mainloop_unlock(loop_);
        AscoltiAudio::togli(suCambio_);
    }

    // Under the loop's lock: connects to the default sink, free to follow it,
    // and waits until the stream plays or fails.
    int connetti() {
        pa_stream_set_state_callback(flusso_, &PulseRiproduzione::stato, this);
        pa_stream_set_write_callback(flusso_, &PulseRiproduzione::scrivi, this);
        pa_stream_set_moved_callback(flusso_, &PulseRiproduzione::spostato, this);
        pa_stream_set_underflow_callback(flusso_, &PulseRiproduzione::sottoflusso, this);
        const pa_buffer_attr attr = attributi();
        if (pa_stream_connect_playback(flusso_, nullptr, &attr, PA_STREAM_ADJUST_LATENCY, nullptr, nullptr) < 0) {
            return pa_context_errno(pa_stream_get_context(flusso_));
        }
        const int esito = aspettaFlusso(loop_, risposte_, flusso_);
        pronto_ = esito == 0;
        return esito;
    }

    CodaRiproduzione coda() const override {
        pa_threaded_mainloop_lock(loop_);
        CodaRiproduzione c;
        if (const pa_buffer_attr* a = pa_stream_get_buffer_attr(flusso_)) {
            c = {a->tlength, a->prebuf};
        }
        pa_threaded_mainloop_unlock(loop_);
        return c;
    }

private:
    static void stato(pa_stream* s, void* dati) {
        auto* self = static_cast<PulseRiproduzione*>(dati);
        if (self->pronto_ && !PA_STREAM_IS_GOOD(pa_stream_get_state(s))) {
            self->cambiato(EventoAudio::perso);
        }
        pa_threaded_mainloop_signal(self->loop_, 0);
    }

    void cambiato(EventoAudio tipo) {
        if (suCambio_ != 0) {
            eventi_.metti({tipo, 0, suCambio_});
        }
    }

    pa_buffer_attr attributi() const {
        pa_buffer_attr attr{};
        attr.maxlength = static_cast<std::uint32_t>(-1);
        attr.tlength = inCoda_;
        attr.prebuf = bytePrebuffer;
        attr.minreq = static_cast<std::uint32_t>(-1);
        attr.fragsize = static_cast<std::uint32_t>(-1);
        return attr;
    }

    // The loop thread: asks the server for the queue now wanted.
    void chiediCoda(std::uint32_t byte) {
        inCoda_ = byte;
        const pa_buffer_attr attr = attributi();
        if (pa_operation* o = pa_stream_set_buffer_attr(flusso_, &attr, nullptr, nullptr)) {
            pa_operation_unref(o);
        }
    }

    // From now, the quiet spell after which the queue halves.
    void aspettaCalma() {
        pa_context* c = pa_stream_get_context(flusso_);
        if (calma_) {
            pa_context_rttime_restart(c, calma_, pa_rtclock_now() + calma);
        } else {
            calma_ = pa_context_rttime_new(c, pa_rtclock_now() + calma, &PulseRiproduzione::calmo, this);
        }
    }

    static void sottoflusso(pa_stream*, void* dati) {
        auto* self = static_cast<PulseRiproduzione*>(dati);
        if (self->inCoda_ < byteMassimiInCoda) {
            self->chiediCoda(std::min(2 * self->inCoda_, byteMassimiInCoda));
        }
        self->aspettaCalma();
    }

    static void calmo(pa_mainloop_api*, pa_time_event*, const timeval*, void* dati) {
        auto* self = static_cast<PulseRiproduzione*>(dati);
        if (self->inCoda_ <= byteInCoda) {
            return;
        }
        self->chiediCoda(std::max(self->inCoda_ / 2, byteInCoda));
        if (self->inCoda_ > byteInCoda) {
            self->aspettaCalma();
        }
    }

    static void spostato(pa_stream*, void* dati) {
        static_cast<PulseRiproduzione*>(dati)->cambiato(EventoAudio::uscitaPredefinita);
    }

    // The render thread: writes what the server asks for, in the server's own buffers.
    static void scrivi(pa_stream* s, std::size_t richiesti, void* dati) {
        auto* self = static_cast<PulseRiproduzione*>(dati);
        while (richiesti >= bytePerFrame) {
            void* buffer = nullptr;
            std::size_t byte = richiesti;
            if (pa_stream_begin_write(s, &buffer, &byte) < 0 || buffer == nullptr) {
                return;
            }
            byte = std::min(byte, richiesti) / bytePerFrame * bytePerFrame;
            if (byte == 0) {
                pa_stream_cancel_write(s);
                return;
            }
            self->uscita_.scrivi(static_cast<float*>(buffer), byte / bytePerFrame);
            if (pa_stream_write(s, buffer, byte, nullptr, 0, PA_SEEK_RELATIVE) < 0) {
                return;
            }
            richiesti -= byte;
        }
    }

    pa_threaded_mainloop* loop_;
    Risposte& risposte_;
    CodaEventiAudio& eventi_;
    pa_stream* flusso_;
    AudioOutput& uscita_;
    AscoltiAudio::Gettone suCambio_ = 0;
    bool pronto_ = false; // the loop thread, or under its lock
    std::uint32_t inCoda_ = byteInCoda; // the same
    pa_time_event* calma_ = nullptr; // the same
};

class PulseSystemAudioTap final : public SystemAudioTap {
public:
    explicit PulseSystemAudioTap(std::string server)
        : server_(std::move(server)), eventi_([this](const CodaEventiAudio::Evento& e) { consegna(e); }) {
        loop_ = pa_threaded_mainloop_new();
        pa_threaded_mainloop_set_name(loop_, "orvanto-pulse");
        pa_threaded_mainloop_lock(loop_);
        connetti();
        pa_threaded_mainloop_unlock(loop_);
        pa_threaded_mainloop_start(loop_);
    }

    ~PulseSystemAudioTap() override {
        pa_threaded_mainloop_lock(loop_);
        if (riconnessione_) {
            pa_threaded_mainloop_get_api(loop_)->time_free(riconnessione_);
            riconnessione_ = nullptr;
        }
        chiudiContesto();
        pa_threaded_mainloop_unlock(loop_);
        pa_threaded_mainloop_stop(loop_);
        pa_threaded_mainloop_free(loop_);
    }

    bool pronto() const override { return pronto_.load(); }

    std::optional<std::uint32_t> mioClient() override {
        Blocco b(*this);
        if (!b.connesso()) {
            return std::nullopt;
        }
        const std::uint32_t indice = pa_context_get_index(contesto_);
        if (indice == PA_INVALID_INDEX) {
            return std::nullopt;
        }
        return indice;
    }

    std::optional<UscitaAudio> uscitaPredefinita() override {
        Blocco b(*this);
        if (b.stato() != 0) {
            return std::nullopt;
        }
        struct Server : Richiesta {
            using Richiesta::Richiesta;
            std::string nome;
        };
        auto server = std::make_unique<Server>(loop_);
        if (attendi(pa_context_get_server_info(
                contesto_,
                [](pa_context*, const pa_server_info* i, void* dati) {
                    auto* r = static_cast<Server*>(dati);
                    if (i && i->default_sink_name) {
                        r->nome = i->default_sink_name;
                    }
                    segnala(r);
                },
                server.get()), server) != 0 ||
            server->nome.empty()) {
            return std::nullopt;
        }
        struct Sink : Richiesta {
            using Richiesta::Richiesta;
            std::optional<UscitaAudio> uscita;
        };
        auto sink = std::make_unique<Sink>(loop_);
        if (attendi(pa_context_get_sink_info_by_name(
            contesto_, server->nome.c_str(),
            [](pa_context*, const pa_sink_info* i, int fine, void* dati) {
                auto* r = static_cast<Sink*>(dati);
                if (fine == 0 && i) {
                    UscitaAudio u;
                    u.indice = i->index;
                    u.nome = i->name;
                    u.frequenza = static_cast<int>(i->sample_spec.rate);
                    u.canali = i->sample_spec.channels;
                    const double lineare = pa_sw_volume_to_linear(pa_cvolume_avg(&i->volume));
                    u.volume = static_cast<float>(std::clamp(std::sqrt(lineare), 0.0, 1.0));
                    u.muto = i->mute != 0;
                    u.porta = i->active_port && i->active_port->name ? i->active_port->name : "";
                    r->uscita = std::move(u);
                }
                if (fine != 0) {
                    segnala(r);
                }
            },
            sink.get()), sink) != 0) {
            return std::nullopt;
        }
        return sink->uscita;
    }

    std::vector<SinkAudio> sinks() override {
        Blocco b(*this);
        struct Lista : Richiesta {
            using Richiesta::Richiesta;
            std::vector<SinkAudio> sinks;
        };
        auto lista = std::make_unique<Lista>(loop_);
        if (b.stato() != 0 ||
            attendi(pa_context_get_sink_info_list(
                contesto_,
                [](pa_context*, const pa_sink_info* i, int fine, void* dati) {
                    auto* r = static_cast<Lista*>(dati);
                    if (fine == 0 && i) {
                        SinkAudio s;
                        s.indice = i->index;
                        s.nome = i->name;
                        s.monitor = i->monitor_source_name ? i->monitor_source_name : "";
                        if (i->owner_module != PA_INVALID_INDEX) {
                            s.modulo = i->owner_module;
                        }
                        s.frequenza = static_cast<int>(i->sample_spec.rate);
                        s.canali = i->sample_spec.channels;
                        s.proprieta = proprietaDi(i->proplist);
                        r->sinks.push_back(std::move(s));
                    } else {
                        segnala(r);
                    }
                },
                lista.get()), lista) != 0) {
            return {};
        }
        return std::move(lista->sinks);
    }

    std::optional<std::vector<SorgenteAudio>> sorgenti() override {
        Blocco b(*this);
        struct Lista : Richiesta {
            using Richiesta::Richiesta;
            std::vector<SorgenteAudio> sorgenti;
        };
        auto lista = std::make_unique<Lista>(loop_);
        if (b.stato() != 0 ||
            attendi(pa_context_get_source_info_list(
                contesto_,
                [](pa_context*, const pa_source_info* i, int fine, void* dati) {
                    auto* r = static_cast<Lista*>(dati);
                    if (fine == 0 && i) {
                        SorgenteAudio s;
                        s.nome = i->name;
                        s.monitor = i->monitor_of_sink != PA_INVALID_INDEX;
                        s.proprieta = proprietaDi(i->proplist);
                        r->sorgenti.push_back(std::move(s));
                    } else {
                        segnala(r);
                    }
                },
                lista.get()), lista) != 0) {
            return std::nullopt;
        }
        return std::move(lista->sorgenti);
    }

    std::vector<FlussoAudio> flussi() override {
        Blocco b(*this);
        struct Lista : Richiesta {
            using Richiesta::Richiesta;
            std::vector<FlussoAudio> flussi;
        };
        auto lista = std::make_unique<Lista>(loop_);
        if (b.stato() != 0 ||
            attendi(pa_context_get_sink_input_info_list(
                contesto_,
                [](pa_context*, const pa_sink_input_info* i, int fine, void* dati) {
                    auto* r = static_cast<Lista*>(dati);
                    if (fine == 0 && i) {
                        FlussoAudio f;
                        f.indice = i->index;
                        f.sink = i->sink;
                        if (i->client != PA_INVALID_INDEX) {
                            f.client = i->client;
                        }
                        if (const char* ricordo = pa_proplist_gets(i->proplist, "module-stream-restore.id")) {
                            f.ricordo = ricordo;
                        }
                        // Clients' streams belong to the protocol's module too.
                        if (i->client == PA_INVALID_INDEX && i->owner_module != PA_INVALID_INDEX) {
                            f.modulo = i->owner_module;
                        }
                        r->flussi.push_back(f);
                    } else {
                        segnala(r);
                    }
                },
                lista.get()), lista) != 0) {
            return {};
        }
        return std::move(lista->flussi);
    }

    std::optional<std::vector<std::uint32_t>> clienti() override {
        Blocco b(*this);
        struct Lista : Richiesta {
            using Richiesta::Richiesta;
            std::vector<std::uint32_t> clienti;
        };
        auto lista = std::make_unique<Lista>(loop_);
        if (b.stato() != 0 ||
            attendi(pa_context_get_client_info_list(
                contesto_,
                [](pa_context*, const pa_client_info* i, int fine, void* dati) {
                    auto* r = static_cast<Lista*>(dati);
                    if (fine == 0 && i) {
                        r->clienti.push_back(i->index);
                    } else {
                        r->errore = fine < 0 ? 1 : 0;
                        segnala(r);
                    }
                },
                lista.get()), lista) != 0) {
            return std::nullopt;
        }
        return std::move(lista->clienti);
    }

    int caricaModulo(const std::string& nome, const std::string& argomenti, std::uint32_t& indice) override {
        Blocco b(*this);
        if (const int e = b.stato()) {
            return e;
        }
        struct Carica : Richiesta {
            using Richiesta::Richiesta;
            std::uint32_t indice = PA_INVALID_INDEX;
        };
        auto r = std::make_unique<Carica>(loop_);
        const int esito = attendi(pa_context_load_module(
            contesto_, nome.c_str(), argomenti.c_str(),
            [](pa_context* c, std::uint32_t i, void* dati) {
                auto* r = static_cast<Carica*>(dati);
                r->indice = i;
                r->errore = i == PA_INVALID_INDEX ? std::max(pa_context_errno(c), 1) : 0;
                if (r->abbandonata && i != PA_INVALID_INDEX) {
                    // Its caller was told it failed: nobody would unload it.
                    if (pa_operation* op = pa_context_unload_module(c, i, nullptr, nullptr)) {
                        pa_operation_unref(op);
                    }
                }
                segnala(r);
            },
            r.get()), r);
        indice = esito == 0 ? r->indice : PA_INVALID_INDEX;
        return esito;
    }

    int scaricaModulo(std::uint32_t indice) override {
        Blocco b(*this);
        if (const int e = b.stato()) {
            return e;
        }
        auto r = std::make_unique<Richiesta>(loop_);
        return attendi(pa_context_unload_module(contesto_, indice, &PulseSystemAudioTap::riuscita, r.get()), r);
    }

    int spostaFlusso(std::uint32_t flusso, std::uint32_t sink) override {
        Blocco b(*this);
        if (const int e = b.stato()) {
            return e;
        }
        auto r = std::make_unique<Richiesta>(loop_);
        return attendi(
            pa_context_move_sink_input_by_index(contesto_, flusso, sink, &PulseSystemAudioTap::riuscita, r.get()), r);
    }

    std::optional<std::vector<RicordoFlusso>> ricordi() override {
        Blocco b(*this);
        struct Lista : Richiesta {
            using Richiesta::Richiesta;
            std::vector<RicordoFlusso> ricordi;
        };
        auto lista = std::make_unique<Lista>(loop_);
        if (b.stato() != 0 ||
            attendi(pa_ext_stream_restore_read(
                contesto_,
                [](pa_context* c, const pa_ext_stream_restore_info* i, int fine, void* dati) {
                    auto* r = static_cast<Lista*>(dati);
                    if (fine == 0 && i) {
                        RicordoFlusso ricordo;
                        ricordo.nome = i->name ? i->name : "";
                        if (pa_cvolume_valid(&i->volume) && i->channel_map.channels == i->volume.channels) {
                            for (unsigned k = 0; k < i->volume.channels; ++k) {
                                ricordo.canali.push_back(i->channel_map.map[k]);
                                ricordo.volume.push_back(i->volume.values[k]);
                            }
                        }
                        ricordo.dispositivo = i->device ? i->device : "";
                        ricordo.muto = i->mute != 0;
                        r->ricordi.push_back(std::move(ricordo));
                    } else {
                        r->errore = fine < 0 ? std::max(pa_context_errno(c), 1) : 0;
                        segnala(r);
                    }
                },
                lista.get()), lista) != 0) {
            return std::nullopt;
        }
        return lista->ricordi;
    }

    int scriviRicordo(const RicordoFlusso& ricordo) override {
        Blocco b(*this);
        if (const int e = b.stato()) {
            return e;
        }
        if (ricordo.volume.size() != ricordo.canali.size() || ricordo.volume.size() > PA_CHANNELS_MAX) {
            return PA_ERR_INVALID;
        }
        pa_ext_stream_restore_info voce{};
        voce.name = ricordo.nome.c_str();
        pa_channel_map_init(&voce.channel_map);
        pa_cvolume_init(&voce.volume);
        voce.channel_map.channels = voce.volume.channels = static_cast<std::uint8_t>(ricordo.volume.size());
        for (std::size_t k = 0; k < ricordo.volume.size(); ++k) {
            voce.channel_map.map[k] = static_cast<pa_channel_position_t>(ricordo.canali[k]);
            voce.volume.values[k] = ricordo.volume[k];
        }
        voce.device = ricordo.dispositivo.empty() ? nullptr : ricordo.dispositivo.c_str();
        voce.mute = ricordo.muto ? 1 : 0;
        auto r = std::make_unique<Richiesta>(loop_);
        return attendi(pa_ext_stream_restore_write(contesto_, PA_UPDATE_REPLACE, &voce, 1, 0,
                                                   &PulseSystemAudioTap::riuscita, r.get()),
                       r);
    }

    int cancellaRicordo(const std::string& nome) override {
        Blocco b(*this);
        if (const int e = b.stato()) {
            return e;
        }
        const char* const nomi[] = {nome.c_str(), nullptr};
        auto r = std::make_unique<Richiesta>(loop_);
        return attendi(pa_ext_stream_restore_delete(contesto_, nomi, &PulseSystemAudioTap::riuscita, r.get()), r);
    }

    int apriRegistrazione(const std::string& sorgente, int frequenza, SystemAudioTap::Blocco blocco,
                          std::unique_ptr<FlussoRegistrazione>& flusso) override {
        Blocco b(*this);
        if (const int e = b.stato()) {
            return e;
        }
        pa_sample_spec formato{PA_SAMPLE_FLOAT32NE, static_cast<std::uint32_t>(frequenza), 2};
        if (!pa_sample_spec_valid(&formato)) {
            return PA_ERR_INVALID;
        }
        pa_proplist* proprieta = pa_proplist_new();
        pa_proplist_sets(proprieta, "module-stream-restore.id", ricordoRegistrazione);
        pa_stream* s =
            pa_stream_new_with_proplist(contesto_, "Orvanto: suono del sistema", &formato, nullptr, proprieta);
        pa_proplist_free(proprieta);
        if (!s) {
            return pa_context_errno(contesto_);
        }
        auto registrazione = std::make_unique<PulseRegistrazione>(loop_, risposte_, s, std::move(blocco));
        const int esito = registrazione->connetti(sorgente, frequenza);
        if (esito != 0) {
            return esito; // the loop's lock is recursive: the stream's destructor takes it again
        }
        flusso = std::move(registrazione);
        chiediTempoReale();
        return 0;
    }

    int apriRiproduzione(AudioOutput& uscita, std::function<void()> suCambio,
                         std::unique_ptr<FlussoRiproduzione>& flusso) override {
        Blocco b(*this);
        if (const int e = b.stato()) {
            return e;
        }
        pa_sample_spec formato{PA_SAMPLE_FLOAT32NE, static_cast<std::uint32_t>(AudioOutput::frequenza),
                               static_cast<std::uint8_t>(AudioOutput::canali)};
        pa_stream* s = pa_stream_new(contesto_, "Orvanto: suono dell'altro computer", &formato, nullptr);
        if (!s) {
            return pa_context_errno(contesto_);
        }
        auto riproduzione =
            std::make_unique<PulseRiproduzione>(loop_, risposte_, eventi_, s, uscita, std::move(suCambio));
        if (const int esito = riproduzione->connetti(); esito != 0) {
            return esito; // the loop's lock is recursive: the stream's destructor takes it again
        }
        flusso = std::move(riproduzione);
        chiediTempoReale();
        return 0;
    }

private:
    // The loop's lock for one call from another thread.
    class Blocco {
    public:
        explicit Blocco(PulseSystemAudioTap& t) : t_(t) { pa_threaded_mainloop_lock(t_.loop_); }
        ~Blocco() { pa_threaded_mainloop_unlock(t_.loop_); }
        bool connesso() const {
            return t_.contesto_ && pa_context_get_state(t_.contesto_) == PA_CONTEXT_READY;
        }
        // 0 when a request may be made, else why not.
        int stato() const {
            if (!connesso()) {
                return connessioneChiusa;
            }
            return t_.risposte_.mancano() ? senzaRisposta : 0;
        }
    private:
        PulseSystemAudioTap& t_;
    };

    static void riuscita(pa_context* c, int riuscito, void* dati) {
        auto* r = static_cast<Richiesta*>(dati);
        r->errore = riuscito ? 0 : std::max(pa_context_errno(c), 1);
        segnala(r);
    }

    template <class R>
    int attendi(pa_operation* op, std::unique_ptr<R>& r) {
        return orvanto::attendi(contesto_, risposte_, op, r);
    }

    // The queue's thread.
    void consegna(const CodaEventiAudio::Evento& e) {
        if (e.destinatario != 0) {
            AscoltiAudio::suona(e.destinatario, e.tipo, e.indice);
        } else {
            suona(e.tipo, e.indice);
        }
    }

    // Once per connection: its thread renders and records, and a hold of it
    // longer than the server's queue is a gap in the sound.
    void chiediTempoReale() {
        if (tempoRealeChiesto_ || filo_ == 0) {
            return;
        }
        tempoRealeChiesto_ = true;
        RealtimeKit::rendiReale(*BusConnection::system(), filo_, [](const std::optional<std::string>& perche) {
            if (perche) {
                Log::line("Audio", "il suono gira senza priorità in tempo reale (" + *perche + ")");
            }
        });
    }

    // Loop thread (or under the lock before it starts).
    void connetti() {
        pa_proplist* proprieta = pa_proplist_new();
        pa_proplist_sets(proprieta, PA_PROP_APPLICATION_NAME, "Orvanto");
        pa_proplist_sets(proprieta, PA_PROP_APPLICATION_ID, "orvanto");
        contesto_ = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop_), "Orvanto", proprieta);
        pa_proplist_free(proprieta);
        risposte_.nuovoContesto();
        pa_context_set_state_callback(contesto_, &PulseSystemAudioTap::statoContesto, this);
        pa_context_set_subscribe_callback(contesto_, &PulseSystemAudioTap::evento, this);
        if (pa_context_connect(contesto_, server_.empty() ? nullptr : server_.c_str(), PA_CONTEXT_NOAUTOSPAWN,
                               nullptr) < 0) {
            riprovaTraUnSecondo();
        }
    }

    void chiudiContesto() {
        if (!contesto_) {
            return;
        }
        pa_context_set_state_callback(contesto_, nullptr, nullptr);
        pa_context_set_subscribe_callback(contesto_, nullptr, nullptr);
        pa_context_disconnect(contesto_);
        pa_context_unref(contesto_);
        contesto_ = nullptr;
    }

    void riprovaTraUnSecondo() {
        if (riconnessione_) {
            return;
        }
        // On the monotonic clock, through the context that just failed.
        riconnessione_ = pa_context_rttime_new(
            contesto_, pa_rtclock_now() + PA_USEC_PER_SEC,
            [](pa_mainloop_api* api, pa_time_event* e, const timeval*, void* dati) {
                auto* self = static_cast<PulseSystemAudioTap*>(dati);
                api->time_free(e);
                self->riconnessione_ = nullptr;
                self->chiudiContesto();
                self->connetti();
            },
            this);
    }

    static void statoContesto(pa_context* c, void* dati) {
        auto* self = static_cast<PulseSystemAudioTap*>(dati);
        switch (pa_context_get_state(c)) {
        case PA_CONTEXT_READY: {
            // Only the loop thread hears the server's answer. pa_threaded_mainloop_in_thread
            // cannot tell: the new thread may run this before its starter has recorded it.
            if (self->filo_ == 0) {
                self->filo_ = ::gettid();
            }
            const auto maschera = static_cast<pa_subscription_mask_t>(
                PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SERVER | PA_SUBSCRIPTION_MASK_SINK_INPUT |
                PA_SUBSCRIPTION_MASK_MODULE);
            if (pa_operation* op = pa_context_subscribe(c, maschera, nullptr, nullptr)) {
                pa_operation_unref(op);
            }
            self->leggiServer(c);
            break;
        }
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED:
            self->predefinita_.clear();
            self->pronto_ = false;
            if (self->connessoUnaVolta_) {
                self->connessoUnaVolta_ = false;
                self->eventi_.metti({EventoAudio::perso});
            }
            self->riprovaTraUnSecondo();
            break;
        default:
            break;
        }
        pa_threaded_mainloop_signal(self->loop_, 0);
    }

    // Asks for the default sink; never waits (the loop thread). The first
    // sink of a connection is its "pronto"; after that every change is
    // told, a sink that comes after there was none included.
    void leggiServer(pa_context* c) {
        if (pa_operation* op = pa_context_get_server_info(
                c,
                [](pa_context*, const pa_server_info* i, void* dati) {
                    if (!i) {
                        return; // no answer: the sink is not known to be gone
                    }
                    auto* self = static_cast<PulseSystemAudioTap*>(dati);
                    const char* nome = i->default_sink_name ? i->default_sink_name : "";
                    const bool cambiata = self->predefinita_ != nome;
                    self->predefinita_ = nome;
                    const bool pronto = *nome != '\0';
                    self->pronto_ = pronto;
                    if (pronto && !self->connessoUnaVolta_) {
                        self->connessoUnaVolta_ = true;
                        self->eventi_.metti({EventoAudio::pronto});
                    } else if (cambiata) {
                        self->eventi_.metti({EventoAudio::uscitaPredefinita});
                    }
                },
                this)) {
            pa_operation_unref(op);
        }
    }

    static void evento(pa_context* c, pa_subscription_event_type_t t, std::uint32_t indice, void* dati) {
        auto* self = static_cast<PulseSystemAudioTap*>(dati);
        const auto ambito = t & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
        const auto tipo = t & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
        if (ambito == PA_SUBSCRIPTION_EVENT_SERVER) {
            self->leggiServer(c);
        } else if (ambito == PA_SUBSCRIPTION_EVENT_SINK && tipo == PA_SUBSCRIPTION_EVENT_REMOVE) {
            self->eventi_.metti({EventoAudio::sinkTolto, indice});
        } else if (ambito == PA_SUBSCRIPTION_EVENT_SINK && tipo == PA_SUBSCRIPTION_EVENT_CHANGE) {
            self->eventi_.metti({EventoAudio::uscitaModificata, indice});
        } else if (ambito == PA_SUBSCRIPTION_EVENT_SINK_INPUT && tipo == PA_SUBSCRIPTION_EVENT_NEW) {
            self->eventi_.metti({EventoAudio::flussoNuovo, indice});
        } else if (ambito == PA_SUBSCRIPTION_EVENT_MODULE && tipo == PA_SUBSCRIPTION_EVENT_REMOVE) {
            self->eventi_.metti({EventoAudio::moduloTolto, indice});
        }
    }

    std::string server_;
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* contesto_ = nullptr;          // under the loop's lock
    pa_time_event* riconnessione_ = nullptr;  // under the loop's lock
    std::string predefinita_;                 // the loop thread
    bool connessoUnaVolta_ = false;           // the loop thread: told "pronto" since the last loss
    pid_t filo_ = 0;                          // under the loop's lock: the loop thread's id
    bool tempoRealeChiesto_ = false;          // under the loop's lock
    std::atomic<bool> pronto_{false};
    Risposte risposte_;                       // under the loop's lock
    // Ends after the destructor stopped the loop thread, its one producer.
    CodaEventiAudio eventi_;
};

} // namespace

std::shared_ptr<SystemAudioTap> SystemAudioTap::pulse(std::string server) {
    return std::make_shared<PulseSystemAudioTap>(std::move(server));
}

} // namespace orvanto
