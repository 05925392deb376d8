#include "transfer/FiloFile.hpp"

#include "peer/Cifratura.hpp"
#include "peer/ErroreCifratura.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "transfer/ErroreFile.hpp"

#include <algorithm>
#include <array>
#include <exception>
#include <memory>
#include <mutex>
#include <semaphore>

namespace orvanto {
namespace {

// Reads one chunk frame: its header, then at most `massimo` bytes of
// ciphertext into `spazio` (refused before any of them is read) and its tag.
std::size_t leggiPezzo(int fd, Cifratura::TestaGrande& testa, std::span<std::uint8_t> spazio,
                       Cifratura::Sigillo& sigillo, std::size_t massimo, Presa::Scadenza scadenza) {
    if (!SalutoFile::leggiEsatti(fd, testa, scadenza)) throw ErroreFile::connessioneChiusa();
    const auto n = Cifratura::lunghezzaGrandeDa(testa);
    if (!n || *n > massimo || *n > spazio.size()) throw ErroreFile::sigilloRotto();
    if (!SalutoFile::leggiEsatti(fd, spazio.first(*n), scadenza) ||
        !SalutoFile::leggiEsatti(fd, sigillo, scadenza))
        throw ErroreFile::connessioneChiusa();
    return *n;
}

// Opens in place: the plaintext replaces the ciphertext.
void apriPezzo(Cifratura& cifra, const Cifratura::TestaGrande& testa, std::span<std::uint8_t> corpo,
               const Cifratura::Sigillo& sigillo) {
    try {
        cifra.apriGrande(testa, corpo, sigillo, corpo);
    } catch (const ErroreCifratura&) {
        throw ErroreFile::sigilloRotto();
    }
}

// The state of one received stream. The opening queue comes last, so that
// on every way out it runs its queued tasks before the buffers they use go.
struct Flusso {
    std::array<std::unique_ptr<std::uint8_t[]>, 2> buffer{
        std::make_unique<std::uint8_t[]>(FiloFile::pezzoMassimo),
        std::make_unique<std::uint8_t[]>(FiloFile::pezzoMassimo)};
    std::array<Cifratura::TestaGrande, 2> teste{};
    std::array<Cifratura::Sigillo, 2> sigilli{};
    // A chunk holds a place from before its header is read until it is opened.
    std::counting_semaphore<2> posti{2};
    std::mutex serratura;
    std::exception_ptr errore; // the first, under serratura
    DispatchQueue apertura{"orvanto.file.apri"};

    std::exception_ptr primoErrore() {
        std::lock_guard lock(serratura);
        return errore;
    }
    void segna(std::exception_ptr nuovo) {
        std::lock_guard lock(serratura);
        if (!errore) errore = std::move(nuovo);
    }
};

} // namespace

bool FiloFile::invia(SalutoFile::Tipo tipo, std::span<const std::uint8_t> dati) {
    std::vector<std::uint8_t> testo;
    testo.reserve(1 + dati.size());
    testo.push_back(SalutoFile::valore(tipo));
    testo.insert(testo.end(), dati.begin(), dati.end());
    std::vector<std::uint8_t> fotogramma;
    try {
        fotogramma = cifra_.sigilla(testo);
    } catch (const ErroreCifratura&) {
        return false;
    }
    return SalutoFile::inviaTutto(fd_, fotogramma);
}

FiloFile::Messaggio FiloFile::ricevi(Presa::Scadenza scadenza) {
    std::array<std::uint8_t, 2> inizio{};
    if (!SalutoFile::leggiEsatti(fd_, inizio, scadenza)) throw ErroreFile::connessioneChiusa();
    const auto n = Cifratura::lunghezzaDa(inizio);
    if (!n) throw ErroreFile::sigilloRotto();
    std::vector<std::uint8_t> fotogramma(Cifratura::lunghezzaTesta + *n + Cifratura::lunghezzaSigillo);
    std::copy(inizio.begin(), inizio.end(), fotogramma.begin());
    if (!SalutoFile::leggiEsatti(fd_, std::span(fotogramma).subspan(inizio.size()), scadenza))
        throw ErroreFile::connessioneChiusa();
    std::vector<std::uint8_t> testo;
    try {
        testo = cifra_.apri(fotogramma);
    } catch (const ErroreCifratura&) {
        throw ErroreFile::sigilloRotto();
    }
    const auto tipo = SalutoFile::tipo(testo.front());
    if (!tipo) throw ErroreFile::salutoStorto();
    testo.erase(testo.begin());
    if (spia) spia(*tipo, testo);
    return {*tipo, std::move(testo)};
}

std::vector<std::uint8_t> FiloFile::riceviAtteso(SalutoFile::Tipo tipo, Presa::Scadenza scadenza) {
    auto messaggio = ricevi(scadenza);
    if (messaggio.tipo != tipo) throw ErroreFile::salutoStorto();
    return std::move(messaggio.dati);
}

bool FiloFile::inviaPezzo(std::span<const std::uint8_t> pezzo) {
    Cifratura::TestaGrande testa{};
    Cifratura::Sigillo sigillo{};
    std::vector<std::uint8_t> cifrato(pezzo.size());
    try {
        cifra_.sigillaGrande(pezzo, testa, cifrato, sigillo);
    } catch (const ErroreCifratura&) {
        return false;
    }
    const std::array<SalutoFile::Byte, 3> parti{testa, cifrato, sigillo};
    return SalutoFile::scriviVettori(fd_, parti);
}

std::span<std::uint8_t> FiloFile::riceviPezzo(std::span<std::uint8_t> spazio, Presa::Scadenza scadenza) {
    Cifratura::TestaGrande testa{};
    Cifratura::Sigillo sigillo{};
    const auto corpo = spazio.first(leggiPezzo(fd_, testa, spazio, sigillo, spazio.size(), scadenza));
    apriPezzo(cifra_, testa, corpo, sigillo);
    if (spia) spia(std::nullopt, corpo);
    return corpo;
}

void FiloFile::riceviFlusso(std::int64_t totale, const std::function<bool()>& annullato,
                            const std::function<void(std::span<const std::uint8_t>)>& consuma,
                            Presa::Scadenza scadenza) {
    if (totale < 1) return;
    Flusso flusso;
    std::int64_t letti = 0;
    for (std::size_t k = 0; letti < totale; ++k) {
        if (annullato && annullato()) throw ErroreFile::annullato();
        flusso.posti.acquire();
        if (auto errore = flusso.primoErrore()) {
            flusso.posti.release();
            std::rethrow_exception(errore);
        }
        // Chunk k - 2, the last user of this buffer, has been opened: its task released the place taken
        // above.
        const std::size_t posto = k % 2;
        const std::span corpo(flusso.buffer[posto].get(), pezzoMassimo);
        const auto restano = static_cast<std::uint64_t>(totale - letti);
        std::size_t n = 0;
        try {
            n = leggiPezzo(fd_, flusso.teste[posto], corpo, flusso.sigilli[posto],
                           static_cast<std::size_t>(std::min<std::uint64_t>(pezzoMassimo, restano)),
                           scadenza);
        } catch (...) {
            flusso.posti.release();
            throw;
        }
        letti += static_cast<std::int64_t>(n);
        flusso.apertura.async([this, &flusso, &consuma, posto, testo = corpo.first(n)] {
            if (!flusso.primoErrore()) {
                try {
                    apriPezzo(cifra_, flusso.teste[posto], testo, flusso.sigilli[posto]);
                    if (spia) spia(std::nullopt, testo);
                    consuma(testo);
                } catch (...) {
                    flusso.segna(std::current_exception());
                }
            }
            flusso.posti.release();
        });
    }
    flusso.apertura.sync([] {});
    if (auto errore = flusso.primoErrore()) std::rethrow_exception(errore);
}

} // namespace orvanto
