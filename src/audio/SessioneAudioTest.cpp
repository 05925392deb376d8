#include "audio/SessioneAudio.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace orvanto {
namespace {

TEST(SessioneAudioTest, OnlyOurExactNameWithItsOwnersClientIsOurs) {
    const std::map<std::string, std::string> diUnCliente{{SessioneAudio::chiaveClient, "55"}};
    struct Riga {
        const char* nome;
        std::map<std::string, std::string> proprieta;
        bool nostro;
    };
    const Riga righe[] = {
        {"orvanto_1234_1", diUnCliente, true},
        {"orvanto_1_12", diUnCliente, true},
        {"orvanto_1234_1", {}, false},
        {"orvanto_1234_1", {{SessioneAudio::chiaveClient, ""}}, false},
        {"orvanto_1234_1", {{SessioneAudio::chiaveClient, "x55"}}, false},
        {"orvanto_1234_1", {{SessioneAudio::chiaveClient, "55 "}}, false},
        {"orvanto_1234_1", {{SessioneAudio::chiaveClient, "-1"}}, false},
        {"orvanto_1234_1", {{"orvanto.proprietario.pid", "1234"}}, false},
        {"orvanto_", diUnCliente, false},
        {"orvanto_1234", diUnCliente, false},
        {"orvanto_1234_", diUnCliente, false},
        {"orvanto__1", diUnCliente, false},
        {"orvanto_1234_1_2", diUnCliente, false},
        {"orvanto_1234_1.monitor", diUnCliente, false},
        {"orvanto_01234_1", diUnCliente, false},
        {"orvanto_1234_01", diUnCliente, false},
        {"orvanto_+1234_1", diUnCliente, false},
        {"orvanto_casse_1", diUnCliente, false},
        {"orvanto_12345678901_1", diUnCliente, false},
        {"Orvanto_1234_1", diUnCliente, false},
        {"xorvanto_1234_1", diUnCliente, false},
        {"casse", diUnCliente, false},
    };
    for (const auto& r : righe) {
        SinkAudio sink;
        sink.nome = r.nome;
        sink.proprieta = r.proprieta;
        EXPECT_EQ(SessioneAudio::nostro(sink), r.nostro) << r.nome;
    }
}

} // namespace
} // namespace orvanto
