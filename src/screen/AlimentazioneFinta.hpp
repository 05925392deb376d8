#pragma once

#include "screen/AlimentazioneAttesa.hpp"

#include "platform/dispatch/WorkQueue.hpp"

#include "support/CapturedLog.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace orvanto {

// Holds answered on the queue given, granted unless told otherwise; for
// tests of the standby. A slow one answers only when the test says, in any
// order, as a login manager that takes its time: a hold let go before its
// answer is dropped and never answered.
class AlimentazioneFinta final : public AlimentazioneAttesa {
public:
    std::optional<std::uint32_t> prendiBlocco(bool schermo, const std::string& motivo, WorkQueue& coda,
                                              SuRisposta risposta) override {
        const std::uint32_t id = ++ultimo;
        chieste.push_back({schermo, motivo});
        tenute.insert(id);
        auto rispondi = [&coda, id, risposta](bool preso) {
            coda.async([id, risposta, preso] { risposta(id, {preso, preso ? "" : "no"}); });
        };
        if (lenta)
            inSospeso.emplace(id, std::move(rispondi));
        else
            rispondi(!rifiuta);
        return id;
    }
    void lasciaBlocco(std::uint32_t id) override {
        tenute.erase(id);
        inSospeso.erase(id);
        lasciate.push_back(id);
    }
    // The slow one's answer to hold `id`, unless it was let go.
    void rispondi(std::uint32_t id, bool preso) {
        const auto voce = inSospeso.find(id);
        if (voce == inSospeso.end()) return;
        const auto risposta = std::move(voce->second);
        inSospeso.erase(voce);
        risposta(preso);
    }

    bool rifiuta = false;
    bool lenta = false;
    std::map<std::uint32_t, std::function<void(bool preso)>> inSospeso;
    std::uint32_t ultimo = 0;
    std::vector<std::pair<bool, std::string>> chieste;
    std::set<std::uint32_t> tenute;
    std::vector<std::uint32_t> lasciate;
};

// The standby's log texts after their tag, in order.
inline std::vector<std::string> testi(const CapturedLog& log) {
    std::vector<std::string> righe;
    for (const auto& riga : log.lines())
        if (auto at = riga.find("] [Schermo] "); at != std::string::npos) righe.push_back(riga.substr(at + 12));
    return righe;
}

} // namespace orvanto
