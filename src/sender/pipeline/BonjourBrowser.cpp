#include "sender/pipeline/BonjourBrowser.hpp"

#include "diagnostics/InfoMac.hpp"
#include "diagnostics/RiepilogoSessione.hpp"
#include "foundation/ErrorCode.hpp"
#include "foundation/Testo.hpp"
#include "foundation/network/BigliettoTXT.hpp"
#include "foundation/network/CodiceSchermo.hpp"
#include "foundation/network/NetworkInterfaceDetector.hpp"
#include "foundation/network/PannelloDaTXT.hpp"
#include "foundation/network/Percorsi.hpp"
#include "platform/discovery/ServiceDirectory.hpp"
#include "platform/dispatch/WorkQueue.hpp"
#include "platform/interfaces/InterfaceInfo.hpp"
#include "platform/log/Log.hpp"

#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <avahi-common/error.h>
#include <charconv>
#include <chrono>
#include <cstring>
#include <deque>
#include <limits>
#include <map>
#include <mutex>

namespace orvanto {

namespace {

using Mappa = BigliettoTXT::Mappa;

// TXT keys of the addresses a receiver declares, with the link each one is on.
constexpr std::array<std::pair<std::string_view, NetworkInterfaceKind::Case>, 3> chiaviIndirizzo{{
    {"tb_ip", NetworkInterfaceKind::thunderbolt},
    {"eth_ip", NetworkInterfaceKind::ethernet},
    {"wifi_ip", NetworkInterfaceKind::wifi},
}};

constexpr auto attesaRisoluzione = std::chrono::milliseconds(3000);
constexpr std::string_view fuoriRete =
    " rifiutato — non è un indirizzo di rete locale. Lo schermo si trasmette solo fra Mac sulla stessa rete.";

void logBrowser(const std::string& messaggio) {
    Log::line("BonjourBrowser", messaggio);
}

// Peers choose service names and TXT values: nothing they send may split or
// forge a log line.
std::string quote(std::string_view testo) {
    return "'" + Testo::senzaControlli(testo) + "'";
}

std::optional<std::span<const std::uint8_t>> grezzo(const Mappa* txt, std::string_view chiave) {
    if (!txt) return std::nullopt;
    const auto trovato = txt->find(std::string(chiave));
    if (trovato == txt->end()) return std::nullopt;
    return std::span<const std::uint8_t>(trovato->second);
}

// A value that is not UTF-8 counts as absent.
std::optional<std::string> testo(const Mappa* txt, std::string_view chiave) {
    const auto valore = grezzo(txt, chiave);
    if (!valore) return std::nullopt;
    std::string t(valore->begin(), valore->end());
    if (!Testo::utf8Valido(t)) return std::nullopt;
    return t;
}

// A decimal integer with an optional sign; none when it does not fit.
std::optional<std::int64_t> intero(std::string_view t) {
    bool negativo = false;
    if (!t.empty() && (t.front() == '+' || t.front() == '-')) {
        negativo = t.front() == '-';
        t.remove_prefix(1);
    }
    if (t.empty() || !std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::uint64_t valore = 0;
    const auto [fine, errore] = std::from_chars(t.data(), t.data() + t.size(), valore);
    if (errore != std::errc{} || fine != t.data() + t.size() ||
        valore > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return std::nullopt;
    const auto assoluto = static_cast<std::int64_t>(valore);
    return negativo ? -assoluto : assoluto;
}

std::optional<std::pair<int, int>> schermoDa(std::string_view t) {
    const auto x = t.find('x');
    if (x == std::string_view::npos || t.find('x', x + 1) != std::string_view::npos) return std::nullopt;
    const auto larghezza = intero(t.substr(0, x));
    const auto altezza = intero(t.substr(x + 1));
    if (!larghezza || !altezza || *larghezza <= 1 || *altezza <= 1 ||
        *larghezza > larghezzaMassimaDichiarata || *altezza > altezzaMassimaDichiarata)
        return std::nullopt;
    return std::pair{static_cast<int>(*larghezza), static_cast<int>(*altezza)};
}

// 1170 reads "1170.0", 1170.5 "1170.5".
std::string testoDouble(double valore) {
    std::array<char, 64> buffer{};
    const auto [fine, errore] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), valore);
    std::string t(buffer.data(), errore == std::errc{} ? fine : buffer.data());
    if (t.find_first_of(".eni") == std::string::npos) t += ".0";
    return t;
}

std::optional<std::array<std::uint8_t, 4>> ottetti(std::string_view testo) {
    // inet_pton stops at a NUL that the text may hold inside.
    if (testo.find('\0') != std::string_view::npos) return std::nullopt;
    in_addr indirizzo{};
    if (::inet_pton(AF_INET, std::string(testo).c_str(), &indirizzo) != 1) return std::nullopt;
    std::array<std::uint8_t, 4> parti{};
    std::memcpy(parti.data(), &indirizzo.s_addr, parti.size());
    return parti;
}

NetworkInterfaceKind tipoPer(const std::string& ip, const std::vector<NetworkInterfaceInfo>& proprie) {
    if (ip.starts_with("169.254.")) return NetworkInterfaceKind::thunderbolt;
    const auto suo = ottetti(ip);
    for (const auto& propria : proprie) {
        if (!propria.isActive || !propria.ipv4) continue;
        if (propria.kind == NetworkInterfaceKind::thunderbolt && *propria.ipv4 == ip)
            return NetworkInterfaceKind::thunderbolt;
        const auto mio = ottetti(*propria.ipv4);
        if (suo && mio && std::equal(suo->begin(), suo->begin() + 3, mio->begin())) return propria.kind;
    }
    return NetworkInterfaceKind::wifi;
}

int rango(NetworkInterfaceKind tipo) {
    switch (tipo) {
    case NetworkInterfaceKind::thunderbolt:
        return 0;
    case NetworkInterfaceKind::ethernet:
        return 1;
    case NetworkInterfaceKind::wifi:
        return 2;
    case NetworkInterfaceKind::unknown:
        break;
    }
    return 3;
}

std::string descrizione(const ServiceDirectory::Failure& errore) {
    return "{code: " + std::to_string(errore.code) + ", message: \"" + errore.message + "\"}";
}

// Avahi has no error of a cancelled search: a stopped browse says nothing.
std::string_view suggerimento(int codice) {
    switch (codice) {
    case AVAHI_ERR_ACCESS_DENIED:
    case AVAHI_ERR_NOT_PERMITTED:
        return " (NoAuth: avahi-daemon non concede l'accesso)";
    case AVAHI_ERR_FAILURE:
    case AVAHI_ERR_INVALID_ARGUMENT:
    case AVAHI_ERR_INVALID_SERVICE_TYPE:
    case AVAHI_ERR_INVALID_DOMAIN_NAME:
        return " (BadParam o Unknown: configurazione errata)";
    default:
        return "";
    }
}

// One log line each: the log keeps every line whole and never breaks one.
constexpr std::array<std::string_view, 5> causeDelTimeout{
    "   Possibili cause:",
    "   • Receiver non ancora avviato sull'altro Mac",
    "   • Firewall che blocca mDNS (UDP 5353) su questa rete",
    "   • avahi-daemon non in esecuzione",
    "   • Multicast bloccato sulla rete (raro)",
};

// What a receiver declares of itself, published for the sender engine. One
// lock for all of them: the engine reads them from other threads.
struct Dichiarazioni {
    std::optional<std::pair<int, int>> schermo;
    std::optional<int> scala;
    std::optional<std::pair<double, double>> pannello;
    std::optional<int> grandezze;
    std::optional<std::string> codice;
    std::optional<std::uint16_t> portaAudio;
    bool senzaRisposta = false;
    std::optional<std::string> macScelto;
};

std::mutex lucchetto;
Dichiarazioni dichiarazioni;

template <typename Lettura> decltype(auto) leggi(Lettura lettura) {
    std::lock_guard guardia(lucchetto);
    return lettura(dichiarazioni);
}

} // namespace

BonjourBrowser::Machine BonjourBrowser::Machine::system() {
    return {InterfaceInfo::system(), &NetworkPreferences::current};
}

struct BonjourBrowser::Stato : std::enable_shared_from_this<Stato> {
    ServiceDirectory& directory;
    WorkQueue& queue;
    Machine machine;

    // The resolutions of the current search still waiting for an answer or
    // kept for the receiver taken, by number; a skipped or failed one goes
    // at once, the rest with `stop`.
    std::map<std::uint64_t, std::unique_ptr<ServiceDirectory::Resolution>> inRisoluzione;
    std::uint64_t prossimaRisoluzione = 0;
    // Found while every place was taken, in the order found.
    std::deque<ServiceDirectory::FoundService> inAttesa;
    // Announcements of the current search dropped at the caps.
    std::uint64_t annunciScartati = 0;
    std::unique_ptr<ServiceDirectory::Browse> browser;
    std::string serviceType;
    FoundHandler foundHandler;
    NotFoundHandler notFoundHandler;
    bool stopped = false;
    bool resolvedAlready = false;
    std::optional<std::string> indirizzoRichiesto;
    // Tells a time-out which start armed it.
    std::uint64_t ricerca = 0;

    Stato(ServiceDirectory& d, WorkQueue& q, std::string type, Machine m)
        : directory(d), queue(q), machine(std::move(m)), serviceType(std::move(type)) {}

    void start(double timeout, FoundHandler found, NotFoundHandler notFound);
    void stop();
    void trovato(const ServiceDirectory::FoundService& servizio);
    void risolvi(const ServiceDirectory::FoundService& servizio);
    // Lets a resolution go and gives its place to the next one waiting.
    void libera(std::uint64_t numero);
    void risolto(std::uint64_t numero, const ServiceDirectory::ResolvedService& servizio);
    void nonRisolto(std::uint64_t numero, const ServiceDirectory::Failure& errore);
    void scaduto(std::uint64_t armataDa, long long secondi);

    void nonTrovato() {
        const auto handler = notFoundHandler;
        if (handler) handler();
    }
};

void BonjourBrowser::Stato::start(double timeout, FoundHandler found, NotFoundHandler notFound) {
    foundHandler = std::move(found);
    notFoundHandler = std::move(notFound);
    stopped = false;
    resolvedAlready = false;
    const auto questa = ++ricerca;
    // An earlier search that is still open ends here, quietly.
    inRisoluzione.clear();
    inAttesa.clear();
    annunciScartati = 0;
    browser.reset();

    const std::weak_ptr<Stato> debole = weak_from_this();
    browser = directory.browse(serviceType,
                               {.found =
                                    [debole](const ServiceDirectory::FoundService& servizio) {
                                        if (auto stato = debole.lock()) stato->trovato(servizio);
                                    },
                                .removed = {},
                                .failed =
                                    [](const ServiceDirectory::Failure& errore) {
                                        logBrowser("❌ Browser didNotSearch: code=" + std::to_string(errore.code) +
                                            " domain=-1" + std::string(suggerimento(errore.code)) +
                                            " full=" + descrizione(errore));
                                    },
                                .offline = {}});

    leggi([](Dichiarazioni& d) {
        auto macScelto = std::move(d.macScelto);
        d = {};
        d.macScelto = std::move(macScelto);
    });

    const auto secondi = static_cast<long long>(timeout);
    logBrowser("🔍 Browsing per '" + serviceType + "' (timeout " + std::to_string(secondi) + "s)…");
    logBrowser("🔎 Browser will search…");
    queue.asyncAfter(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                         std::chrono::duration<double>(timeout)),
                     [debole, questa, secondi] {
                         if (auto stato = debole.lock()) stato->scaduto(questa, secondi);
                     });
}

void BonjourBrowser::Stato::scaduto(std::uint64_t armataDa, long long secondi) {
    if (armataDa != ricerca || stopped || resolvedAlready) return;
    logBrowser("⏰ Timeout Bonjour (" + std::to_string(secondi) + "s) — nessun Receiver trovato.");
    for (const auto causa : causeDelTimeout)
        logBrowser(std::string(causa));
    stop();
    nonTrovato();
}

void BonjourBrowser::Stato::stop() {
    stopped = true;
    if (browser) {
        browser.reset();
        logBrowser("🔎 Browser did stop search.");
    }
    inRisoluzione.clear();
    inAttesa.clear();
    logBrowser("🔍 Browser stopped");
}

void BonjourBrowser::Stato::trovato(const ServiceDirectory::FoundService& servizio) {
    if (stopped || resolvedAlready) return;
    logBrowser("📡 Trovato: " + quote(servizio.name) + " (" + Testo::senzaControlli(servizio.type) +
        ") moreComing=false");
    if (inRisoluzione.size() < risoluzioniMassime) {
        risolvi(servizio);
    } else if (inAttesa.size() < annunciInAttesaMassimi) {
        inAttesa.push_back(servizio);
    } else if (++annunciScartati % 100 == 1) {
        logBrowser("⚠️ troppi annunci in questa ricerca: " + quote(servizio.name) + " non viene risolto (scartati finora: " +
            std::to_string(annunciScartati) + ")");
    }
}

void BonjourBrowser::Stato::risolvi(const ServiceDirectory::FoundService& servizio) {
    const std::weak_ptr<Stato> debole = weak_from_this();
    const auto numero = ++prossimaRisoluzione;
    inRisoluzione[numero] =
        directory.resolve(servizio, attesaRisoluzione,
                          {.resolved =
                               [debole, numero](const ServiceDirectory::ResolvedService& risolto) {
                                   if (auto stato = debole.lock()) stato->risolto(numero, risolto);
                               },
                           .txtUpdated = {},
                           .failed =
                               [debole, numero](const ServiceDirectory::Failure& errore) {
                                   if (auto stato = debole.lock()) stato->nonRisolto(numero, errore);
                               }});
}

void BonjourBrowser::Stato::libera(std::uint64_t numero) {
    inRisoluzione.erase(numero);
    while (!stopped && !resolvedAlready && !inAttesa.empty() && inRisoluzione.size() < risoluzioniMassime) {
        const auto prossimo = std::move(inAttesa.front());
        inAttesa.pop_front();
        risolvi(prossimo);
    }
}

void BonjourBrowser::Stato::nonRisolto(std::uint64_t numero, const ServiceDirectory::Failure& errore) {
    // Nothing follows a failure: its handle has nothing more to give.
    libera(numero);
    leggi([](Dichiarazioni& d) { d.senzaRisposta = true; });
    const ErrorCode codice = ErrorCode::receiverAnnunciatoMaAssente;
    RiepilogoSessione::condiviso().registraAvviso(codice);
    logBrowser("❌ [" + std::string(codice.code()) +
        "] Annuncio trovato ma nessuna risposta all'indirizzo: " + Testo::senzaControlli(descrizione(errore)));
}

void BonjourBrowser::Stato::risolto(std::uint64_t numero, const ServiceDirectory::ResolvedService& servizio) {
    if (resolvedAlready) return;
    const std::string nome = quote(servizio.service.name);

    std::optional<Mappa> mappa;
    if (servizio.txt)
        if (const auto dati = servizio.txt->wire()) mappa = BigliettoTXT::decodifica(*dati);
    const Mappa* txt = mappa ? &*mappa : nullptr;

    if (const auto scelto = macSchermoScelto()) {
        if (testo(txt, CodiceSchermo::chiaveTXT) != scelto) {
            logBrowser("⏭ " + nome + " non è il Mac-schermo scelto: lo salto e continuo a cercare");
            libera(numero);
            return;
        }
    }

    const NetworkPreferences preferenze = machine.preferences();
    const auto proprie = NetworkInterfaceDetector::interfaces(machine.interfaces);
    struct Candidato {
        std::string ip;
        NetworkInterfaceKind kind;
    };
    std::vector<Candidato> candidati;
    for (const auto& ip : servizio.addresses) {
        if (!ottetti(ip)) continue;
        if (!Percorsi::indirizzoPrivato(ip)) {
            logBrowser("⛔️ IP " + ip + std::string(fuoriRete));
            continue;
        }
        const auto tipo = tipoPer(ip, proprie);
        if (preferenze.isAllowed(tipo))
            candidati.push_back({ip, tipo});
        else
            logBrowser("⊘ IP " + ip + " (" + std::string(tipo.rawValue()) +
                ") ignorato — non permesso da preferenze utente");
    }

    std::optional<bool> hevc;
    bool lockdownRicevitore = false;
    Dichiarazioni dichiarato;
    if (txt) {
        std::string chiavi;
        for (const auto& [chiave, valore] : *txt)
            chiavi += (chiavi.empty() ? "\"" : ", \"") + Testo::senzaControlli(chiave) + "\"";
        logBrowser("📋 TXT record ricevuto: [" + chiavi + "]");

        if (const auto valore = testo(txt, "hevc")) {
            hevc = *valore == "1";
            logBrowser(std::string("🎥 Capacità Receiver: decodifica HEVC hardware = ") +
                (*hevc ? "SÌ" : "NO → useremo H.264"));
        }
        if (const auto valore = testo(txt, "disp")) dichiarato.schermo = schermoDa(*valore);
        if (dichiarato.schermo) {
            if (const auto valore = testo(txt, "dpr"))
                if (const auto scala = intero(*valore); scala && *scala >= 1 && *scala <= 4)
                    dichiarato.scala = static_cast<int>(*scala);
            logBrowser("🖥  Schermo del Receiver: " + std::to_string(dichiarato.schermo->first) + "×" +
                std::to_string(dichiarato.schermo->second) +
                " pixel fisici — i preset più grandi verranno esclusi");
        }
        dichiarato.pannello = schermoDaTXT(grezzo(txt, "pan"));
        dichiarato.grandezze = scalaDaTXT(grezzo(txt, "gr"));
        if (dichiarato.pannello)
            logBrowser("📱 Pannello dichiarato (pan): " + testoDouble(dichiarato.pannello->first) + "×" +
                testoDouble(dichiarato.pannello->second) + " pixel, grandezze offerte: " +
                (dichiarato.grandezze ? std::to_string(*dichiarato.grandezze) : "non dette (due)"));
        if (const auto valore = testo(txt, "mac"))
            if (const auto altroMac = InfoMac::daAnnuncio(*valore)) {
                RiepilogoSessione::condiviso().impostaAltroMac(*altroMac);
                logBrowser("🖥  Mac-monitor: " + *altroMac);
            }
        if (const auto valore = testo(txt, CodiceSchermo::chiaveTXT);
            valore && CodiceSchermo::valido(*valore)) {
            dichiarato.codice = *valore;
            logBrowser("🪪 Il Mac-monitor ha un codice schermo: lo schermo virtuale terrà la stessa identità");
        }
        if (testo(txt, "lock") == "1") {
            lockdownRicevitore = true;
            logBrowser("🔒 Il Mac-monitor è in Modalità Lockdown: si collega solo via cavo");
        }
        if (const auto valore = testo(txt, "aud"))
            if (const auto porta = intero(*valore); porta && *porta >= 1 && *porta <= 65535)
                dichiarato.portaAudio = static_cast<std::uint16_t>(*porta);

        for (const auto& [chiave, tipo] : chiaviIndirizzo) {
            const auto valore = testo(txt, chiave);
            if (!valore || valore->empty()) continue;
            const std::string voce = "TXT " + std::string(chiave) + "=" + Testo::senzaControlli(*valore);
            const std::string nomeTipo(NetworkInterfaceKind(tipo).rawValue());
            if (!Percorsi::indirizzoPrivato(*valore)) {
                logBrowser("⛔️ " + voce + std::string(fuoriRete));
                continue;
            }
            if (!preferenze.isAllowed(tipo)) {
                logBrowser("⊘ " + voce + " (" + nomeTipo + ") ignorato — non permesso da preferenze utente");
                if (std::erase_if(candidati, [&](const Candidato& c) { return c.ip == *valore; }) > 0)
                    logBrowser("⊘ " + voce + " era già fra i candidati (dagli indirizzi di Bonjour): tolto");
                continue;
            }
            const auto stesso = std::find_if(candidati.begin(), candidati.end(),
                                             [&](const Candidato& c) { return c.ip == *valore; });
            if (stesso == candidati.end()) {
                logBrowser("➕ " + voce + " (" + nomeTipo + ") aggiunto ai candidati");
                candidati.push_back({*valore, tipo});
            } else if (stesso->kind == tipo) {
                logBrowser("ℹ️ " + voce + " (" + nomeTipo +
                    ") già in candidates con stesso kind — skip duplicato");
            } else {
                logBrowser("🔧 " + voce + " corregge kind: " + std::string(stesso->kind.rawValue()) + " → " +
                    nomeTipo + " (TXT è autoritativo)");
                stesso->kind = tipo;
            }
        }
    }

    if (indirizzoRichiesto && std::none_of(candidati.begin(), candidati.end(),
                                           [&](const Candidato& c) { return c.ip == *indirizzoRichiesto; })) {
        logBrowser("⏭ " + nome + " non annuncia " + *indirizzoRichiesto +
            ", l'indirizzo del collegamento della sessione: lo salto e continuo a cercare");
        libera(numero);
        return;
    }

    leggi([&](Dichiarazioni& d) {
        dichiarato.senzaRisposta = d.senzaRisposta;
        dichiarato.macScelto = std::move(d.macScelto);
        d = std::move(dichiarato);
    });

    std::stable_sort(candidati.begin(), candidati.end(),
                     [](const Candidato& a, const Candidato& b) { return rango(a.kind) < rango(b.kind); });
    if (lockdownRicevitore) {
        const auto tolti =
            std::erase_if(candidati, [](const Candidato& c) { return c.kind == NetworkInterfaceKind::wifi; });
        if (tolti > 0)
            logBrowser("🔒 Scartati " + std::to_string(tolti) +
                " indirizzi Wi-Fi: il Mac-monitor è in Modalità Lockdown");
    }

    resolvedAlready = true;
    if (candidati.empty()) {
        const auto vero = [](bool b) { return b ? "true" : "false"; };
        logBrowser("⚠️ Resolve OK ma nessun IPv4 disponibile (tutti filtrati o nessuno valido) per " + nome);
        logBrowser(std::string("   Preferenze utente: TB=") + vero(preferenze.allowThunderbolt) +
            " Eth=" + vero(preferenze.allowEthernet) + " WiFi=" + vero(preferenze.allowWiFi));
        logBrowser("   → trigger notFoundHandler immediato (skip 8s timeout, vai a smart fallback)");
        stop();
        nonTrovato();
        return;
    }

    std::vector<FoundReceiver> trovati;
    std::string elenco;
    for (const auto& c : candidati) {
        trovati.push_back({c.ip, c.kind, servizio.port});
        elenco += (elenco.empty() ? "" : " → ") + std::string(c.kind.rawValue()) + ":" + c.ip;
    }
    logBrowser("✅ Resolved " + nome + " → " + std::to_string(trovati.size()) + " candidati [" + elenco + "]");
    const auto questa = ricerca;
    const auto handler = foundHandler;
    if (handler) handler(trovati, hevc);
    // A handler that started a new search keeps it.
    if (questa == ricerca) stop();
}

BonjourBrowser::BonjourBrowser(ServiceDirectory& directory, WorkQueue& queue, std::string serviceType,
                               Machine machine)
    : stato_(std::make_shared<Stato>(directory, queue, std::move(serviceType), std::move(machine))) {}

BonjourBrowser::~BonjourBrowser() = default;

void BonjourBrowser::soloConIndirizzo(std::optional<std::string> ip) {
    stato_->indirizzoRichiesto = std::move(ip);
}

void BonjourBrowser::start(double timeout, FoundHandler foundHandler, NotFoundHandler notFoundHandler) {
    stato_->start(timeout, std::move(foundHandler), std::move(notFoundHandler));
}

void BonjourBrowser::stop() {
    stato_->stop();
}

std::optional<std::pair<int, int>> BonjourBrowser::schermoRicevitore() {
    return leggi([](const Dichiarazioni& d) { return d.schermo; });
}

std::optional<int> BonjourBrowser::scalaRicevitore() {
    return leggi([](const Dichiarazioni& d) { return d.scala; });
}

std::optional<std::pair<double, double>> BonjourBrowser::pannelloRicevitore() {
    return leggi([](const Dichiarazioni& d) { return d.pannello; });
}

std::optional<int> BonjourBrowser::grandezzeRicevitore() {
    return leggi([](const Dichiarazioni& d) { return d.grandezze; });
}

std::optional<std::string> BonjourBrowser::codiceRicevitore() {
    return leggi([](const Dichiarazioni& d) { return d.codice; });
}

std::optional<std::uint16_t> BonjourBrowser::portaAudioRicevitore() {
    return leggi([](const Dichiarazioni& d) { return d.portaAudio; });
}

bool BonjourBrowser::annuncioSenzaRisposta() {
    return leggi([](const Dichiarazioni& d) { return d.senzaRisposta; });
}

std::optional<std::string> BonjourBrowser::macSchermoScelto() {
    return leggi([](const Dichiarazioni& d) { return d.macScelto; });
}

void BonjourBrowser::impostaMacSchermoScelto(std::optional<std::string> codice) {
    leggi([&](Dichiarazioni& d) { d.macScelto = std::move(codice); });
}

} // namespace orvanto
