// The sender session's frame path at 1920×1080, in one run: a synthetic
// capture ticking at 60 Hz on the capture queue (a pool of 3 pictures, the
// last one kept, as the X11 capture keeps it) through frame admission, the
// encoder stage and its newest-frame pump, libx264, the framer and the UDP
// sender to a loopback socket; beside it a bare loop that encodes the same
// pictures on the tick and sends their datagrams with sendto. At 30 and 60
// frames per second each: frames per second that left, the time from a
// frame's presentation to its last datagram (median, p99), and the capture
// ticks skipped because every picture of the pool was held.
//
// Targets: 60 fps kept where the bare loop keeps it; at most 1 ms added to
// the median.
#include "PozzoUDP.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/dispatch/DispatchTimer.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/log/Log.hpp"
#include "platform/video/TestDecoder.hpp"
#include "foundation/stream/PacketHeader.hpp"
#include "sender/pipeline/AmmissioneFotogrammi.hpp"
#include "sender/pipeline/LatestFrameEncodePump.hpp"
#include "sender/pipeline/PacketFramer.hpp"
#include "sender/pipeline/StadioEncoder.hpp"
#include "sender/pipeline/UDPSender.hpp"
#include "sender/pipeline/VideoEncoder.hpp"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace orvanto;
using namespace std::chrono_literals;

namespace {

constexpr int width = 1920;
constexpr int height = 1080;
constexpr auto durata = 6s;
constexpr auto tick = std::chrono::nanoseconds(1'000'000'000 / 60);

std::int64_t adessoNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::steady().now().time_since_epoch()).count();
}

// Moving pictures, made once.
const std::vector<std::shared_ptr<PixelBuffer>>& immagini() {
    static const auto tutte = [] {
        std::vector<std::shared_ptr<PixelBuffer>> v;
        for (int i = 0; i < 16; ++i) v.push_back(TestDecoder::pattern(width, height, i * 4));
        return v;
    }();
    return tutte;
}

// A capture of three pictures: a tick takes one that nobody else holds,
// copies the next moving picture into it and hands it on; the last one
// handed on stays held. With none free, the tick is skipped.
class CatturaSintetica {
public:
    explicit CatturaSintetica(WorkQueue& coda) : coda_(coda) {
        for (int i = 0; i < 3; ++i) pool_.push_back(std::make_shared<PixelBuffer>(width, height));
    }
    void avvia(std::function<void(const SampleBuffer&)> gestore) {
        gestore_ = std::move(gestore);
        timer_.emplace(coda_, tick, [this] { batti(); });
    }
    void ferma() { timer_.reset(); }
    std::int64_t saltati() const { return saltati_; }

private:
    void batti() {
        std::shared_ptr<PixelBuffer> libero;
        for (auto& p : pool_)
            if (p.use_count() == 1 && p != tenuto_) libero = p;
        if (!libero) {
            ++saltati_;
            return;
        }
        const auto& sorgente = *immagini()[static_cast<std::size_t>(n_++) % immagini().size()];
        std::memcpy(libero->luma(), sorgente.luma(),
                    static_cast<std::size_t>(sorgente.lumaStride()) * height +
                        static_cast<std::size_t>(sorgente.chromaStride()) * sorgente.chromaHeight());
        tenuto_ = libero;
        gestore_(SampleBuffer{libero, std::chrono::nanoseconds(adessoNs()), tick});
    }

    WorkQueue& coda_;
    std::vector<std::shared_ptr<PixelBuffer>> pool_;
    std::shared_ptr<PixelBuffer> tenuto_;
    std::function<void(const SampleBuffer&)> gestore_;
    std::optional<DispatchTimer> timer_;
    std::int64_t n_ = 0;
    std::atomic<std::int64_t> saltati_{0};
};

// From a frame's presentation to its last datagram leaving.
class Ritardi {
public:
    void entrato(std::int64_t pts) {
        std::lock_guard lock(mutex_);
        inCoda_.push_back(pts);
    }
    // The encoder puts out one access unit per picture, in order.
    void codificato(std::uint32_t frameID) {
        std::lock_guard lock(mutex_);
        if (inCoda_.empty()) return;
        perFotogramma_[frameID] = inCoda_.front();
        inCoda_.pop_front();
    }
    void uscito(std::span<const std::uint8_t> datagramma) {
        const auto header = PacketHeader::fromData(datagramma);
        if (!header || !header->isLastPacket()) return;
        const std::int64_t ora = adessoNs();
        std::lock_guard lock(mutex_);
        auto trovato = perFotogramma_.find(header->frameID);
        if (trovato == perFotogramma_.end()) return;
        ms_.push_back(static_cast<double>(ora - trovato->second) / 1e6);
        perFotogramma_.erase(trovato);
    }
    std::vector<double> ms() {
        std::lock_guard lock(mutex_);
        auto v = ms_;
        std::sort(v.begin(), v.end());
        return v;
    }

private:
    std::mutex mutex_;
    std::deque<std::int64_t> inCoda_;
    std::map<std::uint32_t, std::int64_t> perFotogramma_;
    std::vector<double> ms_;
};

struct Esito {
    double fps = 0;
    double mediano = 0;
    double p99 = 0;
    std::int64_t saltati = 0;
};

Esito riassumi(Ritardi& ritardi, double secondi, std::int64_t saltati) {
    Esito e;
    auto v = ritardi.ms();
    e.fps = static_cast<double>(v.size()) / secondi;
    if (!v.empty()) {
        e.mediano = v[v.size() / 2];
        e.p99 = v[std::min(v.size() - 1, static_cast<std::size_t>(static_cast<double>(v.size()) * 0.99))];
    }
    e.saltati = saltati;
    return e;
}

EncoderProfile profilo(int fps) {
    EncoderProfile p = EncoderProfile::intelTuned();
    p.fps = fps;
    return p;
}

// The session's way: admission → encoder stage → pump → encoder → framer → UDP sender.
Esito nostro(int fps) {
    Pozzo pozzo;
    static MainQueue main;
    Ritardi ritardi;
    UDPSender::Ambiente ambiente;
    ambiente.mainQueue = &main;
    ambiente.invio = [&](int fd, std::span<const UDPSender::Datagram> d, const sockaddr_in& to) {
        const auto esito = UDPSender::invioDiSistema(fd, d, to);
        for (std::size_t i = 0; i < esito.inviati; ++i) ritardi.uscito(d[i]);
        return esito;
    };
    auto sender = UDPSender::create(std::move(ambiente));
    sender->open("127.0.0.1", "127.0.0.1", pozzo.porta());
    PacketFramer framer;
    framer.packetHandler = [&](PacketFramer::Datagram d, std::uint32_t id, bool key) {
        sender->enqueueVideoPacket(std::move(d), id, key);
    };
    DispatchQueue cattura("orvanto.capture");
    DispatchQueue encode("orvanto.encode");
    std::uint32_t prossimoID = 0;

    StadioEncoder::Dipendenze s;
    s.clock = &Clock::steady();
    s.creaEncoder = [](std::int32_t w, std::int32_t h) { return VideoEncoder::create(w, h); };
    s.profilo = [fps] { return profilo(fps); };
    s.uscita = [&](std::span<const std::uint8_t> bytes, bool key) {
        ritardi.codificato(prossimoID++);
        framer.packetize(bytes, key);
    };
    s.creaPompa = [&](std::function<void(const SampleBuffer&)> consuma) {
        auto pompa = LatestFrameEncodePump::create(encode, [&ritardi, consuma](const SampleBuffer& f) {
            ritardi.entrato(f.presentationTime->count());
            consuma(f);
        });
        return StadioEncoder::Pompa{[pompa](const SampleBuffer& f) { pompa->offer(f); }, [pompa] { pompa->annulla(); },
                                    [pompa] { return pompa->prendiSostituiti(); }};
    };
    auto stadio = StadioEncoder::create(std::move(s));

    AmmissioneFotogrammi::Dipendenze a;
    a.codaCattura = &cattura;
    a.pipelineAvviata = [] { return true; };
    a.correzioneDerivaRecente = [] { return false; };
    a.istanteUltimoMovimento = [] { return std::nullopt; };
    a.consegna = [&](const SampleBuffer& f) { stadio->consegnaFotogramma(f); };
    auto ammissione = AmmissioneFotogrammi::create(std::move(a), fps);

    CatturaSintetica sintetica(cattura);
    cattura.sync([&] { sintetica.avvia([&](const SampleBuffer& f) { ammissione->ammetti(f); }); });
    std::this_thread::sleep_for(durata);
    cattura.sync([&] {
        sintetica.ferma();
        ammissione->scartaTrattenuto();
    });
    stadio->ferma();
    encode.sync([] {});
    std::this_thread::sleep_for(100ms);
    sender->stop();
    cattura.sync([&] { ammissione.reset(); });
    return riassumi(ritardi, std::chrono::duration<double>(durata).count(), sintetica.saltati());
}

// The same pictures encoded on the tick and sent at once with sendto.
Esito nudo(int fps) {
    Pozzo pozzo;
    Ritardi ritardi;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int size = 4 * 1024 * 1024;
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    PacketFramer framer;
    std::uint32_t prossimoID = 0;
    framer.packetHandler = [&](PacketFramer::Datagram d, std::uint32_t, bool) {
        while (::sendto(fd, d.data(), d.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&pozzo.indirizzo()),
                        sizeof(sockaddr_in)) < 0 &&
               (errno == ENOBUFS || errno == EAGAIN || errno == EINTR)) {
        }
        ritardi.uscito(d);
    };
    auto encoder = VideoEncoder::create(width, height);
    encoder->createSession(profilo(fps), [&](std::span<const std::uint8_t> bytes, bool key) {
        ritardi.codificato(prossimoID++);
        framer.packetize(bytes, key);
    });
    DispatchQueue cattura("bare.capture");
    CatturaSintetica sintetica(cattura);
    std::int64_t n = 0;
    const int ogni = fps >= 60 ? 1 : 60 / fps;
    cattura.sync([&] {
        sintetica.avvia([&](const SampleBuffer& f) {
            if (n++ % ogni != 0) return;
            ritardi.entrato(f.presentationTime->count());
            encoder->encode(f);
        });
    });
    std::this_thread::sleep_for(durata);
    cattura.sync([&] { sintetica.ferma(); });
    encoder->stop();
    ::close(fd);
    return riassumi(ritardi, std::chrono::duration<double>(durata).count(), sintetica.saltati());
}

} // namespace

int main() {
    ::setenv("ORVANTO_ATTESA_AVVIO", "0", 1);
    // The lines of the frame path would measure the terminal.
    Log::setOutput([](std::string_view) {});
    immagini();
    std::printf("%-28s %8s %12s %10s %8s\n", "1920×1080, 60 Hz capture", "fps", "median ms", "p99 ms", "skipped");
    for (int fps : {30, 60}) {
        const Esito bare = nudo(fps);
        const Esito ours = nostro(fps);
        std::printf("bare loop @%-3d               %8.1f %12.2f %10.2f %8lld\n", fps, bare.fps, bare.mediano, bare.p99,
                    static_cast<long long>(bare.saltati));
        std::printf("session path @%-3d            %8.1f %12.2f %10.2f %8lld\n", fps, ours.fps, ours.mediano, ours.p99,
                    static_cast<long long>(ours.saltati));
        std::printf("  added to the median: %.2f ms (target ≤ 1 ms) · fps kept: %s\n", ours.mediano - bare.mediano,
                    ours.fps >= bare.fps * 0.97 ? "yes" : "NO");
    }
    return 0;
}
