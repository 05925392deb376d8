#include "transfer/Mittente.hpp"

#include "foundation/network/InterfacceCavo.hpp"
#include "peer/Cifratura.hpp"
#include "peer/Composizione.hpp"
#include "peer/Presa.hpp"
#include "transfer/Annulla.hpp"
#include "transfer/CacheLettura.hpp"
#include "transfer/CondottaInvioFile.hpp"
#include "transfer/DestinatariFile.hpp"
#include "transfer/ErroreCanale.hpp"
#include "transfer/FiloFile.hpp"
#include "transfer/Impronta.hpp"
#include "transfer/SalutoFile.hpp"
#include "transfer/TestoFT.hpp"
#include "transfer/Voci.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace orvanto::Mittente {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Orologio = std::chrono::steady_clock;
using SalutoFile::Genere;

constexpr std::size_t pezzo = FiloFile::pezzoMassimo;
constexpr auto attesaSocket = 30s;

// The interface that holds an own address: Linux routes by table even from
// a bound address, so the socket is bound to the link too.
std::string interfacciaDi(const std::string& ip) {
    for (const auto& propria : InterfacceCavo::tutte())
        if (propria.ip == ip) return propria.bsd;
    return {};
}

ErroreCanale erroreDi(const Composizione::Guasto& guasto, const std::string& indirizzo, int porta,
                      const std::string& sorgente) {
    using Passo = Composizione::Guasto::Passo;
    const std::string verso = "connect() verso " + indirizzo + ":" + std::to_string(porta);
    switch (guasto.passo) {
    case Passo::socket:
        return ErroreCanale::socket("socket()", guasto.numero);
    case Passo::bind:
        return ErroreCanale::socket("bind() su " + sorgente, guasto.numero);
    case Passo::indirizzo:
        return ErroreCanale::socket(testoFT("ft.err.badAddress", {indirizzo}), guasto.numero);
    case Passo::scaduto:
        return ErroreCanale::socket(verso + " scaduto dopo 5s", guasto.numero);
    case Passo::connect:
        break;
    }
    return ErroreCanale::socket(verso, guasto.numero);
}

// What one item holds from its connection to its end. Members go in reverse:
// the pipeline first, the token's hold on the socket before the socket.
class Consegna {
  public:
    Consegna(const Verso& verso, Annulla* annulla)
        : verso_(verso), presa_(collega(verso.indirizzo, verso.porta, verso.sorgente)), taglio_{annulla} {}

    // Everything up to the receiver's "pronto": checks its key when `servizio` is given (a file or folder).
    void apri(std::uint8_t intento, bool nuovoInvio, Genere genere, std::uint64_t dimensione,
              const std::string& nome, const std::string* servizio, const SuCodice& suCodice) {
        if (taglio_.annulla && !taglio_.annulla->taglio().imposta(presa_.fd()))
            throw ErroreCanale::annullato();
        buffer_.resize(pezzo);
        const AltroCapoFile altro = SalutoFile::saluta(presa_.fd(), cifra_, SalutoFile::ruoloMittente,
                                                       intento, verso_.identita, nuovoInvio);
        filo_.emplace(presa_.fd(), cifra_);
        // Before the answer is awaited, so that no question stays open on the other side.
        if (servizio && !DestinatariFile::ammette(*servizio, altro.chiave))
            throw ErroreCanale::chiaveCambiata();
        bool codiceMostrato = false;
        const auto tolto = [&] {
            if (codiceMostrato && suCodice) suCodice(std::nullopt);
        };
        try {
            SalutoFile::aspettaRisposta(
                *filo_,
                [&] {
                    codiceMostrato = true;
                    if (suCodice) suCodice(altro);
                },
                verso_.tempi);
        } catch (...) {
            tolto();
            throw;
        }
        tolto();
        if (servizio) {
            // A yes without the digits from a key never pinned: the other side
            // remembers a pairing this one does not have.
            if (!codiceMostrato && !DestinatariFile::conosciuta(altro.chiave))
                throw ErroreCanale::nonAbbinato();
            DestinatariFile::ricorda(*servizio, altro.chiave, altro.nome);
        }
        if (!SalutoFile::inviaVoce(*filo_, genere, dimensione, nome)) throw ErroreCanale::connessioneChiusa();
        SalutoFile::aspettaPronto(*filo_);
        condotta_.emplace(*filo_);
        inizio_ = Orologio::now();
    }

    // The bytes of one open file, exactly `dimensione` of them; `mostrato` names it in errors.
    void manda(int fd, std::int64_t dimensione, const fs::path& mostrato, std::int64_t& inviati,
               std::int64_t totale, const SuAvanzamento& suAvanzamento) {
        CacheLettura cache(fd, static_cast<std::uint64_t>(dimensione), ModoCache::corrente());
        for (std::int64_t resto = dimensione; resto > 0;) {
            if (taglio_.annulla && taglio_.annulla->chiesto()) throw ErroreCanale::annullato();
            const auto quanti = static_cast<std::size_t>(std::min<std::int64_t>(resto, pezzo));
            ssize_t letti;
            do {
                letti = ::read(fd, buffer_.data(), quanti);
            } while (letti < 0 && errno == EINTR);
            // The file shrank or cannot be read.
            if (letti <= 0) throw ErroreCanale::fileNonLeggibile(mostrato.string());
            const auto byte = std::span<const std::uint8_t>(buffer_).first(static_cast<std::size_t>(letti));
            cache.letti(byte.size());
            impronta_.aggiungi(byte);
            if (!condotta_->invia(byte)) throw ErroreCanale::connessioneChiusa();
            resto -= letti;
            inviati += letti;
            if (suAvanzamento) suAvanzamento(inviati, totale);
        }
    }

    void mandaRiempitivo(std::uint64_t dimensione) {
        std::ranges::fill(buffer_, std::uint8_t{0x5A});
        for (std::uint64_t resto = dimensione; resto > 0;) {
            const auto quanti = static_cast<std::size_t>(std::min<std::uint64_t>(resto, pezzo));
            if (!condotta_->invia(std::span<const std::uint8_t>(buffer_).first(quanti)))
                throw ErroreCanale::connessioneChiusa();
            resto -= quanti;
        }
    }

    // An entry message, once the previous file's last chunk is on the wire.
    void voce(const Voce& voce) {
        const auto testa = voce.testa();
        std::vector<std::uint8_t> dati(testa.begin(), testa.end());
        dati.insert(dati.end(), voce.relativo.begin(), voce.relativo.end());
        if (!condotta_->attendi() || !filo_->invia(SalutoFile::Tipo::voceCartella, dati))
            throw ErroreCanale::connessioneChiusa();
    }

    // The checksum (0 without one) and the receipt; the seconds since the data began.
    double chiudi(bool conImpronta) {
        if (!condotta_->attendi() || !SalutoFile::inviaFine(*filo_, conImpronta ? impronta_.valore() : 0))
            throw ErroreCanale::connessioneChiusa();
        SalutoFile::aspettaRicevuta(*filo_, verso_.tempi);
        return std::chrono::duration<double>(Orologio::now() - inizio_).count();
    }

  private:
    struct Taglio {
        Annulla* annulla;
        ~Taglio() {
            if (annulla) annulla->taglio().libera();
        }
    };

    const Verso& verso_;
    Presa presa_;
    Taglio taglio_;
    Cifratura cifra_;
    std::optional<FiloFile> filo_;
    std::vector<std::uint8_t> buffer_;
    Impronta impronta_;
    Orologio::time_point inizio_;
    std::optional<CondottaInvioFile> condotta_;
};

// Runs an item; after the connection exists, every error goes through `converti`.
template <class Corpo>
auto consegna(const Verso& verso, const std::shared_ptr<Annulla>& annulla, Corpo corpo) {
    Consegna c(verso, annulla.get());
    try {
        return corpo(c);
    } catch (...) {
        std::rethrow_exception(converti(std::current_exception(), annulla.get()));
    }
}

std::string nomeDato(const fs::path& percorso) {
    fs::path dato = percorso.lexically_normal();
    if (!dato.has_filename() && dato.has_parent_path()) dato = dato.parent_path();
    return dato.filename().string();
}

std::int64_t dimensioneDi(const Descrittore& fd, const fs::path& mostrato) {
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) throw ErroreCanale::fileNonLeggibile(mostrato.string());
    return static_cast<std::int64_t>(st.st_size);
}

bool cartella(const Descrittore& fd) {
    struct stat st;
    return ::fstat(fd.get(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The same opening, its error naming the path the user knows.
template <class Apri> Descrittore comeDetto(const fs::path& mostrato, Apri apri) {
    try {
        return apri();
    } catch (const ErroreCanale&) {
        throw ErroreCanale::fileNonLeggibile(mostrato.string());
    }
}

} // namespace

int collega(const std::string& indirizzo, int porta, const std::optional<std::string>& sorgente) {
    std::optional<Composizione::Sorgente> da;
    if (sorgente) da = Composizione::Sorgente{*sorgente, interfacciaDi(*sorgente)};
    int fd = -1;
    try {
        fd = Composizione::connetti(indirizzo, porta, da);
    } catch (const Composizione::Guasto& guasto) {
        throw erroreDi(guasto, indirizzo, porta, sorgente.value_or(""));
    }
    Presa::attesaLettura(fd, attesaSocket);
    Presa::attesaScrittura(fd, attesaSocket);
    return fd;
}

Esito inviaFile(const fs::path& percorso, const Invio& invio) {
    Descrittore file;
    if (invio.risolto) {
        file = Voci::apriSenzaLink(percorso);
        if (cartella(file)) return inviaCartella(percorso, invio);
    } else {
        struct stat st;
        if (::stat(percorso.c_str(), &st) != 0) throw ErroreCanale::fileNonLeggibile(percorso.string());
        if (S_ISDIR(st.st_mode)) return inviaCartella(percorso, invio);
        // A link dropped by the user is followed once: its target's bytes under the link's name.
        const std::unique_ptr<char, decltype(&std::free)> reale(::realpath(percorso.c_str(), nullptr),
                                                                &std::free);
        if (!reale) throw ErroreCanale::fileNonLeggibile(percorso.string());
        file = comeDetto(percorso, [&] { return Voci::apri(reale.get()); });
    }
    const std::int64_t dimensione = dimensioneDi(file, percorso);
    return consegna(invio.verso, invio.annulla, [&](Consegna& c) {
        c.apri(SalutoFile::intentoInvio, invio.nuovoInvio, Genere::file,
               static_cast<std::uint64_t>(dimensione), nomeDato(percorso), &invio.servizio, invio.suCodice);
        std::int64_t inviati = 0;
        c.manda(file.get(), dimensione, percorso, inviati, dimensione, invio.suAvanzamento);
        return Esito{inviati, c.chiudi(true)};
    });
}

Esito inviaCartella(const fs::path& percorso, const Invio& invio) {
    // Confirmed earlier: the folder is held open, and its files are opened beneath it.
    Descrittore radice;
    if (invio.risolto) {
        radice = Voci::apriSenzaLink(percorso);
        if (!cartella(radice)) throw ErroreCanale::fileNonLeggibile(percorso.string());
    }
    const Voci::Elenco elenco = Voci::elenca(percorso);
    if (elenco.voci.empty()) throw ErroreCanale::fileNonLeggibile(percorso.string());
    const std::string& nome = elenco.voci.front().relativo;
    return consegna(invio.verso, invio.annulla, [&](Consegna& c) {
        c.apri(SalutoFile::intentoInvio, invio.nuovoInvio, Genere::cartella,
               static_cast<std::uint64_t>(elenco.totale), nome, &invio.servizio, invio.suCodice);
        std::int64_t inviati = 0;
        for (const Voce& voce : elenco.voci) {
            c.voce(voce);
            if (voce.genere != Voce::file) continue;
            // Below the folder: the entry's path without the folder's own name.
            const auto barra = voce.relativo.find('/');
            const fs::path resto =
                barra == std::string::npos ? std::string() : voce.relativo.substr(barra + 1);
            const fs::path mostrato = resto.empty() ? percorso : percorso / resto;
            const Descrittore file = comeDetto(mostrato, [&] {
                if (radice) return Voci::apriSenzaLink(resto, radice.get());
                return Voci::apri(resto.empty() ? elenco.reale : elenco.reale / resto);
            });
            c.manda(file.get(), voce.dimensione, mostrato, inviati, elenco.totale, invio.suAvanzamento);
        }
        c.voce({});
        return Esito{inviati, c.chiudi(true)};
    });
}

double misura(const Verso& verso, int mib) {
    const auto dimensione = static_cast<std::uint64_t>(std::max(mib, 0)) * pezzo;
    return consegna(verso, nullptr, [&](Consegna& c) {
        // Filler carries nothing of the user's: the receiver's key is not checked.
        c.apri(SalutoFile::intentoMisura, false, Genere::misura, dimensione, "prova", nullptr, {});
        c.mandaRiempitivo(dimensione);
        const double secondi = c.chiudi(false);
        return secondi > 0 ? static_cast<double>(dimensione) / secondi / 1048576.0 : 0.0;
    });
}

std::exception_ptr converti(std::exception_ptr errore, const Annulla* annulla) {
    if (annulla && annulla->chiesto()) return std::make_exception_ptr(ErroreCanale::annullato());
    return ErroreCanale::da(errore);
}

} // namespace orvanto::Mittente
