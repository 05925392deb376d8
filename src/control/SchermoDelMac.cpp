#include "control/SchermoDelMac.hpp"

#include "foundation/network/TipoCollegamento.hpp"
#include "platform/dispatch/WorkQueue.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <variant>

namespace orvanto {

namespace {

// Asked once per run: a second refusal does not bring the prompt back.
bool permessoChiesto = false;

struct Dimensione {
    int larghezza;
    int altezza;
};

int almenoDue(long valore) {
    return valore < 3 ? 2 : int(valore);
}

// Never larger than asked, than the link carries or than the screen, and in
// the screen's aspect.
Dimensione dimensioneUscita(int chiestaL, int chiestaA, int schermoL, int schermoA, bool wifi) {
    const int tettoL = wifi ? 1920 : 2560;
    const int tettoA = wifi ? 1200 : 1600;
    long l = std::min({long(schermoL != 0 ? schermoL : chiestaL), long(tettoL), long(chiestaL)});
    long a = std::min({long(schermoA != 0 ? schermoA : chiestaA), long(tettoA), long(chiestaA)});
    l = almenoDue(l);
    a = almenoDue(a);
    if (schermoL != 0 && schermoA != 0) {
        const double s = std::min({double(l) / schermoL, double(a) / schermoA, 1.0});
        l = almenoDue(std::lround(schermoL * s));
        a = almenoDue(std::lround(schermoA * s));
    }
    return {int(l & ~1L), int(a & ~1L)};
}

} // namespace

SchermoDelMac::SchermoDelMac(AmbienteVista ambiente, WorkQueue& principale)
    : ambiente_(std::move(ambiente)), principale_(principale), vivo_(std::make_shared<SchermoDelMac*>(this)) {}

SchermoDelMac::~SchermoDelMac() {
    vivo_.reset();
    if (motore_) motore_->ferma();
}

// --- Attachment ---

void SchermoDelMac::collega(const std::shared_ptr<CanaleVista>& canale) {
    stacca();
    canale_ = canale;
    if (!ambiente_.creaMotore) return;
    manda(disponibilita());
    mandaElenco(true);
    if (ambiente_.conOrologio && !orologio_)
        orologio_.emplace(principale_, std::chrono::seconds(1), [this] { giro(); });
}

void SchermoDelMac::stacca() {
    const bool eraSpenta = fase_ == Fase::spenta;
    if (motore_) motore_->ferma();
    motore_.reset();
    sigillatore_.reset();
    canale_.reset();
    fase_ = Fase::spenta;
    parametri_.reset();
    schermoInVista_.reset();
    richiesta_.reset();
    ultimo16_.reset();
    ultimo18_.reset();
    notaDaDire_ = MotivoVista::nessuno;
    giri_ = 0;
    orologio_.reset();
    if (!eraSpenta && suCambiamento) suCambiamento();
}

bool SchermoDelMac::gestisci(const Messaggio& messaggio, bool comando) {
    if (messaggio.tipo != TipoMessaggio::vista && messaggio.tipo != TipoMessaggio::statoVista &&
        messaggio.tipo != TipoMessaggio::schermiVista)
        return false;
    // Only a device reads state records and screen lists.
    if (!comando && messaggio.tipo == TipoMessaggio::vista) richiestaArrivata(messaggio);
    return true;
}

std::optional<std::string> SchermoDelMac::nomeSchermoInVista() const {
    if (fase_ != Fase::accesa || !schermoInVista_) return std::nullopt;
    return schermoInVista_->nome;
}

// --- Records ---

Messaggio SchermoDelMac::disponibilita() const {
    const auto motivo = !permesso()                            ? MotivoVista::permesso
                        : ambiente_.usaBloccato && bloccato() ? MotivoVista::bloccato
                                                               : MotivoVista::nessuno;
    const auto stato = motivo == MotivoVista::nessuno ? StatoVista::disponibile : StatoVista::nonDisponibile;
    return Messaggio::statoVista(stato, motivo, 0, 0, 0, false, 0);
}

void SchermoDelMac::manda(const Messaggio& record) {
    const auto canale = canale_.lock();
    if (!canale) return;
    ultimo16_ = record;
    canale->mandaEvento(record);
}

void SchermoDelMac::registraDisponibilita() {
    ultimo16_ = disponibilita();
}

void SchermoDelMac::mandaAccesa(MotivoVista codice) {
    if (!parametri_) return manda(disponibilita());
    const auto& p = *parametri_;
    manda(Messaggio::statoVista(StatoVista::accesa, codice, p.schermo, p.larghezza, p.altezza, p.hevc,
                                p.fotogrammi));
}

void SchermoDelMac::mandaElenco(bool forzato) {
    const auto canale = canale_.lock();
    if (!canale) return;
    auto schermi = elenco();
    if (!forzato && ultimo18_ == schermi) return;
    ultimo18_ = schermi;
    canale->manda(Contenuto{Contenuto::SchermiVista{std::move(schermi)}});
}

std::vector<SchermoVista> SchermoDelMac::elenco() const {
    auto grezzi = ambiente_.schermiGrezzi ? ambiente_.schermiGrezzi() : std::vector<SchermoGrezzo>{};
    const auto principale = ambiente_.principale ? ambiente_.principale() : 0;
    const auto esteso = ambiente_.esteso ? ambiente_.esteso() : std::nullopt;
    std::stable_partition(grezzi.begin(), grezzi.end(),
                          [principale](const SchermoGrezzo& s) { return s.numero == principale; });
    std::vector<SchermoVista> schermi;
    for (const auto& g : grezzi) {
        if (g.numero == 0) continue;
        if (schermi.size() == SchermoVista::massimoSchermi) break;
        SchermoVista s;
        s.numero = g.numero;
        s.principale = g.numero == principale;
        s.duplicato = g.duplicato;
        s.larghezza = std::uint16_t(std::clamp(g.larghezza, 0, 65535));
        s.altezza = std::uint16_t(std::clamp(g.altezza, 0, 65535));
        if (esteso && esteso->first == g.numero) {
            s.tipo = SchermoVista::Tipo::estesoDaOrvanto;
            s.offerto = ambiente_.offreEsteso;
            s.nome = SchermoVista::pulisciNome(esteso->second.value_or(g.nome));
        } else {
            s.tipo = s.principale  ? SchermoVista::Tipo::principale
                     : g.integrato ? SchermoVista::Tipo::integrato
                                   : SchermoVista::Tipo::altro;
            s.offerto = true;
            s.nome = SchermoVista::pulisciNome(g.nome);
        }
        schermi.push_back(std::move(s));
    }
    return schermi;
}

const SchermoVista* SchermoDelMac::principaleDi(const std::vector<SchermoVista>& elenco) {
    if (elenco.empty()) return nullptr;
    const auto it = std::find_if(elenco.begin(), elenco.end(), [](const SchermoVista& s) { return s.principale; });
    return it != elenco.end() ? &*it : &elenco.front();
}

// --- Requests ---

void SchermoDelMac::richiestaArrivata(const Messaggio& messaggio) {
    if (!canale_.lock()) return;
    const auto richiesta = RichiestaVista::leggi(messaggio);
    if (!richiesta) return;
    std::visit(
        [this]<class Caso>(const Caso& caso) {
            if constexpr (std::is_same_v<Caso, RichiestaVista::Accendi>) {
                accetta({caso.porta, caso.schermo, caso.larghezza, caso.altezza, caso.hevc});
            } else if constexpr (std::is_same_v<Caso, RichiestaVista::Scegli>) {
                if (fase_ == Fase::spenta || !richiesta_) return;
                auto nuova = *richiesta_;
                nuova.schermo = caso.schermo;
                accetta(nuova);
            } else if constexpr (std::is_same_v<Caso, RichiestaVista::Spegni>) {
                if (fase_ != Fase::spenta) {
                    fermaMotore();
                    annota("pcl.vista.spenta", {nomeAltrui()});
                }
                manda(disponibilita());
            } else if constexpr (std::is_same_v<Caso, RichiestaVista::Keyframe>) {
                if (motore_) motore_->chiediKeyframe();
            } else {
                rifiuta(MotivoVista::richiestaNonValida);
            }
        },
        richiesta->caso);
}

void SchermoDelMac::accetta(const Richiesta& richiesta) {
    if (!ambiente_.creaMotore) return rifiuta(MotivoVista::sistemaVecchio);
    const auto canale = canale_.lock();
    if (!canale || !canale->ipLocale() || !canale->ipAltrui()) return rifiuta(MotivoVista::guasto);
    if (!permesso()) {
        rifiuta(MotivoVista::permesso);
        if (!std::exchange(permessoChiesto, true) && ambiente_.chiediPermesso) ambiente_.chiediPermesso();
        return;
    }
    if (ambiente_.usaBloccato && bloccato()) return rifiuta(MotivoVista::bloccato);

    const auto schermi = elenco();
    const auto trovato = std::find_if(schermi.begin(), schermi.end(),
                                      [&](const SchermoVista& s) { return s.numero == richiesta.schermo; });
    const SchermoVista* scelto = nullptr;
    auto nota = MotivoVista::nessuno;
    if (richiesta.schermo != 0 && trovato != schermi.end()) {
        if (!trovato->offerto) return rifiuta(MotivoVista::nonOfferto);
        scelto = &*trovato;
    } else {
        scelto = principaleDi(schermi);
        if (richiesta.schermo != 0) nota = MotivoVista::nonTrovatoSiVedeIlPrincipale;
    }
    if (!scelto) return rifiuta(MotivoVista::guasto);

    if (!sigillatore_) {
        const auto& chiave = canale->chiaveSchermo();
        if (chiave) sigillatore_ = SigillatoreVista::crea(*chiave);
        if (!sigillatore_) return rifiuta(MotivoVista::guasto);
    }
    richiesta_ = richiesta;
    avviaSu(*scelto, nota);
}

void SchermoDelMac::avviaSu(const SchermoVista& schermo, MotivoVista nota) {
    const auto canale = canale_.lock();
    if (!richiesta_ || !canale || !canale->ipLocale() || !canale->ipAltrui() || !sigillatore_)
        return fermaPer(MotivoVista::guasto);
    const bool wifi = canale->strada() == TipoCollegamento::wifi;
    const auto uscita =
        dimensioneUscita(richiesta_->larghezza, richiesta_->altezza, schermo.larghezza, schermo.altezza, wifi);
    const ParametriVista p{.schermo = schermo.numero,
                           .larghezza = uscita.larghezza,
                           .altezza = uscita.altezza,
                           .hevc = richiesta_->hevc && ambiente_.codificaHEVC,
                           .fotogrammi = 30,
                           .banda = wifi ? 4'000'000 : 10'000'000,
                           .bandaMassima = wifi ? 8'000'000 : 16'000'000,
                           .sorgente = *canale->ipLocale(),
                           .destinazione = *canale->ipAltrui(),
                           .porta = richiesta_->porta};
    if (fase_ == Fase::accesa && parametri_ == p) {
        mandaAccesa(nota);
        if (motore_) motore_->chiediKeyframe();
        return;
    }
    if (!motore_) {
        if (!ambiente_.creaMotore) return rifiuta(MotivoVista::sistemaVecchio);
        motore_ = ambiente_.creaMotore();
        if (!motore_) return rifiuta(MotivoVista::sistemaVecchio);
        motore_->suEvento = [vivo = std::weak_ptr<SchermoDelMac*>(vivo_)](const EventoMotoreVista& e) {
            if (const auto servizio = vivo.lock()) (*servizio)->evento(e);
        };
    }
    parametri_ = p;
    schermoInVista_ = schermo;
    notaDaDire_ = nota;
    if (fase_ == Fase::spenta) fase_ = Fase::partendo;
    motore_->avvia(p, sigillatore_);
}

void SchermoDelMac::rifiuta(MotivoVista motivo) {
    manda(Messaggio::statoVista(StatoVista::no, motivo, 0, 0, 0, false, 0));
    annota("pcl.vista.no", {testoMotivo(motivo)});
    if (fase_ == Fase::accesa)
        mandaAccesa(MotivoVista::nessuno);
    else
        registraDisponibilita();
}

void SchermoDelMac::fermaMotore() {
    if (motore_) motore_->ferma();
    fase_ = Fase::spenta;
    parametri_.reset();
    schermoInVista_.reset();
    richiesta_.reset();
    notaDaDire_ = MotivoVista::nessuno;
    if (suCambiamento) suCambiamento();
}

void SchermoDelMac::fermaPer(MotivoVista motivo) {
    if (fase_ == Fase::spenta) return;
    fermaMotore();
    manda(Messaggio::statoVista(StatoVista::fermata, motivo, 0, 0, 0, false, 0));
    registraDisponibilita();
    annota("pcl.vista.fermata", {testoMotivo(motivo)});
}

// --- The engine's events ---

void SchermoDelMac::evento(const EventoMotoreVista& evento) {
    using Tipo = EventoMotoreVista::Tipo;
    switch (evento.tipo) {
    case Tipo::partito: {
        if (fase_ == Fase::spenta) return;
        const auto prima = fase_;
        fase_ = Fase::accesa;
        mandaAccesa(notaDaDire_);
        if (schermoInVista_ && parametri_) {
            if (prima == Fase::partendo)
                annota("pcl.vista.accesa",
                       {nomeAltrui(), schermoInVista_->nome, parametri_->larghezza, parametri_->altezza});
            else
                annota("pcl.vista.cambiata", {schermoInVista_->nome});
        }
        notaDaDire_ = MotivoVista::nessuno;
        if (suCambiamento) suCambiamento();
        return;
    }
    case Tipo::fermatoDalSistema:
        return fermaPer(MotivoVista::catturaFermata);
    case Tipo::silenzio:
        return fermaPer(MotivoVista::videoNonArriva);
    case Tipo::schermoSparito: {
        if (fase_ == Fase::spenta || !schermoInVista_) return;
        const auto schermi = elenco();
        const auto numero = schermoInVista_->numero;
        if (std::any_of(schermi.begin(), schermi.end(), [numero](const SchermoVista& s) { return s.numero == numero; }))
            return fermaPer(MotivoVista::catturaFermata);
        return schermiCambiati();
    }
    case Tipo::nonPartito: {
        if (fase_ == Fase::spenta) return;
        const bool eraAccesa = fase_ == Fase::accesa;
        fermaMotore();
        manda(Messaggio::statoVista(eraAccesa ? StatoVista::fermata : StatoVista::no, evento.motivo, 0, 0, 0,
                                    false, 0));
        registraDisponibilita();
        annota(eraAccesa ? "pcl.vista.fermata" : "pcl.vista.no", {testoMotivo(evento.motivo)});
        return;
    }
    case Tipo::primoRiscontro:
        return;
    }
}

void SchermoDelMac::schermiCambiati() {
    if (!canale_.lock() || !ambiente_.creaMotore) return;
    mandaElenco(false);
    if (fase_ == Fase::spenta || !schermoInVista_) return;
    const auto schermi = elenco();
    const auto numero = schermoInVista_->numero;
    const auto trovato =
        std::find_if(schermi.begin(), schermi.end(), [numero](const SchermoVista& s) { return s.numero == numero; });
    if (trovato != schermi.end()) {
        if (trovato->larghezza != schermoInVista_->larghezza || trovato->altezza != schermoInVista_->altezza)
            avviaSu(*trovato, MotivoVista::nessuno);
        return;
    }
    annota("pcl.vista.sparito");
    if (richiesta_) richiesta_->schermo = 0;
    if (const auto* principale = principaleDi(schermi))
        avviaSu(*principale, MotivoVista::sparitoSiVedeIlPrincipale);
    else
        fermaPer(MotivoVista::guasto);
}

void SchermoDelMac::giro() {
    ++giri_;
    if (ambiente_.usaBloccato && fase_ != Fase::spenta && bloccato()) return fermaPer(MotivoVista::bloccato);
    if (giri_ % 5 != 0) return;
    if (fase_ == Fase::spenta) {
        const auto record = disponibilita();
        if (!ultimo16_ || ultimo16_->codifica() != record.codifica()) manda(record);
    }
    mandaElenco(false);
}

// --- Surroundings ---

bool SchermoDelMac::permesso() const {
    return ambiente_.permesso && ambiente_.permesso();
}

bool SchermoDelMac::bloccato() const {
    return ambiente_.bloccato && ambiente_.bloccato();
}

std::string SchermoDelMac::nomeAltrui() const {
    const auto canale = canale_.lock();
    return canale ? canale->nomeAltrui() : std::string();
}

void SchermoDelMac::annota(std::string_view chiave, const L10n::Arguments& argomenti) {
    if (nota) nota(L10n::format(chiave, argomenti));
}

std::string SchermoDelMac::testoMotivo(MotivoVista motivo) {
    // One key of the family per reason's number.
    const std::string chiave = "vista.motivo." + std::to_string(unsigned(motivo));
    return L10n::text(chiave);
}

std::optional<std::string> SchermoDelMac::testo(std::string_view chiave, const L10n::Arguments& argomenti) {
    if (L10n::text(chiave) == chiave) return std::nullopt;
    return L10n::format(chiave, argomenti);
}

} // namespace orvanto
