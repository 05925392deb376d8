#pragma once

// For tests only: an MCP client as AI clients are, on the standard input
// and output of the program it starts (`orvanto-mcp`): argv only, no shell,
// the environment it is given, before it the start of an argument vector
// that enters a side (TwoMachines::enter), when asked. It writes one JSON
// object a line and reads the lines back with deadlines; every line both
// ways is kept with its time in `trascrizione()`, for a failure to show.
//
// As a client it sends `initialize`, then `notifications/initialized`, then
// requests with rising ids (1 is the initialize's). Waiting for one reply
// keeps every other line that comes meanwhile, a notification or another
// request's reply, for the test to take later (`prossimo`, `notifiche`).
//
// `formaNonValida` judges a reply as a client's own validation would: the
// JSON-RPC frame, and the result against the shape its method promises.
// `schemiNonValidi` judges every tool's inputSchema against the JSON Schema
// 2020-12 metaschema with Debian's python3-jsonschema.
//
// The program's standard error is kept apart (`errori()`). It is killed when
// the object goes, or when the thread that made it ends (spawnProcess).

#include "support/ChildProcess.hpp"
#include "support/TemporaryFolder.hpp"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <deque>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orvanto {

class ClienteMCP {
public:
    using Clock = std::chrono::steady_clock;
    using json = nlohmann::json;

    // One line of the conversation, either way, without its line feed.
    struct Riga {
        Clock::duration quando; // since the program started
        bool inviata;           // by the client
        std::string testo;
    };

    // Starts `ingresso` (may be empty) followed by `programma`, with
    // `ambiente` alone as its environment. `nome` is the client's name in
    // its initialize.
    ClienteMCP(std::vector<std::string> ingresso, const std::string& programma, const std::vector<std::string>& ambiente,
               std::string nome = "cliente-di-prova")
        : nome_(std::move(nome)), inizio_(Clock::now()) {
        ingresso.push_back(programma);
        int in[2], out[2], err[2];
        if (::pipe2(in, O_CLOEXEC) != 0) return;
        if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return;
        pid_ = spawnProcess(ingresso, ambiente, {{0, in[0]}, {1, out[1]}, {2, err[1]}});
        ::close(in[0]);
        ::close(out[1]);
        ::close(err[1]);
        ingresso_ = in[1];
        uscita_ = out[0];
        errori_ = err[0];
        // A write to a program that has ended fails here instead of ending the test.
        ::signal(SIGPIPE, SIG_IGN);
    }
    ~ClienteMCP() {
        chiudiIngresso();
        for (int fd : {uscita_, errori_})
            if (fd >= 0) ::close(fd);
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    ClienteMCP(const ClienteMCP&) = delete;
    ClienteMCP& operator=(const ClienteMCP&) = delete;

    bool avviato() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    const std::string& nome() const { return nome_; }

    // --- Lines as they stand

    // Writes `byte` as they are, whole: false when the program took them not
    // (its input closed).
    bool scrivi(std::string_view byte) {
        registra(true, byte);
        while (!byte.empty()) {
            const ssize_t n = ::write(ingresso_, byte.data(), byte.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            byte.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }
    bool mandaRiga(const std::string& riga) { return scrivi(riga + "\n"); }
    bool manda(const json& messaggio) { return mandaRiga(messaggio.dump()); }

    // The next line the program writes within `limite`, without its line
    // feed; none when no whole line came (or its output ended). Lines kept
    // while waiting for a reply come first.
    std::optional<std::string> riga(Clock::duration limite = std::chrono::seconds(30)) {
        if (!tenute_.empty()) {
            std::string prima = std::move(tenute_.front());
            tenute_.pop_front();
            return prima;
        }
        return leggiRiga(limite);
    }
    // The next line parsed; a value that is not an object (discarded, null)
    // when the line is not JSON; none when no line came.
    std::optional<json> prossimo(Clock::duration limite = std::chrono::seconds(30)) {
        const auto testo = riga(limite);
        if (!testo) return std::nullopt;
        return json::parse(*testo, nullptr, false);
    }
    // Whether the program writes nothing for `durata`: a line that does come
    // is kept for `riga`.
    bool silenzio(Clock::duration durata) {
        if (!tenute_.empty()) return false;
        if (auto testo = leggiRiga(durata)) {
            tenute_.push_back(std::move(*testo));
            return false;
        }
        return true;
    }

    // --- The client

    // The id the next request gets.
    long long prossimoId() const { return id_; }

    // Sends a request with the next id: that id.
    long long richiedi(const std::string& metodo, const json& parametri = json()) {
        json messaggio{{"jsonrpc", "2.0"}, {"id", id_}, {"method", metodo}};
        if (!parametri.is_null()) messaggio["params"] = parametri;
        manda(messaggio);
        return id_++;
    }
    void notifica(const std::string& metodo, const json& parametri = json()) {
        json messaggio{{"jsonrpc", "2.0"}, {"method", metodo}};
        if (!parametri.is_null()) messaggio["params"] = parametri;
        manda(messaggio);
    }
    // The reply to request `id`, once it comes within `limite`: every other
    // line read meanwhile is kept, in order. Null when it does not come.
    json risposta(const json& id, Clock::duration limite = std::chrono::seconds(30)) {
        for (auto it = tenute_.begin(); it != tenute_.end(); ++it)
            if (const json m = json::parse(*it, nullptr, false); risponde(m, id)) {
                tenute_.erase(it);
                return m;
            }
        const auto fine = Clock::now() + limite;
        while (auto testo = leggiRiga(fine - Clock::now())) {
            json m = json::parse(*testo, nullptr, false);
            if (risponde(m, id)) return m;
            tenute_.push_back(std::move(*testo));
        }
        return json();
    }
    json chiedi(const std::string& metodo, const json& parametri = json(),
                Clock::duration limite = std::chrono::seconds(30)) {
        return risposta(richiedi(metodo, parametri), limite);
    }
    long long chiama(const std::string& attrezzo, const json& argomenti = json::object()) {
        return richiedi("tools/call", {{"name", attrezzo}, {"arguments", argomenti}});
    }
    // A tool's result (the reply's "result"), null when no reply came or it
    // was an error.
    json attrezzo(const std::string& attrezzo, const json& argomenti = json::object(),
                  Clock::duration limite = std::chrono::seconds(30)) {
        const json r = risposta(chiama(attrezzo, argomenti), limite);
        return r.is_object() && r.contains("result") ? r["result"] : json();
    }
    // The handshake: initialize with `versione` and the client's name, its
    // reply, then notifications/initialized. The reply, null when none came.
    json inizializza(const std::string& versione = "2025-11-25", Clock::duration limite = std::chrono::seconds(30)) {
        const json r = chiedi("initialize",
                              {{"protocolVersion", versione},
                               {"capabilities", json::object()},
                               {"clientInfo", {{"name", nome_}, {"version", "1.0"}}}},
                              limite);
        if (!r.is_null()) notifica("notifications/initialized");
        return r;
    }
    // The lines kept so far that are notifications (no id, a method), taken
    // out of the kept lines.
    std::vector<json> notifiche() {
        std::vector<json> trovate;
        for (auto it = tenute_.begin(); it != tenute_.end();)
            if (const json m = json::parse(*it, nullptr, false);
                m.is_object() && !m.contains("id") && m.contains("method")) {
                trovate.push_back(m);
                it = tenute_.erase(it);
            } else {
                ++it;
            }
        return trovate;
    }

    // --- Its end

    void chiudiIngresso() {
        if (ingresso_ >= 0) ::close(ingresso_);
        ingresso_ = -1;
    }
    // Stops reading its output for good: the program's writes then fill the pipe.
    void chiudiUscita() {
        if (uscita_ >= 0) ::close(uscita_);
        uscita_ = -1;
    }
    void segnale(int numero) const {
        if (pid_ > 0) ::kill(pid_, numero);
    }
    // The exit status, -1 for a signal; none when it has not ended within `limite`.
    std::optional<int> fine(Clock::duration limite = std::chrono::seconds(30)) {
        if (pid_ <= 0) return stato_;
        const int attesa = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
        pollfd p{attesa, POLLIN, 0};
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(limite).count();
        const bool finito = attesa >= 0 && ::poll(&p, 1, static_cast<int>(ms)) > 0;
        if (attesa >= 0) ::close(attesa);
        if (!finito) return std::nullopt;
        int stato = 0;
        ::waitpid(pid_, &stato, 0);
        pid_ = -1;
        stato_ = WIFEXITED(stato) ? WEXITSTATUS(stato) : -1;
        return stato_;
    }
    // What it wrote on its standard error so far.
    std::string errori() {
        char blocco[4096];
        for (;;) {
            pollfd p{errori_, POLLIN, 0};
            if (errori_ < 0 || ::poll(&p, 1, 0) <= 0) break;
            const ssize_t n = ::read(errori_, blocco, sizeof blocco);
            if (n <= 0) break;
            erroriLetti_.append(blocco, static_cast<std::size_t>(n));
        }
        return erroriLetti_;
    }

    // --- What was said

    const std::vector<Riga>& righe() const { return righe_; }
    // One line each, "+<ms> > " sent or "+<ms> < " received; a long line
    // is cut after 2000 bytes with its length.
    std::string trascrizione() const {
        std::ostringstream testo;
        for (const auto& r : righe_) {
            testo << "+" << std::chrono::duration_cast<std::chrono::milliseconds>(r.quando).count()
                  << (r.inviata ? " > " : " < ");
            if (r.testo.size() > 2000)
                testo << r.testo.substr(0, 2000) << "… (" << r.testo.size() << " bytes)";
            else
                testo << r.testo;
            testo << "\n";
        }
        return testo.str();
    }

    // --- A client's validation

    // Why `reply` is not a well-formed JSON-RPC reply to a request of
    // `metodo`; empty when it is. An error reply is judged by its frame only.
    static std::string formaNonValida(const json& reply, std::string_view metodo) {
        if (!reply.is_object()) return "not an object: " + reply.dump();
        if (reply.value("jsonrpc", json()) != "2.0") return "jsonrpc is not \"2.0\"";
        if (!reply.contains("id") || !(reply["id"].is_string() || reply["id"].is_number() || reply["id"].is_null()))
            return "no string or number id";
        if (reply.contains("result") == reply.contains("error")) return "not exactly one of result and error";
        if (reply.contains("error")) {
            const json& e = reply["error"];
            if (!e.is_object() || !e.contains("code") || !e["code"].is_number_integer() || !e.contains("message") ||
                !e["message"].is_string())
                return "error without an integer code and a string message";
            return "";
        }
        const json& r = reply["result"];
        if (!r.is_object()) return "result is not an object";
        if (r.contains("resultType") && r["resultType"] != "complete") return "resultType is not \"complete\"";
        const auto testo = [&](const json& o, const char* k) { return o.is_object() && o.contains(k) && o[k].is_string(); };
        if (metodo == "initialize") {
            if (!testo(r, "protocolVersion")) return "initialize without a protocolVersion";
            if (!r.contains("capabilities") || !r["capabilities"].is_object()) return "initialize without capabilities";
            if (!r.contains("serverInfo") || !testo(r["serverInfo"], "name") || !testo(r["serverInfo"], "version"))
                return "initialize without a serverInfo name and version";
            if (r.contains("instructions") && !r["instructions"].is_string()) return "instructions are not text";
        } else if (metodo == "server/discover") {
            if (!r.contains("supportedVersions") || !r["supportedVersions"].is_array()) return "no supportedVersions";
            for (const auto& v : r["supportedVersions"])
                if (!v.is_string()) return "a supported version is not text";
            if (!r.contains("capabilities") || !r["capabilities"].is_object()) return "no capabilities";
        } else if (metodo == "tools/list") {
            if (!r.contains("tools") || !r["tools"].is_array()) return "tools/list without a tools array";
            for (const auto& t : r["tools"]) {
                if (!testo(t, "name")) return "a tool without a name";
                if (!t.contains("inputSchema") || !t["inputSchema"].is_object() ||
                    t["inputSchema"].value("type", json()) != "object")
                    return "tool " + t["name"].get<std::string>() + ": its inputSchema is not of type object";
                if (t.contains("description") && !t["description"].is_string())
                    return "tool " + t["name"].get<std::string>() + ": its description is not text";
            }
        } else if (metodo == "tools/call") {
            if (!r.contains("content") || !r["content"].is_array() || r["content"].empty())
                return "tools/call without content";
            for (const auto& c : r["content"])
                if (!c.is_object() || c.value("type", json()) != "text" || !testo(c, "text"))
                    return "a content item that is not text";
            if (!r.contains("structuredContent") || !r["structuredContent"].is_object())
                return "tools/call without structuredContent";
            if (!r.contains("isError") || !r["isError"].is_boolean()) return "tools/call without a Boolean isError";
        }
        return "";
    }

    struct GiudizioSchemi {
        // Why they could not be judged here (to skip with); empty when they were.
        std::string impossibile;
        // Each tool whose inputSchema is not a valid 2020-12 schema, with why.
        std::map<std::string, std::string> errori;
    };
    static GiudizioSchemi schemiNonValidi(const json& attrezzi) {
        GiudizioSchemi giudizio;
        std::string uscita;
        if (runChild({"/usr/bin/python3", "-c", "import jsonschema"}, &uscita) != 0) {
            giudizio.impossibile = "python3-jsonschema is not installed (scripts/deps)";
            return giudizio;
        }
        TemporaryFolder cartella;
        cartella.write("attrezzi.json", attrezzi.dump());
        const std::string script = R"(
import json, sys
from jsonschema import Draft202012Validator
from jsonschema.exceptions import SchemaError
errori = {}
for t in json.load(open(sys.argv[1])):
    try:
        Draft202012Validator.check_schema(t["inputSchema"])
    except SchemaError as e:
        errori[t["name"]] = e.message
print(json.dumps(errori))
)";
        uscita.clear();
        if (runChild({"/usr/bin/python3", "-c", script, (cartella.path() / "attrezzi.json").string()}, &uscita) != 0) {
            giudizio.errori["?"] = uscita;
            return giudizio;
        }
        const json esito = json::parse(uscita, nullptr, false);
        if (!esito.is_object()) giudizio.errori["?"] = uscita;
        else
            for (const auto& [nome, perche] : esito.items()) giudizio.errori[nome] = perche.get<std::string>();
        return giudizio;
    }

private:
    static bool risponde(const json& m, const json& id) {
        return m.is_object() && m.contains("id") && m["id"] == id && !m.contains("method");
    }

    void registra(bool inviata, std::string_view testo) {
        // A write of several lines is kept line by line.
        while (!testo.empty()) {
            const auto a = testo.find('\n');
            righe_.push_back({Clock::now() - inizio_, inviata, std::string(testo.substr(0, a))});
            if (a == std::string_view::npos) break;
            testo.remove_prefix(a + 1);
        }
    }

    std::optional<std::string> leggiRiga(Clock::duration limite) {
        const auto fine = Clock::now() + limite;
        for (;;) {
            if (const auto a = letto_.find('\n'); a != std::string::npos) {
                std::string riga = letto_.substr(0, a);
                letto_.erase(0, a + 1);
                righe_.push_back({Clock::now() - inizio_, false, riga});
                return riga;
            }
            const auto resta = std::chrono::duration_cast<std::chrono::milliseconds>(fine - Clock::now());
            if (uscita_ < 0 || resta.count() <= 0) return std::nullopt;
            pollfd p{uscita_, POLLIN, 0};
            const int pronto = ::poll(&p, 1, static_cast<int>(resta.count()));
            if (pronto < 0 && errno == EINTR) continue;
            if (pronto <= 0) return std::nullopt;
            char blocco[65536];
            const ssize_t n = ::read(uscita_, blocco, sizeof blocco);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return std::nullopt;
            letto_.append(blocco, static_cast<std::size_t>(n));
        }
    }

    std::string nome_;
    Clock::time_point inizio_;
    pid_t pid_ = -1;
    std::optional<int> stato_;
    int ingresso_ = -1, uscita_ = -1, errori_ = -1;
    long long id_ = 1;
    std::string letto_;
    std::deque<std::string> tenute_;
    std::vector<Riga> righe_;
    std::string erroriLetti_;
};

} // namespace orvanto
