#include "transfer/MotoreTrasferimento.hpp"

#include "platform/log/Log.hpp"

#include <string>

namespace orvanto {

namespace {
void scrivi(std::string_view membro) { Log::line("Orvanto", "MotoreTrasferimento." + std::string(membro) + ": non ancora disponibile"); }
} // namespace

MotoreTrasferimento& MotoreTrasferimento::condiviso() {
    static MotoreTrasferimento motore;
    return motore;
}

void MotoreTrasferimento::avviaVedetta() { scrivi("avviaVedetta"); }
void MotoreTrasferimento::ferma() { scrivi("ferma"); }
void MotoreTrasferimento::fermaTutto() {}
bool MotoreTrasferimento::migraCartellaRicevuti(const std::filesystem::path&) { return false; }
bool MotoreTrasferimento::occupato() const { return false; }
void MotoreTrasferimento::riprendi() {}
void MotoreTrasferimento::sospendi() {}

} // namespace orvanto
