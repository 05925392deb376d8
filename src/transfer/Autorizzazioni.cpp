#include "transfer/Autorizzazioni.hpp"

#include "peer/AutorizzazioniControllo.hpp"
#include "platform/dispatch/Clock.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/notifications/NotificationCenter.hpp"

#include <atomic>
#include <mutex>
#include <set>
#include <vector>

namespace orvanto::Autorizzazioni {
namespace {

constexpr std::size_t lunghezzaChiave = 32;
constexpr std::string_view vecchieChiavi[] = {
    "trasferimento.autorizzati",           "trasferimento.bloccati", "trasferimento.decisioni.date",
    "trasferimento.decisioni.dispositivi", "trasferimento.identita",
};

std::atomic<Clock*> orologio{&Clock::steady()};

// Keys allowed for now, each until its hold ends.
struct PerOra {
    std::mutex serratura;
    std::map<std::vector<std::uint8_t>, Clock::TimePoint> fino;
};
PerOra& perOraInMemoria() {
    static PerOra insieme;
    return insieme;
}

void togliDaPerOra(Byte chiave) {
    auto& insieme = perOraInMemoria();
    std::lock_guard lock(insieme.serratura);
    insieme.fino.erase(std::vector<std::uint8_t>(chiave.begin(), chiave.end()));
}

void avvisa(std::string_view nome) {
    if (MainQueue::shared().isCurrent()) {
        NotificationCenter::defaultCenter().post(nome);
        return;
    }
    MainQueue::shared().async([nome] { NotificationCenter::defaultCenter().post(nome); });
}

void togliVecchieUnaVolta() {
    static std::once_flag una;
    std::call_once(una, [] {
        for (const auto chiave : vecchieChiavi)
            DepositoControllo::predefiniti().remove(chiave);
    });
}


const std::string* testoIn(const DefaultsDictionary& voce, std::string_view campo) {
    const auto trovato = voce.find(campo);
    return trovato == voce.end() ? nullptr : std::get_if<std::string>(&trovato->second);
}

bool rifiutatoIn(const DefaultsDictionary& voce) {
    const auto campo = voce.find("rifiutato");
    if (campo == voce.end()) return false;
    const auto* si = std::get_if<bool>(&campo->second);
    return si && *si;
}

// A record counts only as a dictionary whose "chiave" is its own id, the
// 64 hex digits of a whole key; the others are skipped, and dropped at the
// next rewrite.
bool buona(const std::string& id, const DefaultsValue& valore) {
    const auto* voce = std::get_if<DefaultsDictionary>(&valore);
    const std::string* chiave = voce ? testoIn(*voce, "chiave") : nullptr;
    const bool esadecimale =
        id.size() == 2 * lunghezzaChiave && id.find_first_not_of("0123456789abcdef") == std::string::npos;
    return chiave && *chiave == id && esadecimale;
}

void tieniBuone(DefaultsDictionary& voci) {
    std::erase_if(voci, [](const auto& voce) {
        if (buona(voce.first, voce.second)) return false;
        DepositoControllo::segnalaStorta("Trasferimento", chiaveDeposito, voce.first);
        return true;
    });
}

DefaultsDictionary leggi() {
    togliVecchieUnaVolta();
    auto voci = DepositoControllo::dizionario(chiaveDeposito);
    tieniBuone(voci);
    return voci;
}

// Rewrites the decisions one writer at a time; `modifica` says whether it
// changed anything, and only a change is written and announced.
bool aggiorna(const std::function<bool(DefaultsDictionary&)>& modifica) {
    togliVecchieUnaVolta();
    bool cambiate = false;
    DepositoControllo::aggiornaDizionario(chiaveDeposito, [&](DefaultsDictionary& voci) {
        tieniBuone(voci);
        cambiate = modifica(voci);
        return cambiate;
    });
    if (cambiate) avvisa(notificaCambiate);
    return cambiate;
}

std::optional<DefaultsDictionary> recordDi(std::string_view id) {
    auto voci = leggi();
    const auto trovata = voci.find(id);
    if (trovata == voci.end()) return std::nullopt;
    return std::get<DefaultsDictionary>(std::move(trovata->second));
}

std::optional<DefaultsDictionary> recordPer(Byte chiave) {
    if (chiave.size() != lunghezzaChiave) return std::nullopt;
    return recordDi(AutorizzazioniControllo::esadecimale(chiave));
}

void ricorda(Byte chiave, std::string_view nome, std::string_view dispositivo, bool bloccato) {
    if (chiave.size() != lunghezzaChiave) return;
    if (bloccato) togliDaPerOra(chiave);
    const std::string id = AutorizzazioniControllo::esadecimale(chiave);
    const auto adesso = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch());
    DefaultsDictionary voce{{"nome", std::string(nome)},
                            {"quando", adesso.count()},
                            {"chiave", id},
                            {"dispositivo", std::string(dispositivo)}};
    if (bloccato) voce.emplace("rifiutato", true);
    aggiorna([&](DefaultsDictionary& voci) {
        voci[id] = std::move(voce);
        return true;
    });
}

std::map<std::string, std::string> nomi(bool bloccati) {
    std::map<std::string, std::string> elenco;
    for (const auto& [id, valore] : leggi()) {
        const auto& voce = std::get<DefaultsDictionary>(valore);
        if (const std::string* nome = testoIn(voce, "nome"); nome && rifiutatoIn(voce) == bloccati)
            elenco.emplace(id, *nome);
    }
    return elenco;
}

std::vector<std::uint8_t> chiaveDa(const std::string& esadecimale) {
    std::vector<std::uint8_t> chiave;
    for (std::size_t i = 0; i + 1 < esadecimale.size(); i += 2)
        chiave.push_back(static_cast<std::uint8_t>(std::stoi(esadecimale.substr(i, 2), nullptr, 16)));
    return chiave;
}

} // namespace

bool rifiutato(Byte chiave) {
    const auto voce = recordPer(chiave);
    return voce && rifiutatoIn(*voce);
}

bool consentitoSempre(Byte chiave) {
    const auto voce = recordPer(chiave);
    return voce && !rifiutatoIn(*voce);
}

bool perOra(Byte chiave) {
    if (chiave.size() != lunghezzaChiave) return false;
    auto& insieme = perOraInMemoria();
    std::lock_guard lock(insieme.serratura);
    const auto trovata = insieme.fino.find(std::vector<std::uint8_t>(chiave.begin(), chiave.end()));
    return trovata != insieme.fino.end() && orologio.load()->now() < trovata->second;
}

void consentiPerOra(Byte chiave) {
    if (chiave.size() != lunghezzaChiave) return;
    auto& insieme = perOraInMemoria();
    std::lock_guard lock(insieme.serratura);
    insieme.fino[std::vector<std::uint8_t>(chiave.begin(), chiave.end())] =
        orologio.load()->now() + tenutaPerOra;
}

void togliPerOra(Byte chiave) {
    togliDaPerOra(chiave);
}

void usatoPerOra(Byte chiave) {
    auto& insieme = perOraInMemoria();
    std::lock_guard lock(insieme.serratura);
    const auto trovata = insieme.fino.find(std::vector<std::uint8_t>(chiave.begin(), chiave.end()));
    // Also after a hold that lapsed while the item ran: the item was let in.
    if (trovata != insieme.fino.end()) trovata->second = orologio.load()->now() + tenutaPerOra;
}

void svuotaPerOra() {
    auto& insieme = perOraInMemoria();
    std::lock_guard lock(insieme.serratura);
    insieme.fino.clear();
}

void ricordaConsentito(Byte chiave, std::string_view nome, std::string_view dispositivo) {
    ricorda(chiave, nome, dispositivo, false);
}

void ricordaBloccato(Byte chiave, std::string_view nome, std::string_view dispositivo) {
    ricorda(chiave, nome, dispositivo, true);
}

std::map<std::string, std::string> consentiti() {
    return nomi(false);
}

std::map<std::string, std::string> bloccati() {
    return nomi(true);
}

std::optional<std::string> dispositivo(std::string_view id) {
    const auto voce = recordDi(id);
    const std::string* tipo = voce ? testoIn(*voce, "dispositivo") : nullptr;
    if (!tipo || *tipo == "mac") return std::nullopt;
    return *tipo;
}

std::chrono::system_clock::time_point quando(std::string_view id) {
    const auto voce = recordDi(id);
    const auto campo = voce ? voce->find("quando") : DefaultsDictionary::const_iterator{};
    if (!voce || campo == voce->end()) return std::chrono::system_clock::now();
    double secondi = 0;
    if (const auto* reale = std::get_if<double>(&campo->second))
        secondi = *reale;
    else if (const auto* intero = std::get_if<std::int64_t>(&campo->second))
        secondi = static_cast<double>(*intero);
    else
        return std::chrono::system_clock::now();
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::duration<double>(secondi)));
}

void dimentica(std::string_view id) {
    std::optional<DefaultsDictionary> tolta;
    aggiorna([&](DefaultsDictionary& voci) {
        const auto trovata = voci.find(id);
        if (trovata == voci.end()) return false;
        tolta = std::get<DefaultsDictionary>(std::move(trovata->second));
        voci.erase(trovata);
        return true;
    });
    if (!tolta) return;
    if (const std::string* chiave = testoIn(*tolta, "chiave")) togliDaPerOra(chiaveDa(*chiave));
    if (rifiutatoIn(*tolta)) avvisa(notificaRiaperti);
}

void dimenticaTutti() {
    bool riaperti = false;
    aggiorna([&](DefaultsDictionary& voci) {
        for (const auto& [id, valore] : voci)
            riaperti = riaperti || rifiutatoIn(std::get<DefaultsDictionary>(valore));
        voci.clear();
        return true;
    });
    svuotaPerOra();
    if (riaperti) avvisa(notificaRiaperti);
}

void usaOrologio(Clock& nuovo) {
    orologio = &nuovo;
}

} // namespace orvanto::Autorizzazioni
