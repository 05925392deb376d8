#pragma once

#include "connector/CanaleLocale.hpp"
#include "foundation/Frase.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orvanto {

class Clock;
class Defaults;
class SessioneMCP;
class WorkQueue;

// The application's one registry of the assistants' connector: its two
// switches, the local channel run exactly while the connector is on, why the
// channel's last start failed, one MCP session per connection, the activity
// log's lines of the read tools and the display names of AI clients. Main
// thread only.
class Assistenti {
public:
    static constexpr std::string_view cambiato = "Orvanto.Assistenti.cambiato";
    static constexpr std::string_view chiaveAcceso = "connettore.assistenti";
    static constexpr std::string_view chiaveAnonimi = "connettore.anonimi";
    static constexpr std::string_view chiavePercorsoApp = "connettore.percorsoApp";

    // What the registry works with; the shared one uses the application's own.
    struct Dipendenze {
        Defaults& preferenze;
        WorkQueue& principale;
        Clock& orologio;
        // A line of the activity log and whether what it tells succeeded.
        std::function<void(const Frase& frase, bool ok)> registra;
        std::filesystem::path percorsoSocket;
    };

    static Assistenti& condiviso();

    explicit Assistenti(Dipendenze dipendenze);
    // Stops the channel, saying nothing.
    ~Assistenti();
    Assistenti(const Assistenti&) = delete;
    Assistenti& operator=(const Assistenti&) = delete;

    bool acceso() const;
    void acceso(bool valore);
    bool anonimi() const;
    void anonimi(bool valore);
    const std::optional<std::string>& guasto() const { return guasto_; }
    bool canaleAttivo() const { return canale_ != nullptr; }

    void sincronizza();
    void spegniCanale();

    std::shared_ptr<SessioneMCP> nuovaSessione();
    void registraChiamata(const std::string& cliente, const std::string& attrezzo, bool riuscita);
    // Writes `frase` unless it repeats the last line written within 60 s.
    void registraLettura(const Frase& frase, bool ok);

    static Frase nomeCliente(std::string_view cliente);
    static std::string nomeClienteTesto(std::string_view cliente);
    static std::optional<std::string> riconosciCliente(std::string_view cliente);
    static Frase nomeAttrezzo(std::string_view attrezzo);
    static Frase fraseGuasto(const CanaleLocale::Guasto& guasto);

private:
    struct UltimaLettura {
        Frase frase;
        std::chrono::steady_clock::time_point quando;
    };

    Dipendenze dipendenze_;
    std::unique_ptr<CanaleLocale> canale_;
    std::optional<std::string> guasto_;
    std::optional<UltimaLettura> ultimaLettura_;
};

} // namespace orvanto
