#include "mirror/MotoreSpecchio.hpp"

#include "audio/AmbienteAudioSessione.hpp"
#include "foundation/Frase.hpp"
#include "foundation/L10n.hpp"
#include "mirror/FinestraSenzaSchermo.hpp"
#include "mirror/TelefoniSullaUSB.hpp"
#include "platform/defaults/Defaults.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/log/Log.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <unistd.h>
#include <variant>

namespace orvanto {

namespace {

using namespace std::chrono_literals;

constexpr auto ritardoAutomatico = 500ms;
constexpr double spostamentoFinestra = 36;

// The name is encoded so that no device's name reaches another key.
std::string chiave(std::string_view base, const std::string& nome) { return std::string(base) + Defaults::percentEncoded(nome); }

bool contiene(const std::vector<DispositivoUSB>& elenco, const DispositivoUSB& dispositivo) {
    return std::find(elenco.begin(), elenco.end(), dispositivo) != elenco.end();
}

bool haId(const std::vector<DispositivoUSB>& elenco, const std::string& id) {
    return std::any_of(elenco.begin(), elenco.end(), [&](const DispositivoUSB& d) { return d.id == id; });
}

// A node this user may not open: refused by its permissions, not missing.
bool negato(const std::string& nodo) { return !nodo.empty() && ::access(nodo.c_str(), R_OK | W_OK) != 0 && errno == EACCES; }

// The capture node of ALSA's "hw:N".
std::string nodoSuono(const std::string& ingresso) {
    int scheda = 0;
    if (!ingresso.starts_with("hw:")) return {};
    const char* inizio = ingresso.data() + 3;
    const char* fine = ingresso.data() + ingresso.size();
    const auto [resto, errore] = std::from_chars(inizio, fine, scheda);
    if (errore != std::errc{} || resto != fine) return {};
    return "/dev/snd/pcmC" + std::to_string(scheda) + "D0c";
}

// Shortest decimal form, as 0.65.
std::string decimale(double valore) {
    char testo[32] = {};
    const auto [fine, errore] = std::to_chars(testo, testo + sizeof testo, valore);
    return errore == std::errc{} ? std::string(testo, fine) : std::to_string(valore);
}

} // namespace

MotoreSpecchio::MotoreSpecchio(WorkQueue& coda) : coda_(coda), vivo_(std::make_shared<MotoreSpecchio*>(this)) {
    sorgenteCollegati = [this] { return elencoDispositivi(); };
    creaFinestra = [](const DispositivoUSB& d) { return std::make_shared<FinestraSenzaSchermo>(d); };
    avvisoPermesso = [] {};
}

MotoreSpecchio::MotoreSpecchio() : MotoreSpecchio(MainQueue::shared()) {}

MotoreSpecchio::~MotoreSpecchio() = default;

MotoreSpecchio& MotoreSpecchio::condiviso() {
    static MotoreSpecchio motore;
    static const bool legato = (motore.installaLegameAudio(), true);
    (void)legato;
    return motore;
}

void MotoreSpecchio::installaLegameAudio() {
    gancioDuplicazione = [vivo = std::weak_ptr<MotoreSpecchio*>(vivo_)] {
        const auto motore = vivo.lock();
        return motore && (*motore)->specchioUSBAttivo();
    };
}

bool MotoreSpecchio::specchioUSBAttivo() const {
    return std::any_of(inCorso.begin(), inCorso.end(), [&](const DispositivoUSB& d) { return contiene(collegati, d); });
}

void MotoreSpecchio::avvia() {
    if (avviato) return;
    avviato = true;
    osservazione_ = CaptureDevices::osserva(coda_, [vivo = std::weak_ptr<MotoreSpecchio*>(vivo_)] {
        if (const auto motore = vivo.lock()) (*motore)->aggiorna();
    });
    if (!osservazione_) registra("udev non segnala i dispositivi: l'elenco si aggiorna solo all'avvio");
    aggiorna();
}

bool MotoreSpecchio::eDiSpecchio(const DispositivoCattura& cattura) const {
    if (TelefoniSullaUSB::eTelefono(cattura.usb)) return true;
    const auto scelti = Defaults::standard().stringList("specchio.dispositivi").value_or(std::vector<std::string>{});
    return std::any_of(scelti.begin(), scelti.end(),
                       [&](const std::string& s) { return !s.empty() && (s == cattura.id || s == cattura.nodo); });
}

std::vector<DispositivoUSB> MotoreSpecchio::elencoDispositivi() {
    std::vector<DispositivoUSB> trovati;
    catture.clear();
    for (auto& cattura : CaptureDevices::elenco()) {
        if (!eDiSpecchio(cattura)) {
            if (rifiutati_.insert(cattura.id).second)
                registra("non è un iPhone né un iPad, e non è in specchio.dispositivi: " + citazione(cattura.nome) +
                         " (" + citazione(cattura.id) + ")");
            continue;
        }
        if (trovati.size() == dispositiviMassimi) break;
        trovati.push_back({cattura.id, cattura.nome});
        catture.emplace(cattura.id, std::move(cattura));
    }
    return trovati;
}

void MotoreSpecchio::aggiorna() {
    auto nuovi = sorgenteCollegati ? sorgenteCollegati() : std::vector<DispositivoUSB>{};
    if (nuovi == collegati) return;
    std::vector<DispositivoUSB> aggiunti;
    for (const auto& d : nuovi)
        if (!contiene(collegati, d)) {
            aggiunti.push_back(d);
            registra("collegato col cavo: " + citazione(d.nome));
        }
    for (const auto& d : collegati)
        if (!contiene(nuovi, d)) registra("staccato: " + citazione(d.nome));
    collegati = std::move(nuovi);

    for (auto& d : inCorso) {
        if (contiene(collegati, d)) {
            const auto tornato = std::find(aggiunti.begin(), aggiunti.end(), d);
            if (tornato == aggiunti.end()) continue;
            aggiunti.erase(tornato);
            if (const auto finestra = finestre.find(d.id); finestra != finestre.end()) finestra->second->riprendi(d);
            continue;
        }
        const auto omonimo =
            std::find_if(aggiunti.begin(), aggiunti.end(), [&](const DispositivoUSB& n) { return n.nome == d.nome; });
        if (omonimo != aggiunti.end()) {
            const DispositivoUSB n = *omonimo;
            aggiunti.erase(omonimo);
            const std::string vecchio = d.id;
            d = n;
            if (auto finestra = finestre.extract(vecchio)) {
                finestra.key() = n.id;
                const auto posto = finestre.insert(std::move(finestra)).position;
                posto->second->riprendi(n);
            }
            continue;
        }
        if (const auto finestra = finestre.find(d.id); finestra != finestre.end()) finestra->second->dispositivoSparito();
    }

    for (const auto& d : aggiunti)
        if (automatico(d.nome)) aperturaAutomatica(d);
    cambiato();
}

void MotoreSpecchio::aperturaAutomatica(const DispositivoUSB& dispositivo) {
    coda_.asyncAfter(ritardoAutomatico, [vivo = std::weak_ptr<MotoreSpecchio*>(vivo_), dispositivo] {
        const auto motore = vivo.lock();
        if (!motore) return;
        MotoreSpecchio& m = **motore;
        if (!contiene(m.collegati, dispositivo) || haId(m.inCorso, dispositivo.id)) return;
        m.registra("specchio automatico di " + citazione(dispositivo.nome));
        m.apri(dispositivo.id, dispositivo.nome);
    });
}

void MotoreSpecchio::apri(const std::string& id, const std::string& nome) {
    if (inPausaPerSchermo) {
        registra("Specchia ignorato: questo Mac fa da monitor");
        return;
    }
    if (const auto finestra = finestre.find(id); finestra != finestre.end()) {
        finestra->second->portaDavanti();
        return;
    }
    const DispositivoUSB dispositivo{id, nome};
    if (!contiene(collegati, dispositivo)) {
        registra("Specchia ignorato: " + citazione(nome) + " non è più collegato");
        return;
    }
    // The camera's authorisation is the capture node's permission.
    if (const auto cattura = catture.find(id); cattura != catture.end() && negato(cattura->second.nodo)) {
        registra("permesso della Fotocamera negato");
        if (avvisoPermesso) avvisoPermesso();
        return;
    }
    // Both checks stay: with an asked permission a rescan can run between.
    if (finestre.contains(id) || !contiene(collegati, dispositivo)) return;
    registra("specchio di " + citazione(nome));
    inCorso.push_back(dispositivo);
    auto finestra = creaFinestra(dispositivo);
    finestra->suFantasma = [vivo = std::weak_ptr<MotoreSpecchio*>(vivo_), nome](bool fantasma, int secondi) {
        const auto motore = vivo.lock();
        if (!motore) return;
        (*motore)->registra(fantasma ? "fantasma: " + citazione(nome) +
                                           " è ancora nell'elenco di macOS ma non sulla USB, nessun fotogramma da " +
                                           std::to_string(secondi) + " s: frase e tondo"
                                     : "fantasma: " + citazione(nome) + " manda di nuovo fotogrammi, di nuovo in diretta");
    };
    finestra->suChiusura = [vivo = std::weak_ptr<MotoreSpecchio*>(vivo_),
                            propria = std::weak_ptr<FinestraSpecchio>(finestra)] {
        const auto motore = vivo.lock();
        const auto f = propria.lock();
        if (!motore || !f) return;
        MotoreSpecchio& m = **motore;
        const auto voce = std::find_if(m.finestre.begin(), m.finestre.end(),
                                       [&](const auto& coppia) { return coppia.second == f; });
        if (voce != m.finestre.end()) m.fine(*f, voce->first);
    };
    finestre[id] = finestra;
    finestra->mostra(static_cast<double>(finestre.size() - 1) * spostamentoFinestra);
    cambiato();
}

void MotoreSpecchio::fine(const FinestraSpecchio& finestra, const std::string& chiaveFinestra) {
    // A copy: the caller may pass the key the map is about to drop.
    const std::string id = chiaveFinestra;
    registra("fine dello specchio di " + citazione(finestra.nome()));
    // Kept alive while it is told to close: the map held its last owner.
    auto tenuta = finestre.contains(id) ? finestre.at(id) : nullptr;
    finestre.erase(id);
    std::erase_if(inCorso, [&](const DispositivoUSB& d) { return d.id == id; });
    if (tenuta) tenuta->chiudi();
    cambiato();
}

void MotoreSpecchio::ferma(const std::string& id) {
    if (const auto finestra = finestre.find(id); finestra != finestre.end()) {
        const auto tenuta = finestra->second;
        fine(*tenuta, id);
    }
}

void MotoreSpecchio::fermaTutti() {
    while (!finestre.empty()) ferma(finestre.begin()->first);
}

void MotoreSpecchio::pausaPerSchermo() {
    if (inPausaPerSchermo) return;
    inPausaPerSchermo = true;
    registra("questo Mac fa da monitor: nessuna duplicazione nuova finché dura");
    cambiato();
}

void MotoreSpecchio::riprendiDopoMonitor() {
    if (!inPausaPerSchermo) return;
    inPausaPerSchermo = false;
    cambiato();
}

bool MotoreSpecchio::staSpecchiando(const std::string& id) const { return haId(inCorso, id); }

bool MotoreSpecchio::chiudeLoSchermo(const std::optional<std::string>& nomeSchermo, int numeroCollegati) {
    return nomeSchermo.has_value() && numeroCollegati == 1;
}

MotoreSpecchio::PermessoMancante MotoreSpecchio::permessoMancante() const {
    const auto diCollegati = [&](auto&& negata) {
        return std::any_of(collegati.begin(), collegati.end(), [&](const DispositivoUSB& d) {
            const auto cattura = catture.find(d.id);
            return cattura != catture.end() && negata(cattura->second);
        });
    };
    if (diCollegati([](const DispositivoCattura& c) { return negato(c.nodo); })) return PermessoMancante::fotocamera;
    if (diCollegati(suonoNegato)) return PermessoMancante::microfono;
    return PermessoMancante::nessuno;
}

bool MotoreSpecchio::suonoNegato(const DispositivoCattura& cattura) { return negato(nodoSuono(cattura.ingressoAudio)); }

bool MotoreSpecchio::automatico(const std::string& nome) const {
    return Defaults::standard().boolean(chiave("specchio.automatico.", nome));
}

double MotoreSpecchio::grandezza(const std::string& nome) const {
    const auto valore = Defaults::standard().object(chiave("specchio.grandezza.", nome));
    if (valore) {
        if (const auto* reale = std::get_if<double>(&*valore)) return *reale;
        if (const auto* intero = std::get_if<std::int64_t>(&*valore)) return static_cast<double>(*intero);
    }
    return 0.85;
}

bool MotoreSpecchio::muto(const std::string& nome) const {
    return Defaults::standard().boolean(chiave("specchio.muto.", nome));
}

void MotoreSpecchio::impostaAutomatico(bool valore, const std::string& nome) {
    Defaults::standard().set(chiave("specchio.automatico.", nome), valore);
    registra("specchio automatico di " + citazione(nome) + ": " + (valore ? "sì" : "no"));
    cambiato();
}

void MotoreSpecchio::impostaGrandezza(const std::string& nome, double valore) {
    Defaults::standard().set(chiave("specchio.grandezza.", nome), valore);
    registra("misura dello specchio di " + citazione(nome) + ": " + decimale(valore));
    for (const auto& [id, finestra] : finestre)
        if (finestra->nome() == nome) finestra->applicaImpostazioni();
    cambiato();
}

void MotoreSpecchio::impostaMuto(bool valore, const std::string& nome) {
    Defaults::standard().set(chiave("specchio.muto.", nome), valore);
    registra("audio dello specchio di " + citazione(nome) + ": " + (valore ? "muto" : "sul Mac"));
    for (const auto& [id, finestra] : finestre)
        if (finestra->nome() == nome) finestra->applicaImpostazioni();
    cambiato();
}

void MotoreSpecchio::registra(const std::string& testo) {
    Log::line("Specchio", testo);
    registro_.aggiungi(testo, std::chrono::system_clock::now(), L10n::logDateFormat());
}

void MotoreSpecchio::cambiato() {
    // A copy: an observer may add or remove entries while being called.
    const auto osservatori = suCambiamento;
    for (const auto& [chiave, osservatore] : osservatori)
        if (osservatore) osservatore();
}

} // namespace orvanto
