#include "foundation/DomandaInCorso.hpp"

#include "platform/dispatch/Clock.hpp"

#include <array>
#include <cstdio>
#include <map>
#include <mutex>
#include <random>

namespace orvanto::DomandaInCorso {
namespace {

struct Voce {
    Funzione funzione;
    Clock::TimePoint fine;
};

struct Registro {
    std::mutex serratura;
    std::map<std::string, Voce, std::less<>> voci;
    Clock* orologio = &Clock::steady();

    // Under serratura.
    void pulisci() {
        const auto adesso = orologio->now();
        std::erase_if(voci, [&](const auto& voce) { return voce.second.fine <= adesso; });
    }
};

// An ordinary static: the listeners' handshakes and answers, on the global
// queue, have ended before it goes (ProcessExit).
Registro& registro() {
    static Registro r;
    return r;
}

// Only a unique name is needed, never a secret.
std::string uuid() {
    static std::mutex serratura;
    static std::mt19937_64 generatore{std::random_device{}()};
    std::array<std::uint8_t, 16> b{};
    {
        std::lock_guard lock(serratura);
        for (std::size_t i = 0; i < b.size(); i += 8) {
            const std::uint64_t caso = generatore();
            for (std::size_t j = 0; j < 8; ++j)
                b[i + j] = static_cast<std::uint8_t>(caso >> (8 * j));
        }
    }
    b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
    char testo[40];
    std::snprintf(testo, sizeof testo, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                  b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13],
                  b[14], b[15]);
    return testo;
}

std::string chiaveAttesa(Funzione funzione) {
    return std::string(testoDi(funzione)) + "-attesa";
}

} // namespace

std::string_view testoDi(Funzione funzione) {
    switch (funzione) {
    case Funzione::schermo:
        return "schermo";
    case Funzione::controllo:
        return "controllo";
    case Funzione::file:
        return "file";
    }
    return {};
}

std::optional<Funzione> funzioneDa(std::string_view testo) {
    for (Funzione f : {Funzione::schermo, Funzione::controllo, Funzione::file})
        if (testoDi(f) == testo) return f;
    return std::nullopt;
}

std::optional<std::string> apri(Funzione funzione) {
    Registro& r = registro();
    std::lock_guard lock(r.serratura);
    r.pulisci();
    if (!r.voci.empty()) return std::nullopt;
    std::string chiave = std::string(testoDi(funzione)) + "-" + uuid();
    r.voci.emplace(chiave, Voce{funzione, r.orologio->now() + durata});
    return chiave;
}

void chiudi(const std::optional<std::string>& chiave) {
    if (!chiave) return;
    Registro& r = registro();
    std::lock_guard lock(r.serratura);
    r.voci.erase(*chiave);
}

void segnaAttesa(Funzione funzione) {
    Registro& r = registro();
    std::lock_guard lock(r.serratura);
    r.pulisci();
    r.voci.insert_or_assign(chiaveAttesa(funzione), Voce{funzione, r.orologio->now() + durata});
}

void togliAttesa(Funzione funzione) {
    Registro& r = registro();
    std::lock_guard lock(r.serratura);
    r.voci.erase(chiaveAttesa(funzione));
}

bool occupata() {
    Registro& r = registro();
    std::lock_guard lock(r.serratura);
    r.pulisci();
    return !r.voci.empty();
}

void usaOrologio(Clock& orologio) {
    Registro& r = registro();
    std::lock_guard lock(r.serratura);
    r.orologio = &orologio;
}

} // namespace orvanto::DomandaInCorso
