#include "connector/Assistenti.hpp"

#include "connector/AttrezziOrvanto.hpp"
#include "connector/AzioniAssistenti.hpp"
#include "connector/Comandi.hpp"
#include "connector/mcp/SessioneMCP.hpp"
#include "foundation/AppVersion.hpp"
#include "platform/defaults/Defaults.hpp"
#include "platform/dispatch/Clock.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/log/Log.hpp"
#include "platform/notifications/NotificationCenter.hpp"

#include <array>
#include <cstring>
#include <system_error>

namespace orvanto {
namespace {

using namespace std::chrono_literals;

constexpr auto trattenuta = 60s;

std::string minuscolo(std::string_view testo) {
    std::string risultato(testo);
    for (char& c : risultato)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    return risultato;
}

// What `orvanto-mcp` starts when the application is not running.
std::string questoProgramma() {
    std::error_code errore;
    const auto percorso = std::filesystem::read_symlink("/proc/self/exe", errore);
    return errore ? std::string() : percorso.string();
}

} // namespace

Assistenti& Assistenti::condiviso() {
    static Assistenti assistenti({Defaults::standard(), MainQueue::shared(), Clock::steady(),
                                  [](const Frase& frase, bool ok) { Comandi::condiviso().registra(frase, ok); },
                                  CanaleLocale::percorsoPredefinito()});
    return assistenti;
}

Assistenti::Assistenti(Dipendenze dipendenze) : dipendenze_(std::move(dipendenze)) {}

// The channel stops as it goes.
Assistenti::~Assistenti() = default;

bool Assistenti::acceso() const { return dipendenze_.preferenze.boolean(chiaveAcceso); }

void Assistenti::acceso(bool valore) {
    if (acceso() == valore) return;
    dipendenze_.preferenze.set(chiaveAcceso, valore);
    dipendenze_.registra(Frase(valore ? "connettore.registro.assistenti.accesi" : "connettore.registro.assistenti.spenti"),
                         true);
    if (!valore) AzioniAssistenti::condiviso().connettoreSpento();
    sincronizza();
}

bool Assistenti::anonimi() const { return dipendenze_.preferenze.boolean(chiaveAnonimi); }

void Assistenti::anonimi(bool valore) {
    dipendenze_.preferenze.set(chiaveAnonimi, valore);
    NotificationCenter::defaultCenter().post(cambiato);
}

void Assistenti::sincronizza() {
    AzioniAssistenti::condiviso();
    const bool on = acceso();
    if (on) dipendenze_.preferenze.set(chiavePercorsoApp, questoProgramma());
    if (on && !canale_) {
        auto canale = std::make_unique<CanaleLocale>(
            dipendenze_.percorsoSocket, true, [this] { return nuovaSessione(); }, dipendenze_.principale);
        std::optional<Frase> fallito;
        try {
            canale->avvia();
        } catch (const CanaleLocale::Guasto& guasto) {
            fallito = fraseGuasto(guasto);
        } catch (const std::exception& errore) {
            fallito = Frase::letterale(errore.what());
        }
        if (fallito) {
            guasto_ = fallito->testo();
            dipendenze_.registra(Frase("connettore.registro.assistenti.guasto", {*fallito}), false);
        } else {
            canale_ = std::move(canale);
            guasto_.reset();
        }
    } else if (!on && canale_) {
        canale_->ferma();
        canale_.reset();
        guasto_.reset();
    }
    NotificationCenter::defaultCenter().post(cambiato);
}

void Assistenti::spegniCanale() {
    Log::line("Orvanto", canale_ ? "Assistenti.spegniCanale: canale fermato" : "Assistenti.spegniCanale");
    if (canale_) canale_->ferma();
    canale_.reset();
}

std::shared_ptr<SessioneMCP> Assistenti::nuovaSessione() {
    return SessioneMCP::crea(AttrezziOrvanto::condiviso(), std::string(AppVersion::current),
                             [this](const std::string& cliente, const std::string& attrezzo, bool riuscita) {
                                 registraChiamata(cliente, attrezzo, riuscita);
                             });
}

void Assistenti::registraChiamata(const std::string& cliente, const std::string& attrezzo, bool riuscita) {
    // The actions' own layer logs them.
    if (SessioneMCP::nomiAzioni().contains(attrezzo) || attrezzo == "become_monitor") return;
    registraLettura(Frase("connettore.registro.assistente", {nomeCliente(cliente), nomeAttrezzo(attrezzo)}), riuscita);
}

void Assistenti::registraLettura(const Frase& frase, bool ok) {
    const auto ora = dipendenze_.orologio.now();
    if (ultimaLettura_ && ultimaLettura_->frase == frase && ora - ultimaLettura_->quando < trattenuta) return;
    ultimaLettura_ = UltimaLettura{frase, ora};
    dipendenze_.registra(frase, ok);
}

std::optional<std::string> Assistenti::riconosciCliente(std::string_view cliente) {
    struct Riga {
        std::vector<std::string_view> contiene;
        std::string_view nome;
    };
    static const std::array<Riga, 6> righe{{
        {{"local-agent", "claude-code"}, "Claude Code"},
        {{"claude"}, "Claude"},
        {{"codex", "openai", "chatgpt"}, "ChatGPT"},
        {{"cursor"}, "Cursor"},
        {{"vscode", "visual studio code", "copilot"}, "VS Code"},
        {{"lm studio", "lmstudio", "lm-studio"}, "LM Studio"},
    }};
    const std::string basso = minuscolo(cliente);
    for (const auto& riga : righe)
        for (auto parte : riga.contiene)
            if (basso.find(parte) != std::string::npos) return std::string(riga.nome);
    if (cliente == "?") return std::nullopt;
    return std::string(cliente);
}

Frase Assistenti::nomeCliente(std::string_view cliente) {
    if (auto nome = riconosciCliente(cliente)) return Frase::letterale(*nome);
    return Frase("connettore.cliente.sconosciuto");
}

std::string Assistenti::nomeClienteTesto(std::string_view cliente) { return nomeCliente(cliente).testo(); }

Frase Assistenti::nomeAttrezzo(std::string_view attrezzo) {
    static const std::array<std::string_view, 6> lettura{"get_status",   "list_macs",   "read_log",
                                                         "diagnose",     "get_settings", "read_guide"};
    for (auto nome : lettura)
        if (nome == attrezzo) return Frase("connettore.attrezzo." + std::string(attrezzo));
    return Frase::letterale(std::string(attrezzo));
}

Frase Assistenti::fraseGuasto(const CanaleLocale::Guasto& guasto) {
    struct Visita {
        Frase operator()(const CanaleLocale::Occupato& o) const { return Frase("connettore.guasto.occupato", {o.percorso}); }
        Frase operator()(const CanaleLocale::Cartella& c) const { return Frase("connettore.guasto.cartella", {c.cartella}); }
        Frase operator()(const CanaleLocale::Socket& s) const {
            return Frase("connettore.guasto.sistema", {s.chiamata + " " + std::strerror(s.errore)});
        }
        Frase operator()(const CanaleLocale::AltraCopia&) const { return Frase("connettore.guasto.altracopia"); }
    };
    return std::visit(Visita{}, guasto.caso);
}

} // namespace orvanto
