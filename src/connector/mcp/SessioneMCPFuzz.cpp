#include "connector/mcp/SessioneMCP.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace orvanto;
using nlohmann::json;

namespace {

// Answers every read tool at once with what it was called with, so that the
// input's own values reach the reply.
class AttrezziInLettura : public Attrezzi {
public:
    std::optional<RispostaAttrezzo> rispondi(const std::string& nome, const json& argomenti) override {
        for (const auto& attrezzo : SessioneMCP::attrezziInSolaLettura()) {
            if (attrezzo.at("name") == nome)
                return RispostaAttrezzo{nome, {{"arguments", argomenti}}, argomenti.contains("fail")};
        }
        return std::nullopt;
    }
};

// What every reply promises: one line of valid JSON.
void controlla(const std::optional<std::string>& risposta) {
    if (!risposta) return;
    if (risposta->find('\n') != std::string::npos) std::abort();
    if (json::parse(*risposta, nullptr, false).is_discarded()) std::abort();
}

} // namespace

// The input's lines go to one session in turn, so that what one line sets
// (the client's name, the version) meets the next.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const auto attrezzi = std::make_shared<AttrezziInLettura>();
    const auto sessione = SessioneMCP::crea(attrezzi, "1.0", [](const std::string&, const std::string&, bool) {});
    std::string_view resto(reinterpret_cast<const char*>(data), size);
    while (true) {
        const auto fine = resto.find('\n');
        controlla(sessione->rispondiSubito(resto.substr(0, fine)));
        if (fine == std::string_view::npos) break;
        resto.remove_prefix(fine + 1);
    }
    return 0;
}
