#include "audio/PuliziaAvanzi.hpp"

#include "platform/audio/FakeSystemAudioTap.hpp"

#include <gtest/gtest.h>

#include <string>

namespace orvanto {
namespace {

class PuliziaAvanziTest : public testing::Test {
protected:
    // A session sink of ours as a copy that owned it through `client` left it.
    std::uint32_t avanzo(const std::string& nome, std::uint32_t client) {
        std::uint32_t modulo = 0;
        EXPECT_EQ(server->caricaModulo("module-null-sink",
                                       "sink_name=" + nome + " rate=44100 channels=2 sink_properties='"
                                       "orvanto.proprietario.client=" + std::to_string(client) + "'",
                                       modulo),
                  0);
        return modulo;
    }

    std::shared_ptr<FakeSystemAudioTap> server = std::make_shared<FakeSystemAudioTap>();
};

TEST_F(PuliziaAvanziTest, ALeftoverIsRestoredWhenTheConnectionIsAlreadyUp) {
    const auto lasciato = avanzo("orvanto_999999_1", 55);
    const auto diUnVivo = avanzo("orvanto_999998_1", 21);
    server->aggiungiFlusso("casse", 21); // client 21 is still there
    const auto flusso = server->aggiungiFlusso("orvanto_999999_1", 20);

    PuliziaAvanzi pulizia(server);
    pulizia.aspetta();

    EXPECT_FALSE(server->moduli().contains(lasciato));
    EXPECT_TRUE(server->moduli().contains(diUnVivo));
    EXPECT_EQ(server->nomeSink(server->sinkDelFlusso(flusso).value()), "casse");
}

TEST_F(PuliziaAvanziTest, ALeftoverIsRestoredOnlyWhenTheConnectionComesUp) {
    server->perdiConnessione();
    PuliziaAvanzi pulizia(server);
    server->ritrovaConnessione();
    // Our own session sink, owned by this very client: it stays while we do.
    const auto nostro = avanzo("orvanto_999999_1", server->mioClient().value());
    const auto flusso = server->aggiungiFlusso("orvanto_999999_1", 20);
    pulizia.aspetta();
    EXPECT_TRUE(server->moduli().contains(nostro));

    // Dropped by the server, which runs on: we come back as another client,
    // and the sink we owned is a leftover now.
    server->perdiConnessione(false);
    server->ritrovaConnessione();
    pulizia.aspetta();
    EXPECT_FALSE(server->moduli().contains(nostro));
    EXPECT_EQ(server->nomeSink(server->sinkDelFlusso(flusso).value()), "casse");
}

} // namespace
} // namespace orvanto
