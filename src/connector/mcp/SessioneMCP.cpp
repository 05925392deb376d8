#include "connector/mcp/SessioneMCP.hpp"

#include "connector/mcp/RiparaUTF8.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace orvanto {

using nlohmann::json;

struct SessioneMCP::Richiesta {
    json id;          // null when the message has none
    bool haId = false;
    bool versionata = false; // its metadata named a supported version
};

namespace {

// Deeper lines are refused before parsing, so that no input, however long,
// makes a parse or a walk over its result recurse without bound.
constexpr int profonditaMassima = 64;
constexpr std::size_t scalariNome = 80;

bool troppoProfonda(std::string_view testo) {
    int profondita = 0;
    bool inStringa = false;
    bool escape = false;
    for (const char c : testo) {
        if (inStringa) {
            if (escape)
                escape = false;
            else if (c == '\\')
                escape = true;
            else if (c == '"')
                inStringa = false;
        } else if (c == '"') {
            inStringa = true;
        } else if (c == '[' || c == '{') {
            if (++profondita > profonditaMassima) return true;
        } else if (c == ']' || c == '}') {
            --profondita;
        }
    }
    return false;
}

// A client's name as it may be shown: no control or format character (bidi
// overrides among them), at most 80 scalars.
std::string nomePulito(std::string_view nome) {
    const auto* byte = reinterpret_cast<const std::uint8_t*>(nome.data());
    const auto n = static_cast<std::int32_t>(nome.size());
    std::string pulito;
    std::size_t tenuti = 0;
    for (std::int32_t i = 0; i < n && tenuti < scalariNome;) {
        const std::int32_t inizio = i;
        UChar32 c;
        U8_NEXT(byte, i, n, c);
        if (c < 0) {
            pulito += "\xEF\xBF\xBD";
        } else {
            const auto tipo = u_charType(c);
            if (tipo == U_CONTROL_CHAR || tipo == U_FORMAT_CHAR) continue;
            pulito.append(nome.data() + inizio, static_cast<std::size_t>(i - inizio));
        }
        ++tenuti;
    }
    return pulito;
}

// Only what JSON can carry: no NaN or infinity, no binary value.
bool soloJSON(const json& valore) {
    switch (valore.type()) {
    case json::value_t::number_float:
        return std::isfinite(valore.get<double>());
    case json::value_t::array:
    case json::value_t::object:
        return std::all_of(valore.begin(), valore.end(), [](const json& v) { return soloJSON(v); });
    case json::value_t::binary:
    case json::value_t::discarded:
        return false;
    default:
        return true;
    }
}

// Bad bytes in a text (a peer's file name, a log line) are written as U+FFFD,
// never a failed reply.
std::string scritta(const json& messaggio) {
    return messaggio.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string rigaErrore(const json& id, int codice, std::string messaggio, json dati = nullptr) {
    json errore{{"code", codice}, {"message", std::move(messaggio)}};
    if (!dati.is_null()) errore["data"] = std::move(dati);
    return scritta({{"jsonrpc", "2.0"}, {"id", id}, {"error", std::move(errore)}});
}

// A success reply, or "Internal error" when JSON cannot carry the result as
// it is: never a reply whose values were silently changed. (An id always can:
// the parser refuses numbers out of range.)
std::string rigaRisultato(const json& id, json risultato) {
    if (!soloJSON(risultato)) return rigaErrore(id, -32603, "Internal error");
    return scritta({{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(risultato)}});
}

const json& capacita() {
    static const json valore{{"tools", {{"listChanged", true}}}};
    return valore;
}

const json* membro(const json& oggetto, std::string_view nome, json::value_t tipo) {
    const auto trovato = oggetto.find(nome);
    if (trovato == oggetto.end() || trovato->type() != tipo) return nullptr;
    return &*trovato;
}

const std::string* testoDi(const json& oggetto, std::string_view nome) {
    const json* valore = membro(oggetto, nome, json::value_t::string);
    return valore ? &valore->get_ref<const std::string&>() : nullptr;
}

// The "name" of a "clientInfo" object, when there is one.
const std::string* nomeCliente(const json& oggetto, std::string_view chiave) {
    const json* info = membro(oggetto, chiave, json::value_t::object);
    return info ? testoDi(*info, "name") : nullptr;
}

bool tra(const std::vector<std::string>& versioni, const std::string& versione) {
    return std::find(versioni.begin(), versioni.end(), versione) != versioni.end();
}

} // namespace

std::shared_ptr<SessioneMCP> SessioneMCP::crea(std::weak_ptr<Attrezzi> attrezzi, std::string versioneApp,
                                               SuChiamata suChiamata) {
    return std::make_shared<SessioneMCP>(Chiave{}, std::move(attrezzi), std::move(versioneApp), std::move(suChiamata));
}

SessioneMCP::SessioneMCP(Chiave, std::weak_ptr<Attrezzi> attrezzi, std::string versioneApp, SuChiamata suChiamata)
    : attrezzi_(std::move(attrezzi)), versioneApp_(std::move(versioneApp)), suChiamata_(std::move(suChiamata)) {}

const std::vector<std::string>& SessioneMCP::versioniRecenti() {
    static const std::vector<std::string> versioni{"2026-07-28"};
    return versioni;
}

const std::vector<std::string>& SessioneMCP::versioniInizializzazione() {
    static const std::vector<std::string> versioni{"2025-11-25", "2025-06-18", "2025-03-26", "2024-11-05"};
    return versioni;
}

const std::vector<std::string>& SessioneMCP::versioniSupportate() {
    static const std::vector<std::string> versioni = [] {
        auto tutte = versioniRecenti();
        tutte.insert(tutte.end(), versioniInizializzazione().begin(), versioniInizializzazione().end());
        return tutte;
    }();
    return versioni;
}

void SessioneMCP::ricevi(std::string_view riga, Risposta risposta) {
    bool differita = false;
    auto subito = gestisci(riga, differita, risposta);
    if (!differita) risposta(std::move(subito));
}

std::optional<std::string> SessioneMCP::rispondiSubito(std::string_view riga) {
    bool differita = false;
    return gestisci(riga, differita, nullptr);
}

std::optional<std::string> SessioneMCP::gestisci(std::string_view riga, bool& differita, Risposta risposta) {
    differita = false;
    const std::string testo = riparaUTF8(riga);
    if (troppoProfonda(testo)) return rigaErrore(nullptr, -32700, "Parse error");
    const json messaggio = json::parse(testo, nullptr, false);
    if (messaggio.is_discarded()) return rigaErrore(nullptr, -32700, "Parse error");
    if (messaggio.is_array()) return rigaErrore(nullptr, -32600, "Batch requests are not supported");
    if (!messaggio.is_object()) return rigaErrore(nullptr, -32600, "Invalid Request");

    Richiesta richiesta;
    // A Boolean id is no id: is_number() is false for it.
    if (const auto id = messaggio.find("id"); id != messaggio.end() && (id->is_string() || id->is_number())) {
        richiesta.id = *id;
        richiesta.haId = true;
    }
    const std::string* metodo = testoDi(messaggio, "method");
    if (!metodo) {
        if (messaggio.contains("result") || messaggio.contains("error")) return std::nullopt;
        return rigaErrore(richiesta.id, -32600, "Invalid Request");
    }
    static const json vuoto = json::object();
    const json* trovati = membro(messaggio, "params", json::value_t::object);
    const json& parametri = trovati ? *trovati : vuoto;

    if (const json* meta = membro(parametri, "_meta", json::value_t::object)) {
        if (const std::string* chiesta = testoDi(*meta, "io.modelcontextprotocol/protocolVersion")) {
            if (!tra(versioniSupportate(), *chiesta)) {
                if (!richiesta.haId) return std::nullopt;
                return rigaErrore(richiesta.id, -32022, "Unsupported protocol version",
                                  {{"supported", versioniSupportate()}, {"requested", *chiesta}});
            }
            richiesta.versionata = true;
        }
        if (const std::string* nome = nomeCliente(*meta, "io.modelcontextprotocol/clientInfo"))
            cliente = nomePulito(*nome);
    }
    if (!richiesta.haId) return std::nullopt;

    if (*metodo == "initialize") {
        const std::string* chiesta = testoDi(parametri, "protocolVersion");
        versione = chiesta && tra(versioniInizializzazione(), *chiesta) ? *chiesta : "2025-11-25";
        if (const std::string* nome = nomeCliente(parametri, "clientInfo")) cliente = nomePulito(*nome);
        return rigaRisultato(richiesta.id, {{"protocolVersion", *versione},
                                            {"capabilities", capacita()},
                                            {"serverInfo", serverInfo()},
                                            {"instructions", istruzioni(versioneApp_)}});
    }
    if (*metodo == "server/discover") {
        return rigaRisultato(richiesta.id, {{"resultType", "complete"},
                                            {"supportedVersions", versioniSupportate()},
                                            {"capabilities", capacita()},
                                            {"_meta", {{"io.modelcontextprotocol/serverInfo", serverInfo()}}},
                                            {"instructions", istruzioni(versioneApp_)}});
    }
    if (*metodo == "ping") {
        json risultato = json::object();
        if (richiesta.versionata) risultato["resultType"] = "complete";
        return rigaRisultato(richiesta.id, std::move(risultato));
    }
    if (*metodo == "tools/list") {
        json risultato{{"tools", elencoAttrezzi()}};
        if (richiesta.versionata) risultato["resultType"] = "complete";
        return rigaRisultato(richiesta.id, std::move(risultato));
    }
    if (*metodo == "tools/call") return chiamaAttrezzo(richiesta, parametri, differita, std::move(risposta));
    return rigaErrore(richiesta.id, -32601, "Method not found");
}

std::optional<std::string> SessioneMCP::chiamaAttrezzo(const Richiesta& richiesta, const json& parametri,
                                                       bool& differita, Risposta risposta) {
    const std::string* nome = testoDi(parametri, "name");
    if (!nome) return rigaErrore(richiesta.id, -32602, "Missing tool name");
    const json* dati = membro(parametri, "arguments", json::value_t::object);
    const json argomenti = dati ? *dati : json::object();
    const auto fornitore = attrezzi_.lock();
    if (!fornitore) return rigaErrore(richiesta.id, -32602, "Unknown tool: " + nomePulito(*nome));

    // What the completion and this call share: whether it ran, and where its
    // reply goes once this call has returned without it.
    struct Attesa {
        bool completata = false;
        bool differita = false;
        std::optional<std::string> riga;
        Risposta risposta;
    };
    auto attesa = std::make_shared<Attesa>();
    fornitore->chiama(*nome, argomenti, clienteONessuno(),
                      [sessione = weak_from_this(), attesa, richiesta, nome = *nome](std::optional<RispostaAttrezzo> r) {
                          if (attesa->completata) return;
                          attesa->completata = true;
                          std::optional<std::string> riga;
                          if (const auto viva = sessione.lock()) riga = viva->risultato(richiesta, nome, std::move(r));
                          if (!attesa->differita) {
                              attesa->riga = std::move(riga);
                              return;
                          }
                          const auto consegna = std::move(attesa->risposta);
                          if (consegna) consegna(std::move(riga));
                      });
    if (attesa->completata) return std::move(attesa->riga);
    attesa->differita = true;
    attesa->risposta = std::move(risposta);
    differita = true;
    return std::nullopt;
}

std::optional<std::string> SessioneMCP::risultato(const Richiesta& richiesta, const std::string& nome,
                                                  std::optional<RispostaAttrezzo> risposta) {
    if (!risposta) return rigaErrore(richiesta.id, -32602, "Unknown tool: " + nomePulito(nome));
    if (suChiamata_) suChiamata_(clienteONessuno(), nome, !risposta->errore);
    if (!risposta->dati.is_object()) return rigaErrore(richiesta.id, -32603, "Internal error");
    json strutturati = std::move(risposta->dati);
    strutturati["summary"] = risposta->frase;
    json esito{{"content", json::array({{{"type", "text"}, {"text", risposta->frase}}})},
               {"structuredContent", std::move(strutturati)},
               {"isError", risposta->errore}};
    if (richiesta.versionata) esito["resultType"] = "complete";
    return rigaRisultato(richiesta.id, std::move(esito));
}

std::string SessioneMCP::clienteONessuno() const {
    return cliente && !cliente->empty() ? *cliente : "?";
}

json SessioneMCP::serverInfo() const {
    return {{"name", "orvanto"}, {"title", "Orvanto"}, {"version", versioneApp_}};
}

} // namespace orvanto
