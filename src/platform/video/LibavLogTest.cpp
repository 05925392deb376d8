#include "platform/video/LibavLog.hpp"

#include "support/CapturedLog.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

namespace orvanto {
namespace {

using namespace std::chrono_literals;
using Tempo = std::chrono::steady_clock::time_point;

std::vector<std::string> senzaOra(const CapturedLog& log) {
    std::vector<std::string> righe;
    for (const auto& riga : log.lines()) righe.push_back(riga.substr(riga.find("] [") + 2));
    return righe;
}

TEST(LimiteRigheTest, AtMostSoManyASecondAndTheRestToldWithTheNextLine) {
    Tempo adesso{};
    LimiteRighe limite(3, [&] { return adesso; });
    int taciute = -1;
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(limite.ammetti(taciute));
        EXPECT_EQ(taciute, 0);
    }
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(limite.ammetti(taciute));
    adesso += 999ms;
    EXPECT_FALSE(limite.ammetti(taciute));
    adesso += 1ms;
    EXPECT_TRUE(limite.ammetti(taciute));
    EXPECT_EQ(taciute, 6);
    EXPECT_TRUE(limite.ammetti(taciute));
    EXPECT_EQ(taciute, 0) << "told once";
}

// libav's own log, as libavcodec writes it from a decoder: only errors, in
// our lines, whole even when written in pieces, within the limit.
TEST(LibavLogTest, OnlyErrorsReachOurLogWithinTheLimit) {
    CapturedLog log;
    LibavLog::instrada();
    LibavLog::instrada();
    av_log(nullptr, AV_LOG_WARNING, "If you want to help, upload a sample of this file\n");
    av_log(nullptr, AV_LOG_INFO, "using cpu capabilities\n");
    av_log(nullptr, AV_LOG_ERROR, "no frame! ");
    av_log(nullptr, AV_LOG_ERROR, "(%d)\n", 7);
    EXPECT_EQ(senzaOra(log), (std::vector<std::string>{"[libavcodec] no frame! (7)"}));

    for (int i = 0; i < 500; ++i) av_log(nullptr, AV_LOG_ERROR, "bad unit %d\n", i);
    const auto righe = senzaOra(log);
    const auto errori = std::count_if(righe.begin(), righe.end(), [](const std::string& r) {
        return r.starts_with("[libavcodec] bad unit ");
    });
    // One window, or two when the burst crossed the second of the first line.
    EXPECT_GE(errori, LibavLog::righePerSecondo - 1);
    EXPECT_LE(errori, 2 * LibavLog::righePerSecondo);
}

} // namespace
} // namespace orvanto
