#include "audio/AscoltiUscita.hpp"

#include <mutex>
#include <unordered_map>

namespace orvanto::AscoltiUscita {

namespace {

struct Registro {
    std::mutex mutex;
    std::unordered_map<Gettone, std::function<void()>> ascolti;
    Gettone ultimo = 0;
    std::int64_t consegnati = 0;
};

Registro& registro() {
    // Never destroyed: a player's queue the process does not join may still
    // register while the process exits.
    static Registro* r = new Registro;
    return *r;
}

} // namespace

Gettone registra(std::function<void()> ascolto) {
    Registro& r = registro();
    const std::lock_guard blocco(r.mutex);
    const Gettone gettone = ++r.ultimo;
    r.ascolti.emplace(gettone, std::move(ascolto));
    return gettone;
}

void rimuovi(Gettone gettone) {
    Registro& r = registro();
    const std::lock_guard blocco(r.mutex);
    r.ascolti.erase(gettone);
}

void consegna(Gettone gettone) {
    Registro& r = registro();
    std::function<void()> ascolto;
    {
        const std::lock_guard blocco(r.mutex);
        ++r.consegnati;
        if (const auto trovato = r.ascolti.find(gettone); trovato != r.ascolti.end()) ascolto = trovato->second;
    }
    if (ascolto) ascolto();
}

std::int64_t consegnati() {
    Registro& r = registro();
    const std::lock_guard blocco(r.mutex);
    return r.consegnati;
}

} // namespace orvanto::AscoltiUscita
