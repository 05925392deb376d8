#include "sender/SchermoDellaSessione.hpp"

#include "platform/log/Log.hpp"

#include <string_view>

namespace orvanto {

namespace {

// Until the session's display and capture are built: every call only says so.
class SchermoNonDisponibile final : public SchermoDellaSessione {
public:
    void avvia(const std::string&, std::uint64_t) override { scrivi("avvia"); }
    bool creazioneInCorso() const override { return false; }
    void pipelineAvviata(const EncoderProfile&) override {}
    void richiediKeyframe() override {}
    void ferma(Fine) override {}
    bool cambiaDensita(double) override {
        scrivi("cambiaDensita");
        return false;
    }

private:
    static void scrivi(std::string_view membro) {
        Log::line("Orvanto", "SchermoDellaSessione." + std::string(membro) + ": non ancora disponibile");
    }
};

} // namespace

std::unique_ptr<SchermoDellaSessione> SchermoDellaSessione::crea(Motore&) {
    return std::make_unique<SchermoNonDisponibile>();
}

} // namespace orvanto
