// A file-transfer peer for the end-to-end tests, in a process of its own:
//
//   ascolta --cartella DIR [--rifiuta] [--lettura MS] [--lento US] [--spazio BYTE]
//           [--magia MS] [--saluto MS] [--identita MS] [--taglio MS] [--righe MS]
//           [--chiedi si|tace] [--chiave-nuova NOME]
//       a real listener that admits loopback (its test seam), answers every
//       question yes (no with --rifiuta), waits MS for each read once
//       consent is given, with --lento takes US for each chunk's write and
//       drops its bytes (a slow disk that fills nothing), with --spazio sees
//       that much free space, with the others shortens the handshake's
//       phases and its cut before the identity (and with --righe the time
//       between two log lines for one source), stores into DIR and prints
//       "chiave HEX" (the key it answers with) and "porta N", then one line
//       per callback; for each item announced "annuncio GENERE SIZE NAME",
//       and before each connection's "fine" what it read once the handshake
//       was done: "trame", each message type with its count, then
//       "pezzi N byte B riempitivo R" (R the chunks all of 0x5A). Its
//       commands: "annulla", "cartella DIR", "picco" (peak memory), "conti" (its counts),
//       "descrittori" (how many it holds open). With --chiedi it shows its
//       code and asks its user, who says yes or leaves the question open;
//       with --chiave-nuova it answers as NOME under a key made at start;
//       "consenti" answers yes to the questions --chiedi tace left open.
//   scrivi PORT (--file PATH | --generati N | --cartella DIR | --misura N) [--nome NOME]
//         [--guasto NOME [--passo MS]]
//       a sender speaking the wire by hand: the hello as the sending role,
//       the item (--generati: N MiB made up as they go), and each answer it read ("risposta", "pronto",
//       "ricevuta"), then "fatto". A fault, in place of the plain item:
//         impronta  a wrong checksum        oltre     a folder file past the announced total
//         corto     half the bytes, then silence
//         massimo   the largest size announced       enorme    one byte more
//         pezzi33   a folder entry of 33 pieces      unpezzo   a file entry of one piece
//         dopomisura  a file after consent to a measurement
//         ruolo     the listener's role    intento3  intent 3
//         rele      through a relay that rewrites the intent to a measurement's
//         puntuale  through a relay that holds each handshake message MS back
//       and, with no handshake at all, printing "vecchio N", "chiusa N" (bytes
//       read before the close) or "tagliata N" (bytes sent before it):
//         kzf1  the older protocol's hello     magia  another magic
//         muto  nothing                        goccia one byte of the hello each MS
//         eco   the listener's own hello sent back
//   invia ...
//       the application's sender: see PeerFileInvia.hpp.
//   annuncia ... | cerca
//       the discovery roles: see PeerFileScoperta.hpp.
//   motore
//       the application's transfer engine: see PeerFileMotore.hpp.

#include "PeerFileGuasti.hpp"
#include "PeerFileInvia.hpp"
#include "PeerFileMotore.hpp"
#include "PeerFileScoperta.hpp"
#include "PeerRighe.hpp"
#include "foundation/stream/ByteOrder.hpp"
#include "peer/AutorizzazioniControllo.hpp"
#include "peer/Cifratura.hpp"
#include "peer/IdentitaControllo.hpp"
#include "peer/Presa.hpp"
#include "transfer/Ascoltatore.hpp"
#include "transfer/Descrittore.hpp"
#include "transfer/ErroreCanale.hpp"
#include "transfer/ErroreFile.hpp"
#include "transfer/FiloFile.hpp"
#include "transfer/Impronta.hpp"
#include "transfer/Protocollo.hpp"
#include "transfer/SalutoFile.hpp"
#include "transfer/Voce.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <span>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace orvanto;
namespace fs = std::filesystem;
using PeerRighe::di;
using SalutoFile::Genere;
using SalutoFile::Tipo;

namespace {

IdentitaFile identita() {
    return {&*IdentitaControllo::chiavePrivata(), IdentitaControllo::nomeMac(), "mac"};
}

std::string testoDi(std::exception_ptr errore) {
    try {
        std::rethrow_exception(errore);
    } catch (const ErroreCanale& e) {
        return e.errorDescription();
    } catch (const std::exception& e) {
        return e.what();
    }
}

// What each connection read once its handshake was done: its messages by
// type, and its chunks (how many, their bytes, how many were all filler).
class Trame {
  public:
    void letto(std::uint64_t voce, std::optional<Tipo> tipo, std::span<const std::uint8_t> dati) {
        std::lock_guard lock(serratura_);
        auto& conto = conti_[voce];
        if (!tipo) {
            ++conto.pezzi;
            conto.byte += dati.size();
            if (std::ranges::all_of(dati, [](std::uint8_t b) { return b == 0x5A; })) ++conto.riempitivo;
            return;
        }
        ++conto.messaggi[*tipo];
        if (*tipo == Tipo::voce && dati.size() >= 9)
            di("annuncio " + std::to_string(dati[0]) + " " +
               std::to_string(std::uint64_t{ByteOrder::read32(dati.data() + 1)} << 32 |
                              ByteOrder::read32(dati.data() + 5)) +
               " " + std::string(dati.begin() + 9, dati.end()));
    }
    // "trame", each type read with its count, then "pezzi N byte B riempitivo R".
    void fine(std::uint64_t voce) {
        Conto conto;
        {
            std::lock_guard lock(serratura_);
            if (const auto c = conti_.find(voce); c != conti_.end()) {
                conto = std::move(c->second);
                conti_.erase(c);
            }
        }
        std::string riga = "trame";
        for (const auto& [tipo, quanti] : conto.messaggi)
            riga += " " + nome(tipo) + " " + std::to_string(quanti);
        di(riga + " pezzi " + std::to_string(conto.pezzi) + " byte " + std::to_string(conto.byte) +
           " riempitivo " + std::to_string(conto.riempitivo));
    }

  private:
    struct Conto {
        std::map<Tipo, int> messaggi;
        int pezzi = 0;
        std::uint64_t byte = 0;
        int riempitivo = 0;
    };
    static std::string nome(Tipo tipo) {
        static const std::map<Tipo, std::string> nomi{
            {Tipo::identita, "identita"},         {Tipo::attendoCifre, "attendoCifre"},
            {Tipo::risposta, "risposta"},         {Tipo::voce, "voce"},
            {Tipo::voceCartella, "voceCartella"}, {Tipo::fine, "fine"},
            {Tipo::ricevuta, "ricevuta"},         {Tipo::pronto, "pronto"}};
        return nomi.at(tipo);
    }

    std::mutex serratura_;
    std::map<std::uint64_t, Conto> conti_;
};

// The peak resident memory in kB, as text.
std::string picco() {
    std::ifstream status("/proc/self/status");
    for (std::string riga; std::getline(status, riga);)
        if (riga.starts_with("VmHWM:")) return std::to_string(std::stoll(riga.substr(6)));
    return "0";
}

int ascolta(const PeerRighe::Opzioni& opzioni) {
    const bool rifiuta = opzioni.contains("rifiuta");
    const bool chiede = opzioni.contains("chiedi");
    const bool tace = PeerRighe::valore(opzioni, "chiedi") == "tace";
    static const auto nuova = Crypto::SigningKey::generate();
    // Left open, a question ends when its sender leaves, its time runs out or "consenti" comes.
    static std::vector<ConsensiFile::Risposta> aperte;
    static std::mutex serraturaAperte;
    Ascoltatore::Ambiente ambiente;
    ambiente.ammetteLoopback = true;
    const auto tempo = [&](const char* nome, std::chrono::milliseconds& tempo) {
        if (opzioni.contains(nome))
            tempo = std::chrono::milliseconds(std::stoll(PeerRighe::valore(opzioni, nome)));
    };
    tempo("lettura", ambiente.lettura);
    tempo("magia", ambiente.magia);
    tempo("saluto", ambiente.saluto.salutoEChiave);
    tempo("identita", ambiente.saluto.identita);
    tempo("taglio", ambiente.primaDellIdentita);
    tempo("righe", ambiente.intervalloRighe);
    if (opzioni.contains("spazio"))
        ambiente.spazio = [liberi = std::stoll(PeerRighe::valore(opzioni, "spazio"))](const fs::path&) {
            return static_cast<std::int64_t>(liberi);
        };
    if (opzioni.contains("lento"))
        ambiente.scrivi = [lento = std::chrono::microseconds(std::stoll(
                               PeerRighe::valore(opzioni, "lento")))](int, const void*, std::size_t n) {
            std::this_thread::sleep_for(lento);
            return static_cast<ssize_t>(n);
        };
    static Trame trame;
    ambiente.letto = [](std::uint64_t voce, std::optional<Tipo> tipo, std::span<const std::uint8_t> dati) {
        trame.letto(voce, tipo, dati);
    };
    auto ascoltatore = Ascoltatore::crea(PeerRighe::valore(opzioni, "cartella"), std::move(ambiente));
    ascoltatore->identita = identita;
    if (opzioni.contains("chiave-nuova")) {
        ascoltatore->identita = [nome = PeerRighe::valore(opzioni, "chiave-nuova")] {
            return IdentitaFile{&nuova, nome, "mac"};
        };
        di("chiave " + AutorizzazioniControllo::esadecimale(nuova.publicKey()));
    } else {
        PeerRighe::diChiave();
    }
    ascoltatore->consensi = ConsensiFile{
        .rifiutato = [](ConsensiFile::Chiave) { return false; },
        .consentitoSempre = [rifiuta, chiede](ConsensiFile::Chiave) { return !rifiuta && !chiede; },
        .perOra = [](ConsensiFile::Chiave) { return false; },
        .prendiDomanda = [] { return true; },
        .lasciaDomanda = [] {},
        .chiedi =
            [chiede, tace](const AltroCapoFile& a, ConsensiFile::Risposta r) {
                if (chiede) di("domanda " + a.codice);
                if (tace) {
                    std::lock_guard lock(serraturaAperte);
                    return aperte.push_back(std::move(r));
                }
                r(chiede ? DecisioneFile::consentiUnaVolta : DecisioneFile::rifiuta);
            },
        .domandaDecaduta =
            [](const AltroCapoFile&, bool scaduta) {
                di(std::string("decaduta ") + (scaduta ? "scaduta" : "annullata"));
            },
        .ricorda = [](const AltroCapoFile&, DecisioneFile) {},
        .respintoDaSolo = [](const AltroCapoFile&) {},
        .occupatoAltrove = [] { return false; },
    };
    ascoltatore->suArrivo = [](const Ascoltatore::Arrivo& a) {
        di("arrivo " + a.nome + "\t" + std::to_string(a.byte) + "\t" + a.percorso.string());
    };
    ascoltatore->suInterrotto = [](std::uint64_t, const std::string& nome, const std::string& da) {
        di("interrotto " + nome + "\t" + da);
    };
    ascoltatore->suErrore = [](std::uint64_t, std::exception_ptr e) { di("errore " + testoDi(e)); };
    ascoltatore->suRifiuto = [](const std::string& chi, const std::string& testo) {
        di("rifiuto " + chi + "\t" + testo);
    };
    ascoltatore->suFine = [](std::uint64_t voce) {
        trame.fine(voce);
        di("fine " + std::to_string(voce));
    };
    di("porta " + std::to_string(ascoltatore->avvia()));
    PeerRighe::eseguiComandi([&](const std::string& riga) {
        if (riga == "annulla") ascoltatore->annullaRicezione();
        if (riga == "consenti") {
            std::vector<ConsensiFile::Risposta> date;
            {
                std::lock_guard lock(serraturaAperte);
                date = std::exchange(aperte, {});
            }
            for (auto& r : date)
                r(DecisioneFile::consentiUnaVolta);
        }
        if (riga.starts_with("cartella ")) ascoltatore->cartella(riga.substr(9));
        if (riga == "picco") di("picco " + picco());
        if (riga == "descrittori")
            di("descrittori " + std::to_string(std::distance(fs::directory_iterator("/proc/self/fd"),
                                                             fs::directory_iterator())));
        if (riga == "conti") {
            const auto conti = ascoltatore->conti();
            di("conti " + std::to_string(conti.rifiutatiNonCavo) + " " + std::to_string(conti.troppiSaluti) +
               " " + std::to_string(conti.salutiTagliati) + " " + std::to_string(conti.vociOccupate));
        }
    });
    ascoltatore->ferma();
    return 0;
}

// The sending side of one connection, through a relay when one is given.
class Mittente {
  public:
    Mittente(int porta, std::uint8_t ruolo, std::uint8_t intento,
             std::optional<PeerFileGuasti::Rele::Modo> rele)
        : fd_(PeerFileGuasti::connetti(porta)) {
        if (rele) rele_.emplace(fd_.get(), *rele);
        const int lato = rele_ ? rele_->lato() : fd_.get();
        Presa::attesaLettura(lato, std::chrono::seconds(60));
        SalutoFile::saluta(lato, cifra_, ruolo, intento, identita(), false);
        filo_.emplace(lato, cifra_);
    }

    FiloFile& filo() { return *filo_; }
    // Tells the code read; whether it is `fatto`.
    bool codice(Tipo tipo, const char* nome) {
        const auto dati = filo_->riceviAtteso(tipo);
        const int letto = dati.empty() ? 0 : dati[0];
        di(std::string(nome) + " " + std::to_string(letto));
        return letto == static_cast<int>(SalutoFile::Ricevuta::fatto);
    }
    // `quanti` bytes of the file from its start, in chunks.
    void byte(const fs::path& file, std::int64_t quanti, Impronta& impronta) {
        if (quanti == 0) return;
        std::ifstream in(file, std::ios::binary);
        std::vector<std::uint8_t> pezzo(FiloFile::pezzoMassimo);
        while (quanti > 0) {
            const auto n = static_cast<std::size_t>(std::min<std::int64_t>(quanti, pezzo.size()));
            in.read(reinterpret_cast<char*>(pezzo.data()), static_cast<std::streamsize>(n));
            const auto letti = std::span<const std::uint8_t>(pezzo).first(n);
            impronta.aggiungi(letti);
            if (!filo_->inviaPezzo(letti)) throw ErroreFile::connessioneChiusa();
            quanti -= static_cast<std::int64_t>(n);
        }
    }
    void voce(const Voce& voce) {
        const auto testa = voce.testa();
        std::vector<std::uint8_t> dati(testa.begin(), testa.end());
        dati.insert(dati.end(), voce.relativo.begin(), voce.relativo.end());
        if (!filo_->invia(Tipo::voceCartella, dati)) throw ErroreFile::connessioneChiusa();
    }

  private:
    Descrittore fd_;
    std::optional<PeerFileGuasti::Rele> rele_;
    Cifratura cifra_;
    std::optional<FiloFile> filo_;
};

Voce voceDi(const fs::path& percorso, const std::string& relativo) {
    struct stat s {};
    ::lstat(percorso.c_str(), &s);
    const bool cartella = S_ISDIR(s.st_mode);
    return {cartella ? Voce::cartella : Voce::file, relativo,
            cartella ? 0 : static_cast<std::int64_t>(s.st_size), static_cast<std::int64_t>(s.st_mtime),
            static_cast<std::uint16_t>(s.st_mode & 07777)};
}

// The folder's entries, each folder before what it holds.
std::vector<std::pair<fs::path, Voce>> vociDi(const fs::path& radice) {
    std::vector<std::pair<fs::path, Voce>> voci{{radice, voceDi(radice, radice.filename().string())}};
    const std::size_t taglio = radice.string().size() - radice.filename().string().size();
    for (auto i = fs::recursive_directory_iterator(radice); i != fs::recursive_directory_iterator(); ++i)
        voci.emplace_back(i->path(), voceDi(i->path(), i->path().string().substr(taglio)));
    return voci;
}

int scrivi(int porta, const PeerRighe::Opzioni& opzioni) {
    const auto fatto = [] {
        di("fatto");
        return 0;
    };
    const std::string guasto = PeerRighe::valore(opzioni, "guasto");
    const bool misura = opzioni.contains("misura");
    const std::chrono::milliseconds passo(std::stoll(PeerRighe::valore(opzioni, "passo", "0")));
    try {
        if (PeerFileGuasti::senzaSaluto(porta, guasto, passo)) return fatto();
        std::uint8_t intento =
            misura || guasto == "dopomisura" ? SalutoFile::intentoMisura : SalutoFile::intentoInvio;
        if (guasto == "intento3") intento = 3;
        std::optional<PeerFileGuasti::Rele::Modo> rele;
        // What the relay rewrites lies outside the signed transcript.
        if (guasto == "rele") rele = PeerFileGuasti::Rele::Modo{.intento = SalutoFile::intentoMisura};
        if (guasto == "puntuale") rele = PeerFileGuasti::Rele::Modo{.passo = passo};
        Mittente m(porta, guasto == "ruolo" ? SalutoFile::ruoloAscoltatore : SalutoFile::ruoloMittente,
                   intento, rele);
        try {
            SalutoFile::aspettaRisposta(m.filo(), {});
            di("risposta si");
        } catch (const ErroreFile& e) {
            di(std::string("risposta ") + e.what());
            return fatto();
        }
        Impronta impronta;
        if (misura) {
            const auto n = std::stoll(PeerRighe::valore(opzioni, "misura"));
            const std::vector<std::uint8_t> pezzo(FiloFile::pezzoMassimo, 0x5A);
            SalutoFile::inviaVoce(m.filo(), Genere::misura, static_cast<std::uint64_t>(n) * pezzo.size(),
                                  PeerRighe::valore(opzioni, "nome", "prova"));
            if (!m.codice(Tipo::pronto, "pronto")) return fatto();
            for (long long i = 0; i < n; ++i)
                (void)m.filo().inviaPezzo(pezzo);
            SalutoFile::inviaFine(m.filo(), 0);
        } else if (opzioni.contains("generati")) {
            const auto mib = std::stoll(PeerRighe::valore(opzioni, "generati"));
            std::vector<std::uint8_t> pezzo(FiloFile::pezzoMassimo);
            SalutoFile::inviaVoce(m.filo(), Genere::file, static_cast<std::uint64_t>(mib) * pezzo.size(),
                                  PeerRighe::valore(opzioni, "nome", "flusso"));
            if (!m.codice(Tipo::pronto, "pronto")) return fatto();
            for (long long i = 0; i < mib; ++i) {
                std::ranges::fill(pezzo, static_cast<std::uint8_t>(i));
                impronta.aggiungi(pezzo);
                if (!m.filo().inviaPezzo(pezzo)) throw ErroreFile::connessioneChiusa();
            }
            SalutoFile::inviaFine(m.filo(), impronta.valore());
        } else if (opzioni.contains("file")) {
            const fs::path file = PeerRighe::valore(opzioni, "file");
            const auto dimensione = static_cast<std::int64_t>(fs::file_size(file));
            // The largest size a listener takes, and one byte more.
            const std::uint64_t annunciata = guasto == "massimo"  ? Protocollo::dimensioneMassima
                                             : guasto == "enorme" ? Protocollo::dimensioneMassima + 1
                                                                  : static_cast<std::uint64_t>(dimensione);
            SalutoFile::inviaVoce(m.filo(), Genere::file, annunciata,
                                  PeerRighe::valore(opzioni, "nome", file.filename().string()));
            if (!m.codice(Tipo::pronto, "pronto")) return fatto();
            if (guasto == "corto") {
                m.byte(file, dimensione / 2, impronta);
                m.codice(Tipo::ricevuta, "ricevuta");
                return fatto();
            }
            m.byte(file, dimensione, impronta);
            SalutoFile::inviaFine(m.filo(), impronta.valore() + (guasto == "impronta" ? 1 : 0));
        } else {
            const fs::path radice = PeerRighe::valore(opzioni, "cartella");
            const auto voci = vociDi(radice);
            std::int64_t totale = 0;
            for (const auto& [percorso, voce] : voci)
                totale += voce.dimensione;
            if (guasto == "oltre") totale -= 1;
            SalutoFile::inviaVoce(m.filo(), Genere::cartella, static_cast<std::uint64_t>(totale),
                                  PeerRighe::valore(opzioni, "nome", radice.filename().string()));
            if (!m.codice(Tipo::pronto, "pronto")) return fatto();
            if (const auto storta = PeerFileGuasti::voceStorta(guasto, voci.front().second.relativo)) {
                m.voce(voci.front().second);
                m.voce(*storta);
                m.codice(Tipo::ricevuta, "ricevuta");
                return fatto();
            }
            for (const auto& [percorso, voce] : voci) {
                m.voce(voce);
                if (voce.genere == Voce::file) m.byte(percorso, voce.dimensione, impronta);
            }
            m.voce({});
            SalutoFile::inviaFine(m.filo(), impronta.valore() + (guasto == "impronta" ? 1 : 0));
        }
        m.codice(Tipo::ricevuta, "ricevuta");
    } catch (const std::exception& e) {
        di(std::string("errore ") + e.what());
    }
    return fatto();
}

} // namespace

int main(int argc, char** argv) {
    const auto avvio = PeerRighe::avvia(argc, argv);
    if (!avvio) {
        std::fputs("uso: orvanto-peer-file ascolta|scrivi|invia|annuncia|cerca [porta] [--opzione valore]...\n", stderr);
        return 2;
    }
    if (avvio->ruolo == "ascolta") return ascolta(avvio->opzioni);
    if (avvio->ruolo == "scrivi") return scrivi(avvio->porta, avvio->opzioni);
    if (avvio->ruolo == "invia") return PeerFileInvia::invia(avvio->porta, avvio->opzioni);
    if (avvio->ruolo == "annuncia") return PeerFileScoperta::annuncia(avvio->opzioni);
    if (avvio->ruolo == "cerca") return PeerFileScoperta::cerca(avvio->opzioni);
    if (avvio->ruolo == "motore") return PeerFileMotore::motore(avvio->opzioni);
    return 2;
}
