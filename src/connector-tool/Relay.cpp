#include "connector-tool/Relay.hpp"

#include "connector-tool/AvvioApp.hpp"
#include "connector/mcp/RiparaUTF8.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <thread>

namespace orvanto {
namespace {

using nlohmann::json;

constexpr std::size_t dimensioneBlocco = 65536;
const std::string listaCambiata = R"({"jsonrpc":"2.0","method":"notifications/tools/list_changed"})";
// Our reply to a client line past the cap: the line has no id to answer.
const std::string rigaTroppoLunga = R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid Request"}})";

constexpr std::string_view assenteIt =
    "Orvanto non risponde: è chiusa, oppure in «Assistenti» il connettore per gli assistenti è spento. "
    "Apri Orvanto e accendi il connettore, poi riprova.";
constexpr std::string_view assenteEn =
    "Orvanto isn't answering: it's closed, or the assistants connector is off in “Assistants”. Open "
    "Orvanto and turn the connector on, then try again.";
constexpr std::string_view cadutaIt = "Orvanto si è chiuso mentre rispondeva: riprova fra un momento.";
constexpr std::string_view cadutaEn = "Orvanto closed while answering: try again in a moment.";

bool scriviTutto(int fd, std::string_view testo, bool socket) {
    while (!testo.empty()) {
        const ssize_t n = socket ? ::send(fd, testo.data(), testo.size(), MSG_NOSIGNAL)
                                 : ::write(fd, testo.data(), testo.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        testo.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

std::optional<json> oggetto(const std::string& riga) {
    auto valore = json::parse(riga, nullptr, false);
    if (!valore.is_object()) return std::nullopt;
    return valore;
}

bool spazio(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

} // namespace

std::optional<std::string> chiaveRichiesta(const json& id) {
    if (id.is_string()) return "s:" + id.get<std::string>();
    if (id.is_number()) return "n:" + id.dump();
    return std::nullopt;
}

bool eAzioneUtente(const json& richiesta) {
    if (!richiesta.is_object() || richiesta.value("method", json()) != "tools/call") return false;
    const auto parametri = richiesta.find("params");
    if (parametri == richiesta.end() || !parametri->is_object()) return false;
    const auto nome = parametri->find("name");
    return nome != parametri->end() && nome->is_string() &&
           SessioneMCP::nomiAzioni().contains(nome->get<std::string>());
}

std::vector<std::string> dividiRighe(std::string& buffer) {
    std::vector<std::string> righe;
    std::size_t inizio = 0;
    for (auto fine = buffer.find('\n'); fine != std::string::npos; fine = buffer.find('\n', inizio)) {
        std::string riga = riparaUTF8(std::string_view(buffer).substr(inizio, fine - inizio));
        inizio = fine + 1;
        std::size_t a = 0, b = riga.size();
        while (a < b && spazio(static_cast<unsigned char>(riga[a]))) ++a;
        while (b > a && spazio(static_cast<unsigned char>(riga[b - 1]))) --b;
        if (a < b) righe.push_back(riga.substr(a, b - a));
    }
    buffer.erase(0, inizio);
    return righe;
}

Relay::Tempi Relay::Tempi::scalati(double fattore) const {
    const auto per = [fattore](std::chrono::milliseconds d) {
        return std::chrono::milliseconds(static_cast<std::chrono::milliseconds::rep>(std::llround(d.count() * fattore)));
    };
    return {per(grazia), per(graziaAzione), per(pollDopoFine), per(attesaAvvio), per(passoAvvio), per(intervalloAvvii)};
}

Relay::Relay(Ambiente ambiente) : ambiente_(std::move(ambiente)), blocco_(dimensioneBlocco) {
    if (!ambiente_.dormi) ambiente_.dormi = [](Orologio::duration d) { std::this_thread::sleep_for(d); };
    if (!ambiente_.avvia) ambiente_.avvia = AvvioApp::avviaStaccato;
    assente_ = std::make_shared<Assente>(testo("connettore.mcp.assente", assenteIt, assenteEn));
    sessione_ = SessioneMCP::crea(assente_, ambiente_.versioneApp, nullptr);
}

Relay::~Relay() {
    if (fd_ >= 0) ::close(fd_);
}

std::string Relay::testo(std::string_view chiave, std::string_view it, std::string_view en) const {
    if (auto trovato = ambiente_.testi.find(std::string(chiave)); trovato != ambiente_.testi.end())
        return trovato->second;
    return std::string(ambiente_.italiano ? it : en);
}

int Relay::collega() const { return AvvioApp::collegaSocket(ambiente_.percorsoSocket); }

int Relay::esegui() {
    try {
        fd_ = collega();
        for (;;) {
            if (fineInput_) {
                if (inAttesa_.empty() || fd_ < 0) break;
                if (ambiente_.adesso() - *fineInput_ > grazia()) break;
            }
            pollfd attese[2] = {{fineInput_ ? -1 : ambiente_.ingresso, POLLIN, 0}, {fd_, POLLIN, 0}};
            const int quanti = fd_ >= 0 ? 2 : 1;
            const int limite = fineInput_ ? static_cast<int>(ambiente_.tempi.pollDopoFine.count()) : -1;
            if (::poll(attese, quanti, limite) < 0) {
                if (errno == EINTR) continue;
                return 1;
            }
            if (quanti == 2 && attese[1].revents != 0) {
                ssize_t n;
                do n = ::read(fd_, blocco_.data(), blocco_.size());
                while (n < 0 && errno == EINTR);
                if (n <= 0) {
                    connessionePersa();
                } else {
                    bufferApp_.append(blocco_.data(), static_cast<std::size_t>(n));
                    for (const auto& riga : dividiRighe(bufferApp_)) rigaDallApp(riga);
                    if (bufferApp_.size() > limiteRiga) connessionePersa();
                }
            }
            if (attese[0].revents != 0) {
                ssize_t n;
                do n = ::read(ambiente_.ingresso, blocco_.data(), blocco_.size());
                while (n < 0 && errno == EINTR);
                if (n <= 0) {
                    fineInput_ = ambiente_.adesso();
                    continue;
                }
                daCliente(std::string_view(blocco_.data(), static_cast<std::size_t>(n)));
            }
        }
    } catch (const Uscita&) {
    }
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    return 0;
}

void Relay::daCliente(std::string_view letti) {
    for (;;) {
        if (scartaFinoACapo_) {
            const auto capo = letti.find('\n');
            if (capo == std::string_view::npos) return;
            letti.remove_prefix(capo + 1);
            scartaFinoACapo_ = false;
        }
        const auto capo = letti.find('\n');
        if (bufferCliente_.size() + std::min(capo, letti.size()) > limiteRiga) {
            bufferCliente_.clear();
            scartaFinoACapo_ = true;
            scriviRiga(rigaTroppoLunga);
            continue;
        }
        if (capo == std::string_view::npos) {
            bufferCliente_.append(letti);
            return;
        }
        bufferCliente_.append(letti.substr(0, capo + 1));
        letti.remove_prefix(capo + 1);
        for (const auto& riga : dividiRighe(bufferCliente_)) rigaDalCliente(riga);
    }
}

std::chrono::milliseconds Relay::grazia() const {
    for (const auto& voce : inAttesa_)
        if (eAzioneUtente(voce.richiesta)) return ambiente_.tempi.graziaAzione;
    return ambiente_.tempi.grazia;
}

void Relay::scriviRiga(const std::string& riga) {
    if (!scriviTutto(ambiente_.uscita, riga + '\n', false)) throw Uscita{};
}

void Relay::rispondiLocale(const std::string& riga) {
    if (auto risposta = sessione_->rispondiSubito(riga)) scriviRiga(*risposta);
}

void Relay::rigaDalCliente(const std::string& riga) {
    const auto richiesta = oggetto(riga);
    bool inoltrata = false;
    if (fd_ < 0) {
        rinnovaSessione();
        if (fd_ < 0 && richiesta && eAzioneUtente(*richiesta)) avviaApp();
    }
    if (fd_ >= 0) {
        if (scriviTutto(fd_, riga + '\n', true)) {
            inoltrata = true;
        } else {
            connessionePersa();
        }
    }
    if (!inoltrata) {
        rispondiLocale(riga);
    } else if (richiesta && richiesta->contains("method") && richiesta->contains("id")) {
        if (auto chiave = chiaveRichiesta((*richiesta)["id"])) inAttesa_.push_back({*chiave, riga, *richiesta});
    }
    if (richiesta && richiesta->value("method", json()) == "initialize") inizializzazione_ = *richiesta;
}

void Relay::rigaDallApp(const std::string& riga) {
    if (const auto risposta = oggetto(riga); risposta && risposta->contains("id")) {
        if (auto chiave = chiaveRichiesta((*risposta)["id"])) {
            if (rinnovi_.erase(*chiave) > 0) return;
            std::erase_if(inAttesa_, [&](const RichiestaInAttesa& voce) { return voce.chiave == *chiave; });
        }
    }
    scriviRiga(riga);
}

void Relay::rinnovaSessione() {
    const int fd = collega();
    if (fd < 0) return;
    fd_ = fd;
    if (!inizializzazione_) return;
    const std::string id = "orvanto-rinnovo-" + std::to_string(++contatoreRinnovi_);
    json copia = *inizializzazione_;
    copia["id"] = id;
    if (!scriviTutto(fd_, copia.dump(-1, ' ', false, json::error_handler_t::replace) + '\n', true)) {
        connessionePersa();
        return;
    }
    rinnovi_.insert("s:" + id);
    scriviRiga(listaCambiata);
}

void Relay::connessionePersa() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    auto pendenti = std::move(inAttesa_);
    inAttesa_.clear();
    rinnovi_.clear();
    bufferApp_.clear();
    for (const auto& voce : pendenti) {
        if (voce.richiesta.value("method", json()) == "tools/call") {
            const std::string caduta = testo("connettore.mcp.caduta", cadutaIt, cadutaEn);
            const json risposta = {
                {"jsonrpc", "2.0"},
                {"id", voce.richiesta["id"]},
                {"result",
                 {{"content", json::array({{{"type", "text"}, {"text", caduta}}})},
                  {"structuredContent", {{"available", false}, {"summary", caduta}}},
                  {"isError", true}}}};
            scriviRiga(risposta.dump(-1, ' ', false, json::error_handler_t::replace));
        } else {
            rispondiLocale(voce.riga);
        }
    }
}

void Relay::avviaApp() {
    const auto impostazioni = ambiente_.impostazioni();
    // Only the boolean true: a missing key, a number or a text is off.
    const auto acceso = impostazioni.find("connettore.assistenti");
    const bool* vero = acceso == impostazioni.end() ? nullptr : std::get_if<bool>(&acceso->second);
    if (!vero || !*vero) return;
    if (!ambiente_.schermo) return;
    const auto adesso = ambiente_.adesso();
    if (ultimoAvvio_ && adesso - *ultimoAvvio_ < ambiente_.tempi.intervalloAvvii) return;
    ultimoAvvio_ = adesso;
    std::optional<std::filesystem::path> programma;
    if (auto app = impostazioni.find("connettore.percorsoApp"); app != impostazioni.end())
        if (auto* percorso = std::get_if<std::string>(&app->second)) programma = AvvioApp::programmaFidato(*percorso);
    if (!programma && ambiente_.ripiego) programma = AvvioApp::programmaFidato(ambiente_.ripiego->string());
    if (!programma || !ambiente_.avvia({programma->string(), "--dal-connettore"})) return;
    const auto entro = adesso + ambiente_.tempi.attesaAvvio;
    while (fd_ < 0 && ambiente_.adesso() < entro) {
        ambiente_.dormi(ambiente_.tempi.passoAvvio);
        rinnovaSessione();
    }
}

} // namespace orvanto
