#include "peer/AutorizzazioniControllo.hpp"

#include "foundation/Testo.hpp"
#include "platform/log/Log.hpp"

#include <algorithm>
#include <mutex>
#include <set>

namespace orvanto {

std::string_view testoDi(DecisioneControllo decisione) {
    return decisione == DecisioneControllo::consentito ? "consentito" : "bloccato";
}

std::optional<DecisioneControllo> decisioneControlloDa(std::string_view testo) {
    if (testo == "consentito") return DecisioneControllo::consentito;
    if (testo == "bloccato") return DecisioneControllo::bloccato;
    return std::nullopt;
}

Defaults& DepositoControllo::predefiniti() {
    return Defaults::standard();
}

DefaultsDictionary DepositoControllo::dizionario(std::string_view chiave) {
    auto valore = predefiniti().object(chiave);
    if (!valore) return {};
    if (auto* voci = std::get_if<DefaultsDictionary>(&*valore)) return *voci;
    return {};
}

void DepositoControllo::aggiornaDizionario(std::string_view chiave,
                                           const std::function<bool(DefaultsDictionary&)>& modifica) {
    static std::mutex unaAllaVolta;
    std::lock_guard lock(unaAllaVolta);
    DefaultsDictionary voci = dizionario(chiave);
    if (modifica(voci)) predefiniti().set(chiave, std::move(voci));
}

void DepositoControllo::segnalaStorta(std::string_view ambito, std::string_view chiave, const std::string& id) {
    static std::mutex serratura;
    static std::set<std::string> gia;
    std::lock_guard lock(serratura);
    if (gia.size() >= 256 || !gia.insert(std::string(chiave) + '\n' + id).second) return;
    Log::line(ambito, "⚠️ decisione illeggibile in " + std::string(chiave) +
                          " ignorata: " + Testo::senzaControlli(id.substr(0, 80)));
}

namespace AutorizzazioniControllo {
namespace {

constexpr std::size_t lunghezzaChiave = 32;

DefaultsDictionary deposito() {
    return DepositoControllo::dizionario(chiaveDeposito);
}

void aggiorna(const std::function<bool(DefaultsDictionary&)>& modifica) {
    DepositoControllo::aggiornaDizionario(chiaveDeposito, modifica);
}

const std::string* testoIn(const DefaultsDictionary& voce, std::string_view campo) {
    auto trovato = voce.find(campo);
    return trovato == voce.end() ? nullptr : std::get_if<std::string>(&trovato->second);
}

std::optional<double> numeroIn(const DefaultsDictionary& voce, std::string_view campo) {
    auto trovato = voce.find(campo);
    if (trovato == voce.end()) return std::nullopt;
    if (auto* reale = std::get_if<double>(&trovato->second)) return *reale;
    if (auto* intero = std::get_if<std::int64_t>(&trovato->second)) return static_cast<double>(*intero);
    return std::nullopt;
}

} // namespace

std::string esadecimale(Byte chiave) {
    static constexpr char cifre[] = "0123456789abcdef";
    std::string testo;
    testo.reserve(chiave.size() * 2);
    for (std::uint8_t b : chiave) {
        testo.push_back(cifre[b >> 4]);
        testo.push_back(cifre[b & 0xF]);
    }
    return testo;
}

std::optional<bool> voceCorrisponde(const DefaultsDictionary& voce, Byte chiave) {
    const std::string* registrata = testoIn(voce, "chiave");
    if (!registrata) return std::nullopt;
    return *registrata == esadecimale(chiave);
}

std::optional<DecisioneControllo> decisionePer(Byte chiave) {
    if (chiave.size() != lunghezzaChiave) return std::nullopt;
    const DefaultsDictionary voci = deposito();
    auto trovata = voci.find(esadecimale(chiave));
    if (trovata == voci.end()) return std::nullopt;
    const auto* voce = std::get_if<DefaultsDictionary>(&trovata->second);
    if (!voce) return std::nullopt;
    const std::string* stato = testoIn(*voce, "stato");
    if (!stato) return std::nullopt;
    const auto decisione = decisioneControlloDa(*stato);
    const auto corrisponde = voceCorrisponde(*voce, chiave);
    // An allow needs the stored key itself; a block also holds when the
    // entry lost its key, since the entry's name is that key.
    if (decisione == DecisioneControllo::consentito && corrisponde == true) return decisione;
    if (decisione == DecisioneControllo::bloccato && corrisponde != false) return decisione;
    return std::nullopt;
}

void ricorda(Byte chiave, std::string_view nome, DecisioneControllo decisione) {
    if (chiave.size() != lunghezzaChiave) return;
    const auto adesso = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch());
    aggiorna([&](DefaultsDictionary& voci) {
        voci[esadecimale(chiave)] = DefaultsDictionary{
            {"nome", std::string(nome)},
            {"stato", std::string(testoDi(decisione))},
            {"quando", adesso.count()},
            {"chiave", esadecimale(chiave)},
        };
        return true;
    });
}

std::vector<Voce> elenco() {
    std::vector<Voce> voci;
    for (const auto& [id, valore] : deposito()) {
        const auto* voce = std::get_if<DefaultsDictionary>(&valore);
        if (!voce) continue;
        const std::string* nome = testoIn(*voce, "nome");
        const std::string* stato = testoIn(*voce, "stato");
        if (!nome || !stato) continue;
        auto decisione = decisioneControlloDa(*stato);
        if (!decisione) continue;
        std::optional<std::chrono::system_clock::time_point> quando;
        if (auto secondi = numeroIn(*voce, "quando")) {
            quando = std::chrono::system_clock::time_point(
                std::chrono::duration_cast<std::chrono::system_clock::duration>(
                    std::chrono::duration<double>(*secondi)));
        }
        // The id is the key in hex, so its first 8 digits are the key's fingerprint.
        voci.push_back(Voce{id, id.substr(0, 8), *nome, *decisione, quando});
    }
    std::stable_sort(voci.begin(), voci.end(),
                     [](const Voce& a, const Voce& b) { return a.quando > b.quando; });
    return voci;
}

void dimentica(std::string_view id) {
    aggiorna([&](DefaultsDictionary& voci) {
        const auto trovata = voci.find(id);
        if (trovata == voci.end()) return false;
        voci.erase(trovata);
        return true;
    });
}

void dimenticaTutte() {
    aggiorna([](DefaultsDictionary& voci) {
        voci.clear();
        return true;
    });
}

} // namespace AutorizzazioniControllo
} // namespace orvanto
