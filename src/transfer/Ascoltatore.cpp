#include "transfer/Ascoltatore.hpp"

#include "foundation/network/InterfacceCavo.hpp"
#include "foundation/stream/ByteOrder.hpp"
#include "peer/Cifratura.hpp"
#include "peer/Ingresso.hpp"
#include "peer/Presa.hpp"
#include "peer/StradaDelSocket.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/dispatch/GlobalQueue.hpp"
#include "platform/log/Log.hpp"
#include "transfer/Autorizzazioni.hpp"
#include "transfer/CacheScrittura.hpp"
#include "transfer/Cartelle.hpp"
#include "transfer/ErroreCanale.hpp"
#include "transfer/ErroreFile.hpp"
#include "transfer/ErroreScrittura.hpp"
#include "transfer/FiloFile.hpp"
#include "transfer/Impronta.hpp"
#include "transfer/ModoCache.hpp"
#include "transfer/TestoFT.hpp"
#include "transfer/Voce.hpp"

#include <cerrno>
#include <cstring>
#include <unicode/unistr.h>
#include <unistd.h>
#include <utility>
#include <variant>
#include <vector>

namespace orvanto {
namespace {

using namespace std::chrono;
namespace fs = std::filesystem;
using SalutoFile::Ricevuta;

constexpr const char* tag = "Trasferimento";

class AllaFine {
  public:
    explicit AllaFine(std::function<void()> fine) : fine_(std::move(fine)) {}
    ~AllaFine() { fine_(); }
    AllaFine(const AllaFine&) = delete;
    AllaFine& operator=(const AllaFine&) = delete;

  private:
    std::function<void()> fine_;
};

// Runs `passo` with an ErroreFile it throws turned into the ErroreCanale the engine reports.
template <class F> auto tradotto(F&& passo) {
    try {
        return passo();
    } catch (...) {
        std::rethrow_exception(ErroreCanale::da(std::current_exception()));
    }
}

std::string daUTF8(std::span<const std::uint8_t> byte) {
    std::string testo;
    icu::UnicodeString::fromUTF8(
        icu::StringPiece(reinterpret_cast<const char*>(byte.data()), static_cast<std::int32_t>(byte.size())))
        .toUTF8String(testo);
    return testo;
}

std::string testoErrore(int errore) {
    char spazio[256];
    return ::strerror_r(errore, spazio, sizeof spazio);
}

// All of the chunk on the partial file, resumed after a partial write.
void scriviTutto(const Ascoltatore::Ambiente& ambiente, int fd, std::span<const std::uint8_t> pezzo) {
    std::size_t fatti = 0;
    while (fatti < pezzo.size()) {
        const ssize_t n = ambiente.scrivi ? ambiente.scrivi(fd, pezzo.data() + fatti, pezzo.size() - fatti)
                                          : ::write(fd, pezzo.data() + fatti, pezzo.size() - fatti);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw ErroreCanale::socket("write() su disco", n == 0 ? EIO : errno);
        fatti += static_cast<std::size_t>(n);
    }
}

double secondiFermi() {
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

// One connection from its accept to its close. The cut before the verified
// identity and the end of the handshake race under the lock, so a cut never
// touches a session already past it.
struct Ascoltatore::Sessione {
    std::shared_ptr<Presa> presa;
    std::string fonte;
    std::optional<PostiPerFonte::Posto> posto;

    std::mutex serratura;
    bool salutato = false; // under serratura

    bool finisciSaluto() {
        std::lock_guard lock(serratura);
        return !std::exchange(salutato, true);
    }
    bool taglia() {
        std::lock_guard lock(serratura);
        if (std::exchange(salutato, true)) return false;
        presa->spegni();
        return true;
    }
};

// The item a consented connection carries.
struct Ascoltatore::Elemento {
    std::uint64_t numero;
    FiloFile& filo;
    std::string da;
};

Ascoltatore::Ascoltatore(fs::path cartella, Ambiente ambiente)
    : ambiente_(std::move(ambiente)), coda_(codaDiAscolto("orvanto.file.ascolto")),
      cartella_(std::move(cartella)), annullaCorrente_(std::make_shared<Annulla>()),
      postiSaluto_(massimoSaluti, massimoSalutiPerFonte, tag, "saluti"),
      postiVoce_(massimoVoci, massimoVociPerFonte, tag, "ricezioni"),
      raffreddamento_(ambiente_.raffreddamento, ambiente_.raffreddamentoMassimo,
                      ambiente_.memoriaRaffreddamento),
      righe_(ambiente_.intervalloRighe, ambiente_.intervalloRighe, ambiente_.intervalloRighe) {}

std::shared_ptr<Ascoltatore> Ascoltatore::crea(fs::path cartella) {
    return crea(std::move(cartella), Ambiente{});
}

std::shared_ptr<Ascoltatore> Ascoltatore::crea(fs::path cartella, Ambiente ambiente) {
    std::shared_ptr<Ascoltatore> ascoltatore(new Ascoltatore(std::move(cartella), std::move(ambiente)));
    ascoltatore->ingresso_ = Ingresso::crea(
        ascoltatore->coda_, tag,
        [debole = std::weak_ptr(ascoltatore)](std::shared_ptr<Presa> presa, const std::string& fonte,
                                              steady_clock::time_point accettata) {
            if (const auto forte = debole.lock()) return forte->arrivo(std::move(presa), fonte, accettata);
            presa->chiudi();
        });
    return ascoltatore;
}

Ascoltatore::~Ascoltatore() {
    if (ingresso_) ingresso_->ferma();
}

std::uint16_t Ascoltatore::avvia() {
    ScritturaSicura::pulisciResidui(cartella());
    if (const auto fallimento = ingresso_->avvia())
        throw ErroreCanale::socket(fallimento->chiamata, fallimento->errore);
    return ingresso_->porta();
}

void Ascoltatore::ferma() {
    ingresso_->ferma();
}

fs::path Ascoltatore::cartella() const {
    std::lock_guard lock(serraturaCartella_);
    return cartella_;
}

void Ascoltatore::cartella(fs::path cartella) {
    std::lock_guard lock(serraturaCartella_);
    cartella_ = std::move(cartella);
}

void Ascoltatore::annullaRicezione() {
    std::lock_guard lock(serraturaAnnulla_);
    annullaCorrente_->annulla();
    annullaCorrente_ = std::make_shared<Annulla>();
}

std::shared_ptr<Annulla> Ascoltatore::gettone() {
    std::lock_guard lock(serraturaAnnulla_);
    return annullaCorrente_;
}

Ascoltatore::Conti Ascoltatore::conti() const {
    return {.rifiutatiNonCavo = rifiutatiNonCavo_,
            .troppiSaluti = troppiSaluti_,
            .salutiTagliati = salutiTagliati_,
            .vociOccupate = vociOccupate_};
}

double Ascoltatore::ora() const {
    return ambiente_.adesso ? ambiente_.adesso() : secondiFermi();
}

void Ascoltatore::riga(const std::string& fonte, const std::string& testo) {
    if (righe_.avviaSeSpento(fonte, Raffreddamento::Istante(ora()))) Log::line(tag, testo);
}

SalutoFile::Ricevuta Ascoltatore::codiceRicevuta(std::exception_ptr errore) {
    try {
        std::rethrow_exception(errore);
    } catch (const ErroreScrittura& e) {
        switch (e.caso()) {
        case ErroreScrittura::Caso::fuoriDallaCartella:
            return Ricevuta::fuori;
        case ErroreScrittura::Caso::spazioInsufficiente:
            return Ricevuta::spazio;
        case ErroreScrittura::Caso::sistema:
            return Ricevuta::scrittura;
        case ErroreScrittura::Caso::nomeInaccettabile:
            return Ricevuta::nome;
        case ErroreScrittura::Caso::improntaDiversa:
            return Ricevuta::impronta;
        }
    } catch (const ErroreCanale& e) {
        if (e.caso() == ErroreCanale::Caso::annullato) return Ricevuta::annullato;
        if (e.caso() == ErroreCanale::Caso::socket) return Ricevuta::scrittura;
    } catch (const ErroreFile& e) {
        if (e.caso() == ErroreFile::Caso::annullato) return Ricevuta::annullato;
    } catch (...) {
    }
    return Ricevuta::altro;
}

bool Ascoltatore::eAnnullamento(std::exception_ptr errore) {
    try {
        std::rethrow_exception(errore);
    } catch (const ErroreCanale& e) {
        return e.caso() == ErroreCanale::Caso::annullato;
    } catch (const ErroreFile& e) {
        return e.caso() == ErroreFile::Caso::annullato;
    } catch (...) {
        return false;
    }
}

bool Ascoltatore::ammesso(int fd, std::string& locale) const {
    locale = ipLocaleDelSocket(fd).value_or("?");
    // The interface it came in on decides, and the address it was sent to
    // must be that cable's own: Linux takes any own address on any interface.
    const TipoCollegamento strada = stradaDiArrivo(fd, ambiente_.interfacce);
    if (strada == TipoCollegamento::sconosciuto) return ambiente_.ammetteLoopback && locale == "127.0.0.1";
    if (!strada.cablato()) return false;
    for (const auto& interfaccia : InterfacceCavo::cablate(ambiente_.interfacce))
        if (interfaccia.ip == locale) return true;
    return false;
}

void Ascoltatore::arrivo(std::shared_ptr<Presa> presa, const std::string& fonte,
                         steady_clock::time_point accettata) {
    std::string locale;
    if (!ammesso(presa->fd(), locale)) {
        ++rifiutatiNonCavo_;
        if (suRifiuto) suRifiuto(fonte, testoFT("ft.refused.notCable", {locale}));
        return presa->chiudi();
    }
    auto sessione = std::make_shared<Sessione>();
    sessione->presa = std::move(presa);
    sessione->fonte = fonte;
    auto posto = postiSaluto_.prendi(fonte, [debole = std::weak_ptr(sessione)] {
        if (const auto forte = debole.lock()) forte->taglia();
    });
    if (std::holds_alternative<PostiPerFonte::Rifiuto>(posto)) {
        ++troppiSaluti_;
        return sessione->presa->chiudi();
    }
    sessione->posto.emplace(std::move(std::get<PostiPerFonte::Posto>(posto)));
    // Each phase has its own deadline; this bounds a peer keeping every one just in time.
    const auto resto = ambiente_.primaDellIdentita - (steady_clock::now() - accettata);
    coda_->asyncAfter(std::max<steady_clock::duration>(resto, steady_clock::duration::zero()),
                      [debole = std::weak_ptr(sessione), ascoltatore = weak_from_this()] {
                          const auto forte = debole.lock();
                          if (forte && forte->taglia())
                              if (const auto a = ascoltatore.lock()) ++a->salutiTagliati_;
                      });
    // Without a thread the session, its place and its socket simply go.
    GlobalQueue::async("orvanto.file.sessione",
                       [debole = weak_from_this(), sessione] { lavora(debole, sessione); });
}

void Ascoltatore::lavora(const std::weak_ptr<Ascoltatore>& debole,
                         const std::shared_ptr<Sessione>& sessione) {
    auto& presa = *sessione->presa;
    {
        const auto allUscita = presa.spegniAllUscita();
        Presa::attesaLettura(presa.fd(), seconds(30));
        if (const auto ascoltatore = debole.lock()) ascoltatore->servi(*sessione);
    }
    presa.chiudi();
}

void Ascoltatore::servi(Sessione& sessione) {
    const int fd = sessione.presa->fd();
    const std::string& fonte = sessione.fonte;
    const std::uint64_t numero = ++prossimaVoce_;
    // Before a verified identity nobody is there to tell: only the log hears it.
    const auto prima = [&](const std::string& perche) {
        riga(fonte, "connessione da " + fonte + " chiusa prima dell'identità: " + perche);
    };
    const auto magia = SalutoFile::sbirciaMagia(fd, ambiente_.magia);
    if (!magia) return prima("nessuna magia");
    if (*magia == ByteOrder::read32(SalutoFile::magiaVecchia.data())) {
        SalutoFile::rispondiVecchio(fd);
        if (suRifiuto) suRifiuto({}, testoFT("ft.err.protocol"));
        if (suFine) suFine(numero);
        return;
    }
    if (*magia != ByteOrder::read32(SalutoFile::magia.data())) return prima("magia sbagliata");
    if (!identita || !consensi) return;

    Cifratura cifra;
    AltroCapoFile altro;
    try {
        altro = SalutoFile::saluta(fd, cifra, SalutoFile::ruoloAscoltatore, 0, identita(), false,
                                   ambiente_.saluto);
    } catch (const std::exception& e) {
        return prima(e.what());
    }
    // A cut that came first, or a newcomer that took the place, ends it here.
    if (!sessione.finisciSaluto() || !sessione.posto->rendi()) return prima("tagliata");

    FiloFile filo(fd, cifra);
    if (ambiente_.letto)
        filo.spia = [this, numero](std::optional<SalutoFile::Tipo> tipo, std::span<const std::uint8_t> dati) {
            ambiente_.letto(numero, tipo, dati);
        };
    try {
        dopoIlConsenso(sessione, filo, altro, numero);
    } catch (...) {
        if (suErrore) suErrore(numero, std::current_exception());
    }
    if (suFine) suFine(numero);
}

void Ascoltatore::dopoIlConsenso(Sessione& sessione, FiloFile& filo, const AltroCapoFile& altro,
                                 std::uint64_t numero) {
    const std::string& fonte = sessione.fonte;
    const auto occupato = [&] {
        ++vociOccupate_;
        (void)SalutoFile::inviaRisposta(filo, false, SalutoFile::Motivo::occupato);
    };
    if (raffreddamento_.attivo(fonte, Raffreddamento::Istante(ora()))) return occupato();
    auto posto = postiVoce_.prendi(fonte);
    if (std::holds_alternative<PostiPerFonte::Rifiuto>(posto)) return occupato();

    // Whether the user was asked: a question that ends without a yes holds its source back.
    auto chiesta = std::make_shared<std::atomic<bool>>(false);
    ConsensiFile consenso = *consensi;
    if (consensi->chiedi)
        consenso.chiedi = [chiesta, chiedi = consensi->chiedi](const AltroCapoFile& a,
                                                               ConsensiFile::Risposta r) {
            *chiesta = true;
            chiedi(a, std::move(r));
        };
    if (!SalutoFile::decidi(filo, altro, consenso, ambiente_.perDecidere)) {
        if (*chiesta) raffreddamento_.avvia(fonte, Raffreddamento::Istante(ora()));
        if (suRifiuto) suRifiuto(altro.nome, testoFT("ft.refused.notAuthorized"));
        return;
    }
    raffreddamento_.dimentica(fonte);

    const bool misura = altro.intento == SalutoFile::intentoMisura;
    const AllaFine usato([&] {
        if (!misura) Autorizzazioni::usatoPerOra(altro.chiave);
    });
    SalutoFile::impostaAttesa(filo.fd(), ambiente_.lettura);
    const auto [genere, dimensione, nome] = tradotto([&] { return SalutoFile::riceviVoce(filo); });
    // The intent is not signed: what the consent was for decides what may come.
    const bool concorda = misura == (genere == SalutoFile::Genere::misura);
    if (!concorda) {
        (void)SalutoFile::inviaPronto(filo, Ricevuta::altro);
        throw ErroreCanale::magiaSbagliata();
    }
    if (dimensione > Protocollo::dimensioneMassima) {
        (void)SalutoFile::inviaPronto(filo, Ricevuta::altro);
        throw ErroreCanale::dimensioneAssurda(dimensione);
    }
    Elemento voce{numero, filo, altro.nome};
    switch (genere) {
    case SalutoFile::Genere::file:
        return riceviFile(voce, nome, dimensione);
    case SalutoFile::Genere::misura:
        return riceviMisura(filo, dimensione);
    case SalutoFile::Genere::cartella: {
        std::optional<fs::path> inArrivo;
        try {
            riceviCartella(voce, nome, dimensione, inArrivo);
        } catch (...) {
            if (inArrivo)
                if (const auto cartella = CartellaAperta::apri(inArrivo->parent_path()))
                    ScritturaSicura::rimuovi(*cartella, inArrivo->filename().string());
            throw;
        }
        return;
    }
    }
}

void Ascoltatore::fallito(Elemento& voce, const std::string& nome) {
    const auto errore = std::current_exception();
    (void)SalutoFile::inviaRicevuta(voce.filo, codiceRicevuta(errore));
    if (!eAnnullamento(errore) && suInterrotto) suInterrotto(voce.numero, nome, voce.da);
    std::rethrow_exception(errore);
}

void Ascoltatore::riceviFile(Elemento& voce, const std::string& nome, std::uint64_t dimensione) {
    ScritturaSicura::Bersaglio bersaglio;
    try {
        bersaglio = ScritturaSicura::prepara(cartella(), nome, static_cast<std::int64_t>(dimensione),
                                             ambiente_.spazio);
    } catch (...) {
        (void)SalutoFile::inviaPronto(voce.filo, codiceRicevuta(std::current_exception()));
        throw;
    }
    const fs::path parziale = bersaglio.parziale();
    const AllaFine togli([&] { ScritturaSicura::togli(parziale); });
    if (!SalutoFile::inviaPronto(voce.filo, Ricevuta::fatto)) throw ErroreCanale::connessioneChiusa();

    const std::string mostrato = bersaglio.nome;
    const auto totale = static_cast<std::int64_t>(dimensione);
    Impronta impronta;
    std::int64_t ricevuti = 0;
    const auto inizio = steady_clock::now();
    fs::path percorso;
    try {
        {
            const Descrittore file = ScritturaSicura::creaParziale(bersaglio);
            if (!file) throw ErroreCanale::socket("open() di " + bersaglio.nomeParziale, errno);
            CacheScrittura cache(file.get(), ModoCache::corrente());
            const auto token = gettone();
            try {
                voce.filo.riceviFlusso(
                    totale, [&] { return token->chiesto(); },
                    [&](std::span<const std::uint8_t> pezzo) {
                        impronta.aggiungi(pezzo);
                        scriviTutto(ambiente_, file.get(), pezzo);
                        ScritturaSicura::scritti(parziale, pezzo.size());
                        (void)cache.scritti(pezzo.size());
                        ricevuti += static_cast<std::int64_t>(pezzo.size());
                        if (suAvanzamento) suAvanzamento(voce.numero, mostrato, ricevuti, totale);
                    });
            } catch (...) {
                ScritturaSicura::cancellaParziale(bersaglio);
                std::rethrow_exception(ErroreCanale::da(std::current_exception()));
            }
        }
        std::uint64_t delMittente = 0;
        try {
            delMittente = tradotto([&] { return SalutoFile::riceviFine(voce.filo); });
        } catch (...) {
            ScritturaSicura::cancellaParziale(bersaglio);
            throw;
        }
        percorso = ScritturaSicura::concludi(bersaglio, delMittente, impronta.valore());
    } catch (...) {
        fallito(voce, mostrato);
    }
    (void)SalutoFile::inviaRicevuta(voce.filo, Ricevuta::fatto);
    if (suArrivo)
        suArrivo({.voce = voce.numero,
                  .nome = percorso.filename().string(),
                  .percorso = percorso,
                  .byte = ricevuti,
                  .secondi = duration<double>(steady_clock::now() - inizio).count(),
                  .da = voce.da});
}

void Ascoltatore::riceviMisura(FiloFile& filo, std::uint64_t dimensione) {
    if (!SalutoFile::inviaPronto(filo, Ricevuta::fatto)) throw ErroreCanale::connessioneChiusa();
    tradotto([&] {
        filo.riceviFlusso(
            static_cast<std::int64_t>(dimensione), [] { return false; },
            [](std::span<const std::uint8_t>) {});
        (void)SalutoFile::riceviFine(filo);
    });
    (void)SalutoFile::inviaRicevuta(filo, Ricevuta::fatto);
}

void Ascoltatore::riceviCartella(Elemento& voce, const std::string& nome, std::uint64_t dimensione,
                                 std::optional<fs::path>& inArrivo) {
    auto& filo = voce.filo;
    const fs::path destinazione = cartella();
    const auto pulito = ScritturaSicura::nomeSicuro(nome, false);
    if (!pulito) {
        (void)SalutoFile::inviaPronto(filo, Ricevuta::nome);
        throw ErroreScrittura::nomeInaccettabile();
    }
    const auto totale = static_cast<std::int64_t>(dimensione);
    std::error_code ignorato;
    fs::create_directories(destinazione, ignorato);
    auto aperta = CartellaAperta::apri(destinazione);
    const std::int64_t liberi = aperta ? ambiente_.spazio(aperta->percorso()) : 0;
    if (!aperta || static_cast<std::uint64_t>(std::max<std::int64_t>(liberi, 0)) <
                       dimensione + static_cast<std::uint64_t>(ScritturaSicura::margine)) {
        (void)SalutoFile::inviaPronto(filo, Ricevuta::spazio);
        throw ErroreScrittura::spazioInsufficiente(totale, liberi);
    }
    const auto radice = std::make_shared<const CartellaAperta>(std::move(*aperta));
    const std::string mostrato = ScritturaSicura::percorsoLibero(*radice, *pulito);
    const fs::path arrivo = ScritturaSicura::cartellaInArrivo(radice->percorso());
    const std::string nomeArrivo = arrivo.filename().string();
    (void)radice->sotto(nomeArrivo, true);
    ScritturaSicura::registra(arrivo);
    inArrivo = arrivo;
    const AllaFine togli([&] { ScritturaSicura::togli(arrivo); });
    if (!SalutoFile::inviaPronto(filo, Ricevuta::fatto)) throw ErroreCanale::connessioneChiusa();

    struct Sottocartella {
        fs::path percorso;
        std::int64_t modificato;
        std::uint16_t permessi;
    };
    Impronta impronta;
    std::int64_t ricevuti = 0;
    const auto inizio = steady_clock::now();
    std::size_t file = 0;
    std::vector<Sottocartella> sottocartelle;
    try {
        for (;;) {
            const auto dati = tradotto([&] { return filo.riceviAtteso(SalutoFile::Tipo::voceCartella); });
            const auto testa = orvanto::Voce::leggiTesta(dati);
            if (!testa) throw ErroreCanale::magiaSbagliata();
            if (testa->genere == orvanto::Voce::fine) break;
            if (testa->dimensione < 0 ||
                static_cast<std::uint64_t>(testa->dimensione) > Protocollo::dimensioneMassima)
                throw ErroreCanale::dimensioneAssurda(static_cast<std::uint64_t>(testa->dimensione));
            if (dati.size() != orvanto::Voce::lunghezzaTesta + testa->lunghezza)
                throw ErroreCanale::magiaSbagliata();
            const std::string relativo = daUTF8(std::span(dati).subspan(orvanto::Voce::lunghezzaTesta));
            const bool eCartella = testa->genere == orvanto::Voce::cartella;
            const auto bersaglio = ScritturaSicura::voce(radice, nomeArrivo, relativo, eCartella);
            if (eCartella) {
                // Their attributes wait for the end: the list is all that grows with the input.
                if (sottocartelle.size() >= ambiente_.massimoSottocartelle)
                    throw ErroreCanale::dimensioneAssurda(sottocartelle.size() + 1);
                (void)ScritturaSicura::creaCartella(bersaglio);
                sottocartelle.push_back({bersaglio.finale(), testa->modificato, testa->permessi});
                continue;
            }
            // The announced total bounds what the folder may write.
            if (testa->dimensione > totale - ricevuti)
                throw ErroreCanale::dimensioneAssurda(static_cast<std::uint64_t>(testa->dimensione));
            {
                const Descrittore descrittore = ScritturaSicura::creaParziale(bersaglio);
                if (!descrittore) throw ErroreCanale::socket("open() di " + bersaglio.nomeParziale, errno);
                CacheScrittura cache(descrittore.get(), ModoCache::corrente());
                const auto token = gettone();
                try {
                    filo.riceviFlusso(
                        testa->dimensione, [&] { return token->chiesto(); },
                        [&](std::span<const std::uint8_t> pezzo) {
                            impronta.aggiungi(pezzo);
                            scriviTutto(ambiente_, descrittore.get(), pezzo);
                            (void)cache.scritti(pezzo.size());
                            ricevuti += static_cast<std::int64_t>(pezzo.size());
                            if (suAvanzamento) suAvanzamento(voce.numero, mostrato, ricevuti, totale);
                        });
                } catch (...) {
                    ScritturaSicura::cancellaParziale(bersaglio);
                    std::rethrow_exception(ErroreCanale::da(std::current_exception()));
                }
            }
            const auto sua = bersaglio.cartella(false);
            const auto spostato = sua ? ScritturaSicura::rinominaSenzaSovrascrivere(
                                            *sua, bersaglio.nomeParziale, *sua, bersaglio.nome)
                                      : ScritturaSicura::Spostato{std::nullopt, errno};
            if (!spostato.nome) {
                ScritturaSicura::cancellaParziale(bersaglio);
                throw ErroreCanale::socket("rinomina", spostato.errore);
            }
            Cartelle::applica(sua->fd(), *spostato.nome, testa->modificato, testa->permessi);
            ++file;
        }
        const auto delMittente = tradotto([&] { return SalutoFile::riceviFine(filo); });
        if (delMittente != impronta.valore()) throw ErroreScrittura::improntaDiversa();
    } catch (...) {
        fallito(voce, mostrato);
    }

    // A folder of that name that appeared meanwhile pushes it to the next free name.
    const auto spostato = ScritturaSicura::rinominaSenzaSovrascrivere(
        *radice, nomeArrivo, *radice, ScritturaSicura::percorsoLibero(*radice, *pulito), ambiente_.rinomina);
    if (!spostato.nome) {
        const auto errore =
            ErroreScrittura::sistema("rinomina della cartella: " + testoErrore(spostato.errore));
        (void)SalutoFile::inviaRicevuta(filo, Ricevuta::scrittura);
        if (suInterrotto) suInterrotto(voce.numero, mostrato, voce.da);
        throw errore;
    }
    inArrivo.reset();
    const fs::path finale = radice->percorso() / *spostato.nome;
    // The last received first: the folder itself gets its date last.
    for (auto s = sottocartelle.rbegin(); s != sottocartelle.rend(); ++s)
        Cartelle::applica(ScritturaSicura::riradica(s->percorso, arrivo, finale), s->modificato, s->permessi);
    (void)SalutoFile::inviaRicevuta(filo, Ricevuta::fatto);
    if (suArrivo)
        suArrivo({.voce = voce.numero,
                  .nome = *spostato.nome + " (" + std::to_string(file) + " file)",
                  .percorso = finale,
                  .byte = ricevuti,
                  .secondi = duration<double>(steady_clock::now() - inizio).count(),
                  .da = voce.da});
}

} // namespace orvanto
