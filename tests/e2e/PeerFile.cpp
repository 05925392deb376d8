// A file-transfer peer for the end-to-end tests, in a process of its own:
//
//   ascolta --cartella DIR [--rifiuta] [--lettura MS] [--lento US]
//           [--chiedi si|tace] [--chiave-nuova NOME]
//       a real listener that admits loopback (its test seam), answers every
//       question yes (no with --rifiuta), waits MS for each read once
//       consent is given, with --lento takes US for each chunk's write and
//       drops its bytes (a slow disk that fills nothing), stores into DIR and
//       prints
//       "porta N", then one line per callback. With --chiedi it shows its
//       code and asks its user, who says yes or leaves the question open;
//       with --chiave-nuova it answers as NOME under a key made at start.
//   scrivi PORT (--file PATH | --generati N | --cartella DIR | --misura N) [--nome NOME]
//         [--guasto impronta|oltre|corto]
//       a sender speaking the wire by hand: the hello as the sending role,
//       the item (--generati: N MiB made up as they go), and each answer it read ("risposta", "pronto",
//       "ricevuta"), then "fatto". A fault: a wrong checksum, a folder file
//       past the announced total, or half the bytes and then silence.

#include "PeerFileInvia.hpp"
#include "PeerRighe.hpp"
#include "foundation/stream/ByteOrder.hpp"
#include "peer/Cifratura.hpp"
#include "peer/IdentitaControllo.hpp"
#include "peer/Presa.hpp"
#include "transfer/Ascoltatore.hpp"
#include "transfer/ErroreCanale.hpp"
#include "transfer/ErroreFile.hpp"
#include "transfer/FiloFile.hpp"
#include "transfer/Impronta.hpp"
#include "transfer/SalutoFile.hpp"
#include "transfer/Voce.hpp"

#include <arpa/inet.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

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
    Ascoltatore::Ambiente ambiente;
    ambiente.ammetteLoopback = true;
    if (opzioni.contains("lettura"))
        ambiente.lettura = std::chrono::milliseconds(std::stoll(PeerRighe::valore(opzioni, "lettura")));
    if (opzioni.contains("lento"))
        ambiente.scrivi = [lento = std::chrono::microseconds(std::stoll(
                               PeerRighe::valore(opzioni, "lento")))](int, const void*, std::size_t n) {
            std::this_thread::sleep_for(lento);
            return static_cast<ssize_t>(n);
        };
    auto ascoltatore = Ascoltatore::crea(PeerRighe::valore(opzioni, "cartella"), std::move(ambiente));
    ascoltatore->identita = identita;
    if (opzioni.contains("chiave-nuova")) {
        ascoltatore->identita = [nome = PeerRighe::valore(opzioni, "chiave-nuova")] {
            return IdentitaFile{&nuova, nome, "mac"};
        };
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
                // Left open, the question ends when its sender leaves or its time runs out.
                static std::vector<ConsensiFile::Risposta> aperte;
                if (tace) return aperte.push_back(std::move(r));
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
    ascoltatore->suFine = [](std::uint64_t voce) { di("fine " + std::to_string(voce)); };
    di("porta " + std::to_string(ascoltatore->avvia()));
    PeerRighe::eseguiComandi([&](const std::string& riga) {
        if (riga == "annulla") ascoltatore->annullaRicezione();
        if (riga.starts_with("cartella ")) ascoltatore->cartella(riga.substr(9));
        if (riga == "picco") di("picco " + picco());
    });
    ascoltatore->ferma();
    return 0;
}

// The sending side of one connection.
class Mittente {
  public:
    Mittente(int porta, std::uint8_t intento) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in verso{};
        verso.sin_family = AF_INET;
        verso.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        verso.sin_port = htons(static_cast<std::uint16_t>(porta));
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&verso), sizeof verso) != 0)
            throw ErroreFile::socket("connect", errno);
        Presa::attesaLettura(fd_, std::chrono::seconds(60));
        SalutoFile::saluta(fd_, cifra_, SalutoFile::ruoloMittente, intento, identita(), false);
        filo_.emplace(fd_, cifra_);
    }
    ~Mittente() { ::close(fd_); }

    FiloFile& filo() { return *filo_; }
    void codice(Tipo tipo, const char* nome) {
        const auto dati = filo_->riceviAtteso(tipo);
        di(std::string(nome) + " " + std::to_string(dati.empty() ? 0 : dati[0]));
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
    int fd_;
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
    const std::string guasto = PeerRighe::valore(opzioni, "guasto");
    const bool misura = opzioni.contains("misura");
    try {
        Mittente m(porta, misura ? SalutoFile::intentoMisura : SalutoFile::intentoInvio);
        try {
            SalutoFile::aspettaRisposta(m.filo(), {});
            di("risposta si");
        } catch (const ErroreFile& e) {
            di(std::string("risposta ") + e.what());
            di("fatto");
            return 0;
        }
        Impronta impronta;
        if (misura) {
            const auto n = std::stoll(PeerRighe::valore(opzioni, "misura"));
            const std::vector<std::uint8_t> pezzo(FiloFile::pezzoMassimo, 0x5A);
            SalutoFile::inviaVoce(m.filo(), Genere::misura, static_cast<std::uint64_t>(n) * pezzo.size(),
                                  PeerRighe::valore(opzioni, "nome", "prova"));
            m.codice(Tipo::pronto, "pronto");
            for (long long i = 0; i < n; ++i)
                (void)m.filo().inviaPezzo(pezzo);
            SalutoFile::inviaFine(m.filo(), 0);
        } else if (opzioni.contains("generati")) {
            const auto mib = std::stoll(PeerRighe::valore(opzioni, "generati"));
            std::vector<std::uint8_t> pezzo(FiloFile::pezzoMassimo);
            SalutoFile::inviaVoce(m.filo(), Genere::file, static_cast<std::uint64_t>(mib) * pezzo.size(),
                                  PeerRighe::valore(opzioni, "nome", "flusso"));
            m.codice(Tipo::pronto, "pronto");
            for (long long i = 0; i < mib; ++i) {
                std::ranges::fill(pezzo, static_cast<std::uint8_t>(i));
                impronta.aggiungi(pezzo);
                if (!m.filo().inviaPezzo(pezzo)) throw ErroreFile::connessioneChiusa();
            }
            SalutoFile::inviaFine(m.filo(), impronta.valore());
        } else if (opzioni.contains("file")) {
            const fs::path file = PeerRighe::valore(opzioni, "file");
            const auto dimensione = static_cast<std::int64_t>(fs::file_size(file));
            SalutoFile::inviaVoce(m.filo(), Genere::file, static_cast<std::uint64_t>(dimensione),
                                  PeerRighe::valore(opzioni, "nome", file.filename().string()));
            m.codice(Tipo::pronto, "pronto");
            if (guasto == "corto") {
                m.byte(file, dimensione / 2, impronta);
                m.codice(Tipo::ricevuta, "ricevuta");
                di("fatto");
                return 0;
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
            m.codice(Tipo::pronto, "pronto");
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
    di("fatto");
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const auto avvio = PeerRighe::avvia(argc, argv);
    if (!avvio) {
        std::fputs("uso: orvanto-peer-file ascolta|scrivi|invia [porta] [--opzione valore]...\n", stderr);
        return 2;
    }
    if (avvio->ruolo == "ascolta") return ascolta(avvio->opzioni);
    if (avvio->ruolo == "scrivi") return scrivi(avvio->porta, avvio->opzioni);
    if (avvio->ruolo == "invia") return PeerFileInvia::invia(avvio->porta, avvio->opzioni);
    return 2;
}
