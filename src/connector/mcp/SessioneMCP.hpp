#pragma once

#include "connector/mcp/Attrezzi.hpp"

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace orvanto {

// The server side of the Model Context Protocol for one connected client:
// one JSON-RPC 2.0 line in, at most one reply line out. Main thread only.
class SessioneMCP : public std::enable_shared_from_this<SessioneMCP> {
    struct Chiave {};

public:
    // The client's name ("?" when none is known), the tool's name as
    // received, and whether the call succeeded.
    using SuChiamata = std::function<void(const std::string& cliente, const std::string& attrezzo, bool riuscita)>;
    // A reply line without its line feed, or none when no reply is due.
    using Risposta = std::function<void(std::optional<std::string> riga)>;

    // A tool call's completion holds the session weakly, so it is always
    // owned by a shared pointer.
    static std::shared_ptr<SessioneMCP> crea(std::weak_ptr<Attrezzi> attrezzi, std::string versioneApp,
                                             SuChiamata suChiamata);
    SessioneMCP(Chiave, std::weak_ptr<Attrezzi> attrezzi, std::string versioneApp, SuChiamata suChiamata);

    // Set from the client's initialize or request metadata, cleaned; a label
    // only, never the ground of a permission or decision.
    std::optional<std::string> cliente;
    // The protocol version agreed by the last initialize.
    std::optional<std::string> versione;

    // Calls `risposta` exactly once: at once, or, for a tool call its
    // provider completes later, from that completion.
    void ricevi(std::string_view riga, Risposta risposta);
    // For providers that always complete at once: a reply that would come
    // later is dropped.
    std::optional<std::string> rispondiSubito(std::string_view riga);
    // The reply, or none; sets `differita` when the reply will come later
    // through `risposta` instead.
    std::optional<std::string> gestisci(std::string_view riga, bool& differita, Risposta risposta);

    static const std::vector<std::string>& versioniRecenti();
    static const std::vector<std::string>& versioniInizializzazione();
    static const std::vector<std::string>& versioniSupportate();

    // The tools of "tools/list": the read tools, then the action tools.
    static const nlohmann::json& elencoAttrezzi();
    static const nlohmann::json& attrezziInSolaLettura();
    static const nlohmann::json& attrezziAzione();
    static const std::set<std::string, std::less<>>& nomiAzioni();
    static nlohmann::json annotazioni(bool idempotente);

    // The guidance for the assistant given with initialize and server/discover.
    static std::string istruzioni(std::string_view versioneApp);

private:
    struct Richiesta;

    std::optional<std::string> chiamaAttrezzo(const Richiesta& richiesta, const nlohmann::json& parametri,
                                              bool& differita, Risposta risposta);
    std::optional<std::string> risultato(const Richiesta& richiesta, const std::string& nome,
                                         std::optional<RispostaAttrezzo> risposta);
    std::string clienteONessuno() const;
    nlohmann::json serverInfo() const;

    std::weak_ptr<Attrezzi> attrezzi_;
    std::string versioneApp_;
    SuChiamata suChiamata_;
};

} // namespace orvanto
