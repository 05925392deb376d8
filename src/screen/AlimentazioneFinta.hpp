#pragma once

#include "screen/AlimentazioneAttesa.hpp"

#include "platform/dispatch/WorkQueue.hpp"

#include "support/CapturedLog.hpp"

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace orvanto {

// Holds answered on the queue given, granted unless told otherwise; for
// tests of the standby.
class AlimentazioneFinta final : public AlimentazioneAttesa {
public:
    std::optional<std::uint32_t> prendiBlocco(bool schermo, const std::string& motivo, WorkQueue& coda,
                                              SuRisposta risposta) override {
        const std::uint32_t id = ++ultimo;
        chieste.push_back({schermo, motivo});
        tenute.insert(id);
        coda.async([id, risposta, preso = !rifiuta] { risposta(id, {preso, preso ? "" : "no"}); });
        return id;
    }
    void lasciaBlocco(std::uint32_t id) override {
        tenute.erase(id);
        lasciate.push_back(id);
    }

    bool rifiuta = false;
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
