#include "platform/capturedevices/CaptureDevices.hpp"

#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/video/TestStream.hpp"
#include "support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace orvanto {
namespace {

using namespace std::chrono_literals;

// Generous for a loaded machine; what must be quick is checked apart.
constexpr auto attesaMassima = 20s;
// "About 1 s" for a stop, on a loaded machine.
constexpr auto fermataMassima = 3s;

std::size_t contaVoci(const char* cartella) {
    std::size_t voci = 0;
    for ([[maybe_unused]] const auto& voce : std::filesystem::directory_iterator(cartella)) ++voci;
    return voci;
}

// What a session handed to its queue, and a wait for it.
class Raccolta {
public:
    GestoriCattura gestori(WorkQueue& coda) {
        return {&coda,
                [this](std::shared_ptr<const ImmagineCattura> immagine) {
                    std::lock_guard guardia(mutex_);
                    // Plane 0 is readable to its last byte.
                    volatile std::uint8_t ultimo =
                        immagine->piano(0)[(immagine->altezza() - 1) * immagine->passo(0) + immagine->larghezza() - 1];
                    (void)ultimo;
                    misure_.emplace_back(immagine->larghezza(), immagine->altezza());
                    cambio_.notify_all();
                },
                [this](const std::string& motivo) {
                    std::lock_guard guardia(mutex_);
                    fine_ = motivo;
                    cambio_.notify_all();
                }};
    }

    bool attendiImmagini(std::size_t quante) {
        std::unique_lock guardia(mutex_);
        return cambio_.wait_for(guardia, attesaMassima, [&] { return misure_.size() >= quante; });
    }

    bool attendiFine() {
        std::unique_lock guardia(mutex_);
        return cambio_.wait_for(guardia, attesaMassima, [&] { return fine_.has_value(); });
    }

    std::vector<std::pair<int, int>> misure() const {
        std::lock_guard guardia(mutex_);
        return misure_;
    }
    std::optional<std::string> fine() const {
        std::lock_guard guardia(mutex_);
        return fine_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable cambio_;
    std::vector<std::pair<int, int>> misure_;
    std::optional<std::string> fine_;
};

DispositivoCattura finto(DispositivoCattura::Tipo tipo, std::string nodo) {
    DispositivoCattura dispositivo;
    dispositivo.id = "finto";
    dispositivo.nome = "Adattatore";
    dispositivo.nodo = std::move(nodo);
    dispositivo.tipo = tipo;
    return dispositivo;
}

// Whether this process opens `file` within attesaMassima, as its descriptors show.
bool apertoEntro(const std::filesystem::path& file) {
    const auto limite = std::chrono::steady_clock::now() + attesaMassima;
    while (std::chrono::steady_clock::now() < limite) {
        std::error_code ignorato;
        for (const auto& voce : std::filesystem::directory_iterator("/proc/self/fd", ignorato))
            if (std::filesystem::read_symlink(voce.path(), ignorato) == file) return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

// How long ferma() took.
std::chrono::steady_clock::duration tempoDiFermata(SessioneCattura& sessione) {
    const auto inizio = std::chrono::steady_clock::now();
    sessione.ferma();
    return std::chrono::steady_clock::now() - inizio;
}

void scrivi(const std::filesystem::path& percorso, const std::vector<std::uint8_t>& byte) {
    std::ofstream(percorso, std::ios::binary).write(reinterpret_cast<const char*>(byte.data()), byte.size());
}

// `quante` JPEG pictures one after the other, as a camera sends them.
std::vector<std::uint8_t> mjpeg(int larghezza, int altezza, int quante) {
    const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
    AVCodecContext* ctx = avcodec_alloc_context3(encoder);
    ctx->width = larghezza;
    ctx->height = altezza;
    ctx->pix_fmt = AV_PIX_FMT_YUVJ420P;
    ctx->time_base = {1, 30};
    EXPECT_EQ(avcodec_open2(ctx, encoder, nullptr), 0);
    AVFrame* immagine = av_frame_alloc();
    AVPacket* pacchetto = av_packet_alloc();
    std::vector<std::uint8_t> byte;
    for (int n = 0; n < quante; ++n) {
        immagine->format = ctx->pix_fmt;
        immagine->width = larghezza;
        immagine->height = altezza;
        EXPECT_EQ(av_frame_get_buffer(immagine, 0), 0);
        // Detail enough for each picture to fill libavformat's first read.
        for (int piano = 0; piano < 3; ++piano)
            for (int y = 0; y < (piano ? altezza / 2 : altezza); ++y)
                for (int x = 0; x < immagine->linesize[piano]; ++x)
                    immagine->data[piano][y * immagine->linesize[piano] + x] =
                        static_cast<std::uint8_t>((x * 131 + y * 71 + n * 37) * 2654435761u >> 24);
        immagine->pts = n;
        EXPECT_EQ(avcodec_send_frame(ctx, immagine), 0);
        av_frame_unref(immagine);
        while (avcodec_receive_packet(ctx, pacchetto) == 0) {
            byte.insert(byte.end(), pacchetto->data, pacchetto->data + pacchetto->size);
            av_packet_unref(pacchetto);
        }
    }
    av_packet_free(&pacchetto);
    av_frame_free(&immagine);
    avcodec_free_context(&ctx);
    return byte;
}

std::vector<std::uint8_t> h264(int larghezza, int altezza, int quante) {
    std::vector<std::uint8_t> byte;
    for (const auto& unita : TestStream::encode(VideoCodec::h264, larghezza, altezza, quante, 30))
        byte.insert(byte.end(), unita.bytes.begin(), unita.bytes.end());
    return byte;
}

TEST(CaptureDevices, LiveSourceDeliversItsSizeAndStopsLeavingNothing) {
    DispatchQueue coda("cattura");
    // A first session loads libav's codecs and threads for good: counted after.
    {
        Raccolta raccolta;
        auto sessione = CaptureDevices::apri(finto(DispositivoCattura::Tipo::lavfi, "testsrc2=size=64x64:rate=30"),
                                             raccolta.gestori(coda));
        ASSERT_TRUE(raccolta.attendiImmagini(1));
    }
    coda.sync([] {});
    const auto descrittori = contaVoci("/proc/self/fd");
    const auto fili = contaVoci("/proc/self/task");

    Raccolta raccolta;
    auto sessione = CaptureDevices::apri(
        finto(DispositivoCattura::Tipo::lavfi, "testsrc2=size=1170x2532:rate=30,realtime"), raccolta.gestori(coda));
    ASSERT_TRUE(raccolta.attendiImmagini(5));
    EXPECT_LE(tempoDiFermata(*sessione), fermataMassima);
    const auto misure = raccolta.misure();
    for (const auto& misura : misure) EXPECT_EQ(misura, (std::pair{1170, 2532}));
    coda.sync([] {});
    EXPECT_EQ(raccolta.misure().size(), misure.size()) << "a picture came after ferma()";
    EXPECT_FALSE(raccolta.fine()) << "a stop is not the source's end";
    EXPECT_EQ(contaVoci("/proc/self/fd"), descrittori);
    EXPECT_EQ(contaVoci("/proc/self/task"), fili);
}

TEST(CaptureDevices, CompressedFilesDecodeToTheirSize) {
    TemporaryFolder cartella;
    const struct {
        const char* nome;
        std::vector<std::uint8_t> byte;
    } casi[] = {{"prova.mjpeg", mjpeg(320, 640, 10)}, {"prova.h264", h264(320, 640, 10)}};
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.nome);
        scrivi(cartella.path() / caso.nome, caso.byte);
        DispatchQueue coda("cattura");
        Raccolta raccolta;
        auto sessione = CaptureDevices::apri(
            finto(DispositivoCattura::Tipo::file, (cartella.path() / caso.nome).string()), raccolta.gestori(coda));
        ASSERT_TRUE(raccolta.attendiImmagini(3)) << raccolta.fine().value_or("no end") << ", pictures "
                                                 << raccolta.misure().size();
        // At its end the file is waited on like a quiet device.
        EXPECT_LE(tempoDiFermata(*sessione), fermataMassima);
        for (const auto& misura : raccolta.misure()) EXPECT_EQ(misura, (std::pair{320, 640}));
    }
}

TEST(CaptureDevices, SourceThatNeverDeliversStopsQuickly) {
    TemporaryFolder cartella;
    scrivi(cartella.path() / "muto.mjpeg", {});
    DispatchQueue coda("cattura");
    Raccolta raccolta;
    auto sessione = CaptureDevices::apri(
        finto(DispositivoCattura::Tipo::file, (cartella.path() / "muto.mjpeg").string()), raccolta.gestori(coda));
    // Stopped once the reader has the file open and waits on it.
    ASSERT_TRUE(apertoEntro(cartella.path() / "muto.mjpeg"));
    EXPECT_LE(tempoDiFermata(*sessione), fermataMassima);
    EXPECT_TRUE(raccolta.misure().empty());
}

TEST(CaptureDevices, SourceThatFailsToOpenEndsWithItsReason) {
    DispatchQueue coda("cattura");
    Raccolta raccolta;
    auto sessione =
        CaptureDevices::apri(finto(DispositivoCattura::Tipo::video4linux2, "/nonesiste/video0"), raccolta.gestori(coda));
    ASSERT_TRUE(raccolta.attendiFine());
    EXPECT_NE(raccolta.fine()->find("No such file"), std::string::npos) << *raccolta.fine();
}

TEST(CaptureDevices, SoundInputBySysfsPathThenBusPathElseAlsa) {
    const SchedaSuono scheda{"pci-0000:00:14.0-usb-0:2:1.2", "/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.2/sound/card2",
                             2};
    const auto sorgente = [](const char* nome, const std::string& busPath, const std::string& sysfs, bool monitor) {
        SorgenteAudio s{nome, monitor, {{"device.description", "USB Video"}}};
        if (!busPath.empty()) s.proprieta["device.bus_path"] = busPath;
        if (!sysfs.empty()) s.proprieta["sysfs.path"] = sysfs;
        return s;
    };
    const auto monitor = sorgente("alsa_output.usb.monitor", scheda.idPath, scheda.sysfs, true);
    const auto perPercorso = sorgente("alsa_input.sysfs", "", scheda.sysfs, false);
    const auto perBus = sorgente("alsa_input.bus", scheda.idPath, "", false);
    const auto altra = sorgente("alsa_input.altra", "pci-0000:00:14.0-usb-0:3:1.2", "/devices/x/sound/card3", false);
    const struct {
        std::optional<std::vector<SorgenteAudio>> sorgenti;
        std::string atteso;
    } casi[] = {
        {std::nullopt, "hw:2"},
        {std::vector<SorgenteAudio>{}, ""},
        {std::vector{monitor, altra}, ""},
        {std::vector{altra, perBus, perPercorso}, "alsa_input.sysfs"},
        {std::vector{monitor, perBus}, "alsa_input.bus"},
    };
    for (const auto& caso : casi) EXPECT_EQ(ingressoAudio(scheda, caso.sorgenti), caso.atteso);
}

TEST(CaptureDevices, NoVideoDeviceHereListsNone) {
    if (std::filesystem::exists("/dev/video0")) GTEST_SKIP() << "this machine has a video device";
    EXPECT_TRUE(CaptureDevices::elenco().empty());
}

} // namespace
} // namespace orvanto
