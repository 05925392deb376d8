#include "transfer/MotoreTrasferimento.hpp"

#include "foundation/network/InterfacceCavo.hpp"
#include "platform/discovery/AvahiDirectory.hpp"
#include "platform/dispatch/GlobalQueue.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/log/Log.hpp"
#include "platform/workspace/ApriConXdgOpen.hpp"
#include "transfer/Annulla.hpp"
#include "transfer/Ascoltatore.hpp"
#include "transfer/Autorizzazioni.hpp"
#include "transfer/ConsensoAbbinamento.hpp"
#include "transfer/DestinatariFile.hpp"
#include "transfer/ErroreCanale.hpp"
#include "transfer/NotificheTrasferimento.hpp"
#include "transfer/Preferenze.hpp"
#include "transfer/ScopertaFile.hpp"
#include "transfer/TestoByte.hpp"
#include "transfer/TestoFT.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <ctime>
#include <unistd.h>

namespace orvanto {

namespace fs = std::filesystem;
using Caso = FTStatusRowView::State::Caso;

namespace {

constexpr std::string_view tag = "Trasferimento";
constexpr int mibMisura = 64;

// ScopertaFile with its own directory on the main queue.
class ScopertaVera final : public ScopertaMotore {
  public:
    explicit ScopertaVera(WorkQueue& principale)
        : directory_(principale), scoperta_(ScopertaFile::crea(directory_, principale)) {
        scoperta_->suTrovato = [this](const MacTrovato& mac) {
            if (suTrovato) suTrovato(mac);
        };
        scoperta_->suPerso = [this](const std::string& servizio) {
            if (suPerso) suPerso(servizio);
        };
    }
    ~ScopertaVera() override {
        scoperta_->suTrovato = nullptr;
        scoperta_->suPerso = nullptr;
    }
    void annuncia(std::uint16_t porta) override { scoperta_->annuncia(porta); }
    void cerca() override { scoperta_->cerca(); }
    void ritira() override { scoperta_->ritira(); }
    void fermaRicerca() override { scoperta_->fermaRicerca(); }
    void riavviaRicerca() override { scoperta_->riavviaRicerca(); }
    void riprovaTutti() override { scoperta_->riprovaTutti(); }
    void aggiornaTXT() override { scoperta_->aggiornaTXT(); }
    bool firmaCambiata() const override { return scoperta_->firmaCambiata(); }
    std::vector<MacTrovato> elenco() const override { return scoperta_->elenco(); }

  private:
    AvahiDirectory directory_;
    std::shared_ptr<ScopertaFile> scoperta_;
};

// Resolved, without a trailing slash: "…/Desktop/" and a link to it name the same folder.
fs::path normalizzato(const fs::path& percorso) {
    std::error_code errore;
    auto risolto = fs::weakly_canonical(percorso, errore);
    if (errore) risolto = percorso.lexically_normal();
    auto testo = risolto.string();
    while (testo.size() > 1 && testo.ends_with('/'))
        testo.pop_back();
    return testo;
}

fs::path scrivaniaDi(const fs::path& casa) {
    if (const char* scrivania = std::getenv("XDG_DESKTOP_DIR"); scrivania && *scrivania) return scrivania;
    return casa / "Desktop";
}

std::optional<std::vector<std::uint8_t>> daEsadecimale(const std::string& testo) {
    if (testo.size() % 2 != 0) return std::nullopt;
    std::vector<std::uint8_t> byte;
    for (std::size_t i = 0; i < testo.size(); i += 2) {
        unsigned valore = 0;
        const auto fine = testo.data() + i + 2;
        const auto [dove, errore] = std::from_chars(testo.data() + i, fine, valore, 16);
        if (errore != std::errc{} || dove != fine) return std::nullopt;
        byte.push_back(static_cast<std::uint8_t>(valore));
    }
    return byte;
}

bool giornoUguale(std::chrono::system_clock::time_point a, std::chrono::system_clock::time_point b) {
    const std::time_t ta = std::chrono::system_clock::to_time_t(a);
    const std::time_t tb = std::chrono::system_clock::to_time_t(b);
    std::tm la{}, lb{};
    ::localtime_r(&ta, &la);
    ::localtime_r(&tb, &lb);
    return la.tm_year == lb.tm_year && la.tm_yday == lb.tm_yday;
}

} // namespace

std::function<std::unique_ptr<WidgetInvio>()> MotoreTrasferimento::creaWidget;

struct MotoreTrasferimento::Esito {
    std::int64_t byte = 0;
    InCoda voce;
    MacTrovato mac;
    FTReceivedLogView::Entry entry;
    bool annullato = false;
    bool scartaLotto = false;
    bool rifiutato = false;
};

MotoreTrasferimento::MotoreTrasferimento(Ambiente ambiente) : ambiente_(std::move(ambiente)) {
    auto& a = ambiente_;
    if (!a.principale) a.principale = &MainQueue::shared();
    if (!a.cablate) a.cablate = [] { return InterfacceCavo::cablate(); };
    if (!a.impronta) a.impronta = [] { return InterfacceCavo::impronta(); };
    if (!a.creaScoperta)
        a.creaScoperta = [coda = a.principale]() -> std::shared_ptr<ScopertaMotore> {
            return std::make_shared<ScopertaVera>(*coda);
        };
    if (!a.creaAscoltatore)
        a.creaAscoltatore = [](const fs::path& cartella) { return Ascoltatore::crea(cartella); };
    if (!a.misura) a.misura = &Mittente::misura;
    if (!a.inviaFile) a.inviaFile = &Mittente::inviaFile;
    if (!a.identita) a.identita = &IdentitaFile::locale;
    if (!a.automatico) a.automatico = &Preferenze::automatico;
    if (!a.oraCivile) a.oraCivile = [] { return std::chrono::system_clock::now(); };
    if (!a.apri) a.apri = [](const fs::path& cartella) { apriConXdgOpen(cartella); };
    if (a.casa.empty()) {
        const char* casa = std::getenv("HOME");
        a.casa = casa ? casa : "/";
    }
    frenoRicezione_ = std::make_shared<FrenoAvanzamento>(a.tempi.progresso);
    frenoInvio_ = std::make_shared<FrenoAvanzamento>(a.tempi.progresso);
    const auto arrivo = Preferenze::cartellaArrivo();
    cartellaArrivo_ = arrivo ? fs::path(*arrivo) : cartellaPredefinita();
    if (const auto personale = Preferenze::cartellaPersonale()) cartellaPersonale_ = *personale;
}

MotoreTrasferimento::~MotoreTrasferimento() {
    if (ascoltatore_) ascoltatore_->ferma();
}

std::shared_ptr<MotoreTrasferimento> MotoreTrasferimento::crea() {
    return crea(Ambiente{});
}

std::shared_ptr<MotoreTrasferimento> MotoreTrasferimento::crea(Ambiente ambiente) {
    return std::shared_ptr<MotoreTrasferimento>(new MotoreTrasferimento(std::move(ambiente)));
}

MotoreTrasferimento& MotoreTrasferimento::condiviso() {
    // Never destroyed: transfer threads and exit handlers may still reach it as the process ends.
    static const auto* const motore = new std::shared_ptr<MotoreTrasferimento>(crea());
    return **motore;
}

NotificheTrasferimento& MotoreTrasferimento::notifiche() const {
    return ambiente_.notifiche ? *ambiente_.notifiche : NotificheTrasferimento::condiviso();
}

fs::path MotoreTrasferimento::cartellaPredefinita() const {
    return ambiente_.casa / "Orvanto" / "Received";
}
fs::path MotoreTrasferimento::cartellaScrivania() const {
    return scrivaniaDi(ambiente_.casa);
}

std::optional<InterfacciaCavo> MotoreTrasferimento::primaCablata() const {
    for (const auto& interfaccia : ambiente_.cablate())
        if (interfaccia.cablata()) return interfaccia;
    return std::nullopt;
}

std::string MotoreTrasferimento::etichetta(const MacTrovato& mac) const {
    if (mac.percorso && !mac.percorso->nome.empty()) return mac.percorso->nome;
    const auto tipo = mac.tipo();
    for (const auto& interfaccia : ambiente_.cablate())
        if (interfaccia.cablata() && (interfaccia.tipo == tipo || tipo == TipoCollegamento::ethernet))
            return interfaccia.nome;
    if (const auto prima = primaCablata()) return prima->nome;
    return std::string(tipo.rawValue());
}

std::optional<std::string> MotoreTrasferimento::sorgente(const MacTrovato& mac) const {
    if (const auto propria = mac.sorgente()) return propria;
    const auto tipo = mac.tipo();
    for (const auto& interfaccia : ambiente_.cablate())
        if (interfaccia.cablata() && (interfaccia.tipo == tipo || tipo == TipoCollegamento::ethernet))
            return interfaccia.ip;
    if (const auto prima = primaCablata()) return prima->ip;
    return std::nullopt;
}

// --- window and observers ---

void MotoreTrasferimento::imposta(FTStatusRowView::State stato) {
    statoCorrente_ = std::move(stato);
    if (const auto s = schermo()) s->mostraStato(statoCorrente_);
    notifica();
}

void MotoreTrasferimento::notifica() {
    if (const auto s = schermo()) {
        const auto d = dispositivi();
        s->mostraDispositivi(d.elenco, d.scelto, d.sceltaPossibile);
    }
    // A copy: an observer may change the table.
    const auto osservatori = suCambiamento;
    for (const auto& [chiave, osservatore] : osservatori)
        if (osservatore) osservatore();
}

void MotoreTrasferimento::aggiornaSchermo() {
    if (const auto s = schermo()) s->mostraStato(statoCorrente_);
    aggiornaRegistro();
    notifica();
}

void MotoreTrasferimento::impostaSchermo(const std::shared_ptr<SchermoTrasferimento>& schermo) {
    schermo_ = schermo;
    aggiornaSchermo();
}

FTStatusRowView::State MotoreTrasferimento::stato() const {
    if (statoCorrente_.caso == Caso::noCable && !intentoAcceso_)
        return FTStatusRowView::State::semplice(Caso::off);
    return statoCorrente_;
}

MotoreTrasferimento::Dispositivi MotoreTrasferimento::dispositivi() const {
    Dispositivi d;
    if (scoperta_) d.elenco = scoperta_->elenco();
    if (partner_) {
        const bool elencato = std::ranges::any_of(
            d.elenco, [&](const MacTrovato& mac) { return mac.servizio == partner_->servizio; });
        if (!elencato) d.elenco.insert(d.elenco.begin(), *partner_);
        d.scelto = partner_->servizio;
    }
    d.sceltaPossibile = acceso() && !inInvio_;
    return d;
}

bool MotoreTrasferimento::occupato() const {
    return inInvio_ || !coda_.empty() || !inRicezione_.empty();
}

// --- switching ---

bool MotoreTrasferimento::accendi() {
    intentoAcceso_ = true;
    if (ascoltatore_) return true;
    if (sospeso_) {
        imposta(FTStatusRowView::State::semplice(Caso::sospeso));
        return false;
    }
    const auto cavo = primaCablata();
    if (!cavo) {
        imposta(FTStatusRowView::State::semplice(Caso::noCable));
        return false;
    }
    auto ascoltatore = ambiente_.creaAscoltatore(cartellaArrivo_);
    const std::weak_ptr<MotoreTrasferimento> debole = weak_from_this();
    WorkQueue* q = ambiente_.principale;
    const auto sulPrincipale = [debole, q](auto passo) {
        q->async([debole, passo = std::move(passo)] {
            if (const auto io = debole.lock()) passo(*io);
        });
    };
    ascoltatore->suArrivo = [sulPrincipale](const Ascoltatore::Arrivo& arrivo) {
        sulPrincipale([arrivo](MotoreTrasferimento& io) {
            io.inRicezione_.erase(arrivo.voce);
            const int velocita = static_cast<int>(arrivo.mibAlSecondo());
            io.annota(FTReceivedLogView::Entry::done(arrivo.nome, testoByte(arrivo.byte), velocita));
            if (const auto s = io.schermo())
                s->mostraAvanzamento(std::nullopt, "", "", static_cast<int>(io.coda_.size()));
            io.notifiche().ricevuto(arrivo.nome, arrivo.da, velocita);
        });
    };
    ascoltatore->suFine = [sulPrincipale](std::uint64_t voce) {
        sulPrincipale([voce](MotoreTrasferimento& io) {
            io.inRicezione_.erase(voce);
            if (const auto s = io.schermo()) s->mostraAvanzamento(std::nullopt, "", "", 0);
        });
    };
    ascoltatore->suInterrotto = [sulPrincipale](std::uint64_t voce, const std::string& nome,
                                                const std::string& da) {
        sulPrincipale([voce, nome, da](MotoreTrasferimento& io) {
            io.inRicezione_.erase(voce);
            io.notifiche().interrotto(nome, da);
        });
    };
    ascoltatore->suAvanzamento = [sulPrincipale,
                                  freno = frenoRicezione_](std::uint64_t voce, const std::string&,
                                                           std::int64_t fatti, std::int64_t totale) {
        const bool inCorso = fatti < totale;
        sulPrincipale([voce, inCorso](MotoreTrasferimento& io) {
            if (inCorso) io.inRicezione_.insert(voce);
        });
        if (!freno->passa(fatti >= totale)) return;
        sulPrincipale([fatti, totale](MotoreTrasferimento& io) {
            if (const auto s = io.schermo())
                s->mostraAvanzamento(totale < 1 ? 0.0
                                                : static_cast<double>(fatti) / static_cast<double>(totale),
                                     testoByte(fatti), testoByte(totale), 0);
        });
    };
    ascoltatore->suRifiuto = [sulPrincipale](const std::string& chi, const std::string& testo) {
        sulPrincipale([chi, testo](MotoreTrasferimento& io) { io.rigaLimitata(chi, testo); });
    };
    ascoltatore->suErrore = [sulPrincipale](std::uint64_t, std::exception_ptr errore) {
        std::string testo = "errore";
        try {
            if (errore) std::rethrow_exception(errore);
        } catch (const ErroreCanale& e) {
            testo = e.errorDescription();
        } catch (const std::exception& e) {
            testo = e.what();
        } catch (...) {
        }
        sulPrincipale([testo](MotoreTrasferimento& io) { io.rigaLimitata("errore", testo); });
    };
    ascoltatore->identita = ambiente_.identita;
    ascoltatore->consensi = ConsensoAbbinamento::consensi();
    std::uint16_t porta = 0;
    try {
        porta = ascoltatore->avvia();
    } catch (const std::exception& e) {
        Log::line(tag, std::string("ascoltatore non avviato: ") + e.what());
        imposta(FTStatusRowView::State::semplice(Caso::off));
        return false;
    }
    ++avvio_;
    ascoltatore_ = std::move(ascoltatore);
    portaAscolto_ = porta;
    Log::line(tag, "in ascolto sulla porta " + std::to_string(porta));

    scoperta_ = ambiente_.creaScoperta();
    scoperta_->suTrovato = [sulPrincipale](const MacTrovato& mac) {
        sulPrincipale([mac](MotoreTrasferimento& io) { io.trovato(mac); });
    };
    scoperta_->suPerso = [sulPrincipale](const std::string& servizio) {
        sulPrincipale([servizio](MotoreTrasferimento& io) { io.perso(servizio); });
    };
    scoperta_->annuncia(porta);
    scoperta_->cerca();
    ricercaDa_ = principale().clock().now();
    if (!osservatoreRiaperti_)
        osservatoreRiaperti_ = NotificationCenter::defaultCenter().addObserver(
            std::string(Autorizzazioni::notificaRiaperti), principale(), [debole] {
                if (const auto io = debole.lock()) io->riannuncia();
            });
    imposta(FTStatusRowView::State::waiting(cavo->nome));
    aggiornaRiquadro();
    notifica();
    return true;
}

void MotoreTrasferimento::spegni() {
    intentoAcceso_ = false;
    ferma();
}

void MotoreTrasferimento::fermaServizi() {
    timerRiprova_.reset();
    tentativi_ = 0;
    ++avvio_;
    if (ascoltatore_) ascoltatore_->ferma();
    ascoltatore_.reset();
    if (scoperta_) {
        scoperta_->ritira();
        scoperta_->fermaRicerca();
        scoperta_->suTrovato = nullptr;
        scoperta_->suPerso = nullptr;
    }
    scoperta_.reset();
    ricercaDa_.reset();
    partner_.reset();
    ultimaMisura_.reset();
    if (riquadro_) riquadro_->spegni();
    Autorizzazioni::svuotaPerOra();
    notifica();
}

void MotoreTrasferimento::ferma() {
    fermaServizi();
    ultimoScelto_.reset();
    imposta(FTStatusRowView::State::semplice(Caso::off));
}

void MotoreTrasferimento::sospendi() {
    if (sospeso_) return;
    eraAcceso_ = acceso();
    sospeso_ = true;
    fermaServizi();
    imposta(FTStatusRowView::State::semplice(Caso::sospeso));
}

void MotoreTrasferimento::riprendi() {
    if (!sospeso_) return;
    sospeso_ = false;
    if (eraAcceso_) {
        eraAcceso_ = false;
        accendi();
    } else {
        imposta(FTStatusRowView::State::semplice(Caso::off));
    }
}

// --- watchdog ---

void MotoreTrasferimento::avviaVedetta() {
    if (vedetta_) return;
    firmaRete_ = ambiente_.impronta();
    vedetta_.emplace(principale(), ambiente_.tempi.vedetta, [debole = weak_from_this()] {
        if (const auto io = debole.lock()) io->giroVedetta();
    });
    controllaCavo();
}

void MotoreTrasferimento::giroVedetta() {
    ++giriVedetta_;
    if (giriVedetta_ % 15 == 0 && acceso() && !sospeso_ && scoperta_) scoperta_->riprovaTutti();
    auto firma = ambiente_.impronta();
    if (firma != firmaRete_) {
        firmaRete_ = std::move(firma);
        controllaCavo();
    }
}

void MotoreTrasferimento::controllaCavo() {
    if (sospeso_) return;
    if (primaCablata()) {
        if (!acceso()) {
            if (ambiente_.automatico() || intentoAcceso_) accendi();
        } else if (scoperta_ && scoperta_->firmaCambiata()) {
            scoperta_->aggiornaTXT();
            scoperta_->riprovaTutti();
        }
    } else if (acceso()) {
        ferma();
        imposta(FTStatusRowView::State::semplice(Caso::noCable));
    }
}

void MotoreTrasferimento::riannuncia() {
    if (!acceso() || !scoperta_ || !portaAscolto_ || ripubblicoGia_) return;
    ripubblicoGia_ = true;
    scoperta_->ritira();
    principale().asyncAfter(
        ambiente_.tempi.ripubblica,
        [debole = weak_from_this(), scoperta = std::weak_ptr(scoperta_), porta = *portaAscolto_] {
            const auto io = debole.lock();
            if (!io) return;
            io->ripubblicoGia_ = false;
            const auto stessa = scoperta.lock();
            if (io->acceso() && stessa && stessa == io->scoperta_) stessa->annuncia(porta);
        });
}

// --- partner ---

void MotoreTrasferimento::trovato(const MacTrovato& mac) {
    if (!partner_) {
        cercaPartner(mac);
    } else if (mac.servizio == partner_->servizio) {
        if (mac.percorso != partner_->percorso || mac.porta != partner_->porta ||
            statoCorrente_.caso == Caso::reconnecting)
            collegaA(mac);
        else
            partner_ = mac;
    }
    notifica();
}

void MotoreTrasferimento::perso(const std::string& servizio) {
    if (!partner_ || partner_->servizio == servizio) {
        partner_.reset();
        ultimaMisura_.reset();
        if (const auto cavo = primaCablata()) imposta(FTStatusRowView::State::waiting(cavo->nome));
        aggiornaRiquadro();
        cercaPartner(std::nullopt);
    }
    notifica();
}

void MotoreTrasferimento::cercaPartner(const std::optional<MacTrovato>& candidato) {
    if (partner_ || !scoperta_) return;
    const auto elenco = scoperta_->elenco();
    if (elenco.empty()) return;
    if (ultimoScelto_) {
        for (const auto& mac : elenco)
            if (mac.servizio == *ultimoScelto_) return collegaA(mac);
        const auto consentiti = Autorizzazioni::consentiti();
        for (const auto& mac : elenco)
            for (const auto& [chiave, nome] : consentiti)
                if (mac.nome == nome) return collegaA(mac);
        return;
    }
    collegaA(candidato ? *candidato : elenco.front());
}

void MotoreTrasferimento::scegli(const std::string& servizio) {
    if (acceso() && !inInvio_ && (!partner_ || partner_->servizio != servizio) && scoperta_) {
        for (const auto& mac : scoperta_->elenco()) {
            if (mac.servizio != servizio) continue;
            timerRiprova_.reset();
            tentativi_ = 0;
            ultimaMisura_.reset();
            collegaA(mac);
            return;
        }
    }
    notifica();
}

void MotoreTrasferimento::collegaA(const MacTrovato& mac) {
    partner_ = mac;
    ultimoScelto_ = mac.servizio;
    lottoPartito_.reset();
    imposta(FTStatusRowView::State::waiting(etichetta(mac)));
    aggiornaRiquadro();
    misura(mac);
    scartaAltriDestini();
    notifica();
}

void MotoreTrasferimento::misura(const MacTrovato& mac) {
    Mittente::Verso verso{mac.ip().value_or(""),
                          static_cast<std::uint16_t>(mac.porta),
                          sorgente(mac),
                          ambiente_.identita(),
                          {}};
    auto misura = ambiente_.misura;
    WorkQueue* q = ambiente_.principale;
    const bool partito =
        GlobalQueue::async("misura trasferimento", [debole = weak_from_this(), q, mac, verso, misura] {
            double velocita = 0;
            bool nonAncora = false, rifiutato = false;
            try {
                velocita = misura(verso, mibMisura);
            } catch (const ErroreCanale& e) {
                nonAncora = e.caso() == ErroreCanale::Caso::nonAncora;
                rifiutato = e.caso() == ErroreCanale::Caso::rifiutatoDallAltro;
            } catch (...) {
            }
            q->async([debole, mac, velocita, nonAncora, rifiutato] {
                if (const auto io = debole.lock()) io->esitoMisura(mac, velocita, nonAncora, rifiutato);
            });
        });
    if (!partito) esitoMisura(mac, 0, false, false);
}

void MotoreTrasferimento::esitoMisura(const MacTrovato& mac, double velocita, bool nonAncora,
                                      bool rifiutatoOra) {
    if (!partner_ || partner_->servizio != mac.servizio) return;
    if (velocita > 0) {
        tentativi_ = 0;
        ultimaMisura_ = static_cast<int>(velocita);
        imposta(FTStatusRowView::State::connected(etichetta(mac), mac.nome, ultimaMisura_));
    } else if (nonAncora) {
        tentativi_ = 0;
        ultimaMisura_.reset();
        imposta(FTStatusRowView::State::connected(etichetta(mac), mac.nome, std::nullopt));
    } else if (rifiutatoOra) {
        rifiutato(mac);
    } else {
        ++tentativi_;
        const auto& attese = ambiente_.tempi.atteseRiprova;
        if (tentativi_ > static_cast<int>(attese.size())) {
            tentativi_ = 0;
            imposta(FTStatusRowView::State::semplice(Caso::blocked));
        } else {
            imposta(FTStatusRowView::State::reconnecting(mac.nome, ultimaMisura_));
            timerRiprova_.reset();
            timerRiprova_.emplace(
                principale(), attese[static_cast<std::size_t>(tentativi_ - 1)],
                [debole = weak_from_this(), n = tentativi_, mac, avvio = avvio_] {
                    const auto io = debole.lock();
                    if (io && io->avvio_ == avvio) io->riprova(n, mac);
                },
                DispatchTimer::Repeat::once);
        }
    }
    aggiornaRiquadro();
}

void MotoreTrasferimento::riprova(int n, const MacTrovato& mac) {
    if (!acceso() || !scoperta_) return;
    scoperta_->riavviaRicerca();
    principale().asyncAfter(ambiente_.tempi.dopoRiavvio, [debole = weak_from_this(), n, mac, avvio = avvio_] {
        const auto io = debole.lock();
        if (!io || io->avvio_ != avvio || !io->acceso() || io->tentativi_ != n) return;
        if (!io->partner_ || io->partner_->servizio != mac.servizio) return;
        if (io->statoCorrente_.caso != Caso::reconnecting) return;
        io->misura(*io->partner_);
    });
}

void MotoreTrasferimento::rifiutato(const MacTrovato& mac) {
    tentativi_ = 0;
    timerRiprova_.reset();
    ultimaMisura_.reset();
    imposta(FTStatusRowView::State::refused(mac.nome));
    timerDopoRifiuto_.reset();
    timerDopoRifiuto_.emplace(
        principale(), ambiente_.tempi.attesaDopoRifiuto,
        [debole = weak_from_this(), mac, avvio = avvio_] {
            const auto io = debole.lock();
            if (io && io->avvio_ == avvio) io->dopoRifiuto(mac);
        },
        DispatchTimer::Repeat::once);
}

void MotoreTrasferimento::dopoRifiuto(const MacTrovato& mac) {
    if (acceso() && partner_ && partner_->servizio == mac.servizio && statoCorrente_.caso == Caso::refused)
        imposta(FTStatusRowView::State::connected(etichetta(mac), mac.nome, std::nullopt));
}

// --- widget ---

WidgetInvio* MotoreTrasferimento::creaRiquadro() {
    if (riquadro_ || !creaWidget) return riquadro_.get();
    riquadro_ = creaWidget();
    if (!riquadro_) return nullptr;
    riquadro_->impostaAngolo(Preferenze::widgetAngolo());
    riquadro_->impostaMisura(Preferenze::widgetMisura());
    const auto posizione = Preferenze::posizioneWidget();
    riquadro_->impostaPosizioneLibera(
        posizione ? std::optional(WidgetInvio::Punto{posizione->x, posizione->y}) : std::nullopt);
    riquadro_->impostaModo(Preferenze::widgetModo());
    WorkQueue* coda = ambiente_.principale;
    riquadro_->alRilascio = [debole = weak_from_this(), coda](const std::vector<fs::path>& percorsi) {
        coda->async([debole, percorsi] {
            const auto io = debole.lock();
            if (!io) return;
            std::vector<Elemento> elementi;
            for (const auto& p : percorsi)
                elementi.push_back({p, false});
            io->accoda(elementi);
        });
    };
    return riquadro_.get();
}

void MotoreTrasferimento::applicaRiquadro() {
    auto* riquadro = creaRiquadro();
    if (!riquadro) return;
    riquadro->impostaAngolo(Preferenze::widgetAngolo());
    riquadro->impostaMisura(Preferenze::widgetMisura());
    const auto posizione = Preferenze::posizioneWidget();
    riquadro->impostaPosizioneLibera(posizione ? std::optional(WidgetInvio::Punto{posizione->x, posizione->y})
                                               : std::nullopt);
    riquadro->impostaModo(Preferenze::widgetModo());
    aggiornaRiquadro();
}

void MotoreTrasferimento::aggiornaRiquadro() {
    if (Preferenze::widgetAcceso() && partner_ && acceso()) {
        if (auto* riquadro = creaRiquadro()) {
            riquadro->impostaDestinazione(partner_->nome);
            riquadro->accendi();
        }
    } else if (riquadro_) {
        riquadro_->spegni();
    }
}

// --- folders ---

void MotoreTrasferimento::impostaCartellaArrivo(const fs::path& cartella, bool personale) {
    cartellaArrivo_ = cartella;
    if (personale) {
        cartellaPersonale_ = cartella;
        Preferenze::impostaCartellaPersonale(cartella.string());
    }
    Preferenze::impostaCartellaArrivo(cartella.string());
    if (ascoltatore_) ascoltatore_->cartella(cartella);
}

void MotoreTrasferimento::apriCartellaArrivo() {
    std::error_code errore;
    fs::create_directories(cartellaArrivo_, errore);
    if (!fs::is_directory(cartellaArrivo_, errore)) return;
    ambiente_.apri(fs::absolute(normalizzato(cartellaArrivo_), errore));
}

bool MotoreTrasferimento::migraCartellaRicevuti(const fs::path& casa) {
    const auto vecchia = casa / "Orvanto" / "Ricevuti";
    const auto nuova = casa / "Orvanto" / "Received";
    std::error_code errore;
    bool spostata = false;
    if (fs::exists(vecchia, errore) && !fs::exists(nuova, errore)) {
        fs::rename(vecchia, nuova, errore);
        spostata = !errore;
    }
    const auto nuovoValore = [&](const std::string& salvata) -> std::optional<std::string> {
        if (salvata == vecchia.string()) return nuova.string();
        const auto prefisso = vecchia.string() + "/";
        if (spostata && salvata.starts_with(prefisso))
            return nuova.string() + salvata.substr(vecchia.string().size());
        return std::nullopt;
    };
    if (const auto arrivo = Preferenze::cartellaArrivo())
        if (const auto nuovo = nuovoValore(*arrivo)) {
            Preferenze::impostaCartellaArrivo(*nuovo);
            if (cartellaArrivo_ == *arrivo) cartellaArrivo_ = *nuovo;
        }
    if (const auto personale = Preferenze::cartellaPersonale())
        if (const auto nuovo = nuovoValore(*personale)) {
            Preferenze::impostaCartellaPersonale(*nuovo);
            if (cartellaPersonale_ == fs::path(*personale)) cartellaPersonale_ = *nuovo;
        }
    return spostata;
}

void MotoreTrasferimento::dimentica(const std::string& id) {
    Autorizzazioni::dimentica(id);
    if (const auto chiave = daEsadecimale(id)) DestinatariFile::dimentica(*chiave);
}

void MotoreTrasferimento::dimenticaTutti() {
    Autorizzazioni::dimenticaTutti();
    DestinatariFile::dimenticaTutte();
}

// --- queue ---

void MotoreTrasferimento::accoda(const std::vector<Elemento>& elementi) {
    const auto arrivo = normalizzato(cartellaArrivo_);
    const auto scrivania = normalizzato(cartellaScrivania());
    std::vector<Elemento> tenuti;
    for (const auto& e : elementi) {
        if (e.percorso.empty()) continue;
        const auto p = normalizzato(e.percorso);
        if (p == arrivo || p == scrivania) continue;
        tenuti.push_back(e);
    }
    if (tenuti.empty()) return;
    ++ultimoLotto_;
    for (auto& e : tenuti)
        coda_.push_back(
            {std::move(e), partner_ ? std::optional(partner_->servizio) : std::nullopt, ultimoLotto_});
    inviaProssimo();
}

void MotoreTrasferimento::inviaProssimo() {
    if (inInvio_) return notifica();
    if (partner_ && !coda_.empty()) {
        const InCoda voce = coda_.front();
        coda_.erase(coda_.begin());
        if (voce.destino && *voce.destino != partner_->servizio) {
            annota(FTReceivedLogView::Entry::failed(voce.elemento.percorso.filename().string(),
                                                    testoFT("ft.target.changed")));
            inviaProssimo();
            notifica();
            return;
        }
        inInvio_ = true;
        annulla_ = std::make_shared<Annulla>();
        const bool apreLotto = !lottoPartito_ || *lottoPartito_ != voce.lotto;
        lottoPartito_ = voce.lotto;
        spedisci(*partner_, voce, annulla_, apreLotto, static_cast<int>(coda_.size()));
        notifica();
        return;
    }
    if (coda_.empty() && !inInvio_)
        if (const auto s = schermo()) s->mostraAvanzamento(std::nullopt, "", "", 0);
    notifica();
}

void MotoreTrasferimento::spedisci(const MacTrovato& mac, const InCoda& voce,
                                   std::shared_ptr<Annulla> annulla, bool apreLotto, int dietro) {
    Mittente::Invio invio;
    invio.verso = {mac.ip().value_or(""),
                   static_cast<std::uint16_t>(mac.porta),
                   sorgente(mac),
                   ambiente_.identita(),
                   {}};
    invio.servizio = mac.servizio;
    invio.annulla = std::move(annulla);
    invio.nuovoInvio = apreLotto;
    invio.risolto = voce.elemento.risolto;
    invio.suCodice = &ConsensoAbbinamento::mostraCodice;
    WorkQueue* q = ambiente_.principale;
    const std::weak_ptr<MotoreTrasferimento> debole = weak_from_this();
    invio.suAvanzamento = [debole, q, freno = frenoInvio_, dietro](std::int64_t fatti, std::int64_t totale) {
        if (!freno->passa(fatti >= totale)) return;
        q->async([debole, fatti, totale, dietro] {
            if (const auto io = debole.lock()) io->avanzamento(fatti, totale, dietro);
        });
    };
    auto inviaFile = ambiente_.inviaFile;
    auto lavoro = [debole, q, mac, voce, invio, inviaFile] {
        Esito esito{0, voce, mac, {}, false, false, false};
        const auto nome = voce.elemento.percorso.filename().string();
        try {
            const auto fatto = inviaFile(voce.elemento.percorso, invio);
            esito.byte = fatto.byte;
            const int mbs =
                fatto.secondi > 0
                    ? static_cast<int>(static_cast<double>(fatto.byte) / fatto.secondi / 1048576.0)
                    : 0;
            esito.entry = FTReceivedLogView::Entry::done(nome, testoByte(fatto.byte), mbs);
        } catch (const ErroreCanale& e) {
            esito.entry = FTReceivedLogView::Entry::failed(nome, e.errorDescription());
            using C = ErroreCanale::Caso;
            esito.annullato = e.caso() == C::annullato;
            esito.rifiutato = e.caso() == C::rifiutatoDallAltro;
            esito.scartaLotto = esito.annullato || esito.rifiutato || e.caso() == C::scaduta ||
                                e.caso() == C::occupato || e.caso() == C::chiaveCambiata ||
                                e.caso() == C::nonAbbinato;
        } catch (const std::exception& e) {
            esito.entry = FTReceivedLogView::Entry::failed(nome, e.what());
        }
        q->async([debole, esito] {
            if (const auto io = debole.lock()) io->esitoInvio(esito);
        });
    };
    if (!GlobalQueue::async("invio trasferimento", lavoro)) {
        Esito esito{
            0,
            voce,
            mac,
            FTReceivedLogView::Entry::failed(voce.elemento.percorso.filename().string(),
                                             ErroreCanale::socket("thread", EAGAIN).errorDescription()),
            false,
            false,
            false};
        q->async([debole, esito] {
            if (const auto io = debole.lock()) io->esitoInvio(esito);
        });
    }
}

void MotoreTrasferimento::esitoInvio(const Esito& esito) {
    inInvio_ = false;
    annulla_.reset();
    annota(esito.entry);
    const bool riuscito = esito.entry.kind == FTReceivedLogView::Entry::Kind::done;
    if (!esito.annullato)
        notifiche().registraEsito(esito.entry.name, riuscito, esito.entry.reason, esito.voce.lotto,
                                  esito.mac.nome);
    if (esito.scartaLotto && !riuscito)
        scartaLotto(esito.voce.lotto, esito.entry.reason,
                    esito.annullato ? std::nullopt : std::optional(esito.mac.nome));
    if (esito.annullato)
        notifiche().dimenticaInvio(esito.voce.lotto);
    else
        chiudiLottoSeFinito(esito.voce.lotto);
    if (esito.rifiutato && partner_ && partner_->servizio == esito.mac.servizio) {
        rifiutato(esito.mac);
        inviaProssimo();
        return;
    }
    if (esito.byte > 0 && !ultimaMisura_ && partner_) {
        if (partner_->servizio != esito.mac.servizio) return inviaProssimo();
        if (coda_.empty()) misura(esito.mac);
    }
    inviaProssimo();
}

void MotoreTrasferimento::scartaLotto(int lotto, const std::string& motivo,
                                      const std::optional<std::string>& verso) {
    std::vector<InCoda> tolti;
    std::erase_if(coda_, [&](const InCoda& voce) {
        if (voce.lotto != lotto) return false;
        tolti.push_back(voce);
        return true;
    });
    for (const auto& voce : tolti) {
        const auto nome = voce.elemento.percorso.filename().string();
        annota(FTReceivedLogView::Entry::failed(nome, motivo));
        if (verso) notifiche().registraEsito(nome, false, motivo, lotto, *verso);
    }
}

void MotoreTrasferimento::chiudiLottoSeFinito(int lotto) {
    if (std::ranges::any_of(coda_, [&](const InCoda& voce) { return voce.lotto == lotto; })) return;
    notifiche().chiudiInvio(lotto);
}

void MotoreTrasferimento::scartaAltriDestini() {
    if (!partner_) return;
    std::vector<InCoda> tolti;
    std::erase_if(coda_, [&](const InCoda& voce) {
        if (!voce.destino || *voce.destino == partner_->servizio) return false;
        tolti.push_back(voce);
        return true;
    });
    for (const auto& voce : tolti)
        annota(FTReceivedLogView::Entry::failed(voce.elemento.percorso.filename().string(),
                                                testoFT("ft.target.changed")));
}

void MotoreTrasferimento::annota(const FTReceivedLogView::Entry& voce) {
    registro_.insert(registro_.begin(),
                     {voce, ambiente_.oraCivile(), voce.kind == FTReceivedLogView::Entry::Kind::done});
    if (registro_.size() > massimoRegistro) registro_.resize(massimoRegistro);
    aggiornaRegistro();
}

void MotoreTrasferimento::aggiornaRegistro() {
    const auto s = schermo();
    if (!s) return;
    std::vector<FTReceivedLogView::Entry> voci;
    for (const auto& r : registro_)
        voci.push_back(r.voce);
    s->mostraRegistro(voci, riuscitiOggi());
}

int MotoreTrasferimento::riuscitiOggi() const {
    const auto adesso = ambiente_.oraCivile();
    return static_cast<int>(std::ranges::count_if(
        registro_, [&](const VoceRegistro& r) { return r.riuscito && giornoUguale(r.quando, adesso); }));
}

void MotoreTrasferimento::avanzamento(std::int64_t fatti, std::int64_t totale, int dietro) {
    if (const auto s = schermo())
        s->mostraAvanzamento(totale < 1 ? 0.0 : static_cast<double>(fatti) / static_cast<double>(totale),
                             testoByte(fatti), testoByte(totale), dietro);
}

void MotoreTrasferimento::annullaInvio() {
    if (inInvio_ && annulla_) annulla_->annulla();
}

void MotoreTrasferimento::fermaTutto() {
    if (annulla_) annulla_->annulla();
    coda_.clear();
    lottoPartito_.reset();
    if (ascoltatore_) ascoltatore_->annullaRicezione();
    if (const auto s = schermo()) s->mostraAvanzamento(std::nullopt, "", "", 0);
}

void MotoreTrasferimento::rigaLimitata(const std::string& fonte, const std::string& testo) {
    const auto adesso = principale().clock().now();
    const auto trovata = righe_.find(fonte);
    if (trovata != righe_.end() && adesso - trovata->second < ambiente_.tempi.righe) return;
    if (righe_.size() > 1024) righe_.clear();
    righe_[fonte] = adesso;
    Log::line(tag, testo);
}

} // namespace orvanto
