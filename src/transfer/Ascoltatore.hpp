#pragma once

#include "peer/PostiPerFonte.hpp"
#include "peer/Raffreddamento.hpp"
#include "platform/interfaces/InterfaceInfo.hpp"
#include "transfer/Annulla.hpp"
#include "transfer/ConsensiFile.hpp"
#include "transfer/IdentitaFile.hpp"
#include "transfer/SalutoFile.hpp"
#include "transfer/ScritturaSicura.hpp"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <sys/types.h>

namespace orvanto {

class DispatchQueue;
class FiloFile;
class Ingresso;
class Presa;

// The receiving side of file transfer: admits only connections that arrive
// on a cable, runs each one's handshake and consent within bounded places
// and times on a thread of its own, and stores the one item it carries
// (a file, a folder, or a measurement that stores nothing) through the safe
// writer. Created through crea(); work in flight holds it weakly. The
// callbacks, `identita` and `consensi` are set before avvia() and only read
// afterwards; they run on the session's threads (suAvanzamento on the
// chunk-opening queue, suRifiuto for a refused address on the accept queue).
class Ascoltatore : public std::enable_shared_from_this<Ascoltatore> {
  public:
    static constexpr std::size_t massimoSaluti = 8;
    static constexpr std::size_t massimoSalutiPerFonte = 2;
    static constexpr std::size_t massimoVoci = 4;
    static constexpr std::size_t massimoVociPerFonte = 2;

    // An item placed. `voce` numbers the connection, as every callback does.
    struct Arrivo {
        std::uint64_t voce = 0;
        std::string nome;
        std::filesystem::path percorso;
        std::int64_t byte = 0;
        double secondi = 0;
        std::string da;

        double mibAlSecondo() const {
            return secondi > 0 ? static_cast<double>(byte) / secondi / 1048576.0 : 0;
        }
    };

    // What the listener reads of the machine and of time; tests shorten
    // times and bring fixtures. Fixed at crea().
    struct Ambiente {
        InterfaceInfo interfacce = InterfaceInfo::system();
        // Admits connections to 127.0.0.1: tests only, never the application.
        bool ammetteLoopback = false;
        std::chrono::milliseconds magia{5'000};
        SalutoFile::AtteseSaluto saluto;
        // From the accept until the peer's identity is verified.
        std::chrono::milliseconds primaDellIdentita{35'000};
        std::chrono::milliseconds perDecidere{std::chrono::seconds(Protocollo::secondiPerDecidere)};
        // Each receive once consent is given.
        std::chrono::milliseconds lettura{30'000};
        // A question ended without a yes holds its source back.
        std::chrono::milliseconds raffreddamento{10'000};
        std::chrono::milliseconds raffreddamentoMassimo{300'000};
        std::chrono::milliseconds memoriaRaffreddamento{600'000};
        std::chrono::milliseconds intervalloRighe{60'000};
        // Seconds on a steady clock.
        std::function<double()> adesso;
        ScritturaSicura::SpazioLibero spazio = ScritturaSicura::spazioLibero;
        ScritturaSicura::RinominaEsclusiva rinomina = ScritturaSicura::rinominaEsclusiva;
        // How a chunk goes to disk: write(2) unless a test slows it.
        std::function<ssize_t(int fd, const void* dati, std::size_t n)> scrivi;
        // The sub-folders one folder may bring (their attributes are kept to the end).
        std::size_t massimoSottocartelle = 1'000'000;
        // Tests only: what connection `voce` reads once its handshake is done, as FiloFile::spia sees it.
        std::function<void(std::uint64_t voce, std::optional<SalutoFile::Tipo> tipo,
                           std::span<const std::uint8_t> dati)>
            letto;
    };

    struct Conti {
        std::uint64_t rifiutatiNonCavo = 0;
        std::uint64_t troppiSaluti = 0;   // closed: every handshake place, or the source's, was taken
        std::uint64_t salutiTagliati = 0; // cut before the identity was verified
        std::uint64_t vociOccupate = 0;   // answered busy: too many items, or the source held back
    };

    static std::shared_ptr<Ascoltatore> crea(std::filesystem::path cartella);
    static std::shared_ptr<Ascoltatore> crea(std::filesystem::path cartella, Ambiente ambiente);
    ~Ascoltatore();
    Ascoltatore(const Ascoltatore&) = delete;
    Ascoltatore& operator=(const Ascoltatore&) = delete;

    // Listens on every address at a port the system picks and returns it.
    // Throws ErroreCanale::socket.
    std::uint16_t avvia();
    // Connections already being served run to their end.
    void ferma();

    // Each item reads it once, when it begins.
    std::filesystem::path cartella() const;
    void cartella(std::filesystem::path cartella);
    // Cancels the files being received now; later ones go on.
    void annullaRicezione();
    Conti conti() const;

    std::function<void(std::uint64_t voce)> suFine;
    std::function<void(const Arrivo&)> suArrivo;
    std::function<void(std::uint64_t voce, const std::string& nome, const std::string& da)> suInterrotto;
    std::function<void(std::uint64_t voce, std::exception_ptr errore)> suErrore;
    std::function<void(std::uint64_t voce, const std::string& nome, std::int64_t ricevuti,
                       std::int64_t totale)>
        suAvanzamento;
    // Who (an address, a name or empty) and the text.
    std::function<void(const std::string& chi, const std::string& testo)> suRifiuto;
    std::function<IdentitaFile()> identita;
    std::optional<ConsensiFile> consensi;

    // The receipt code for an item's error, and whether it is a cancel here.
    static SalutoFile::Ricevuta codiceRicevuta(std::exception_ptr errore);
    static bool eAnnullamento(std::exception_ptr errore);

  private:
    struct Sessione;
    struct Elemento;

    Ascoltatore(std::filesystem::path cartella, Ambiente ambiente);
    double ora() const;
    void arrivo(std::shared_ptr<Presa> presa, const std::string& fonte,
                std::chrono::steady_clock::time_point accettata); // on the accept queue
    bool ammesso(int fd, std::string& locale) const;
    static void lavora(const std::weak_ptr<Ascoltatore>& debole, const std::shared_ptr<Sessione>& sessione);
    void servi(Sessione& sessione);
    void dopoIlConsenso(Sessione& sessione, FiloFile& filo, const AltroCapoFile& altro, std::uint64_t numero);
    void riceviFile(Elemento& voce, const std::string& nome, std::uint64_t dimensione);
    void riceviMisura(FiloFile& filo, std::uint64_t dimensione);
    void riceviCartella(Elemento& voce, const std::string& nome, std::uint64_t dimensione,
                        std::optional<std::filesystem::path>& inArrivo);
    [[noreturn]] void fallito(Elemento& voce, const std::string& nome);
    std::shared_ptr<Annulla> gettone();
    void riga(const std::string& fonte, const std::string& testo);

    const Ambiente ambiente_;
    std::shared_ptr<DispatchQueue> coda_;
    std::shared_ptr<Ingresso> ingresso_;

    mutable std::mutex serraturaCartella_;
    std::filesystem::path cartella_; // under serraturaCartella_
    std::mutex serraturaAnnulla_;
    std::shared_ptr<Annulla> annullaCorrente_; // under serraturaAnnulla_

    PostiPerFonte postiSaluto_;
    PostiPerFonte postiVoce_;
    Raffreddamento raffreddamento_;
    Raffreddamento righe_;
    std::atomic<std::uint64_t> prossimaVoce_{0};
    std::atomic<std::uint64_t> rifiutatiNonCavo_{0};
    std::atomic<std::uint64_t> troppiSaluti_{0};
    std::atomic<std::uint64_t> salutiTagliati_{0};
    std::atomic<std::uint64_t> vociOccupate_{0};
};

} // namespace orvanto
