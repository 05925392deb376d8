#include "transfer/SalutoFile.hpp"

#include "foundation/stream/ByteOrder.hpp"
#include "transfer/ErroreFile.hpp"
#include "transfer/FiloFile.hpp"

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unicode/unistr.h>
#include <vector>

namespace orvanto::SalutoFile {
namespace {

using namespace std::chrono;

milliseconds attesaImpostata(int fd) {
    timeval tempo{};
    socklen_t lunghezza = sizeof tempo;
    if (::getsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tempo, &lunghezza) != 0) return {};
    return duration_cast<milliseconds>(seconds(tempo.tv_sec) + microseconds(tempo.tv_usec));
}

// Under a deadline the socket's time-out still bounds each wait for bytes,
// counted from the last bytes that came.
bool leggiEntro(int fd, std::span<std::uint8_t> dove, steady_clock::time_point scadenza) {
    const milliseconds attesa = attesaImpostata(fd);
    auto ultimi = steady_clock::now();
    std::size_t letti = 0;
    while (letti < dove.size()) {
        const bool primaLaScadenza = attesa.count() <= 0 || scadenza <= ultimi + attesa;
        const auto limite = primaLaScadenza ? scadenza : ultimi + attesa;
        const auto resto = ceil<milliseconds>(limite - steady_clock::now());
        if (resto.count() <= 0) {
            errno = primaLaScadenza ? ETIMEDOUT : EAGAIN;
            return false;
        }
        pollfd voce{fd, POLLIN, 0};
        const int pronti = ::poll(&voce, 1, static_cast<int>(std::min<long long>(resto.count(), 60'000)));
        if (pronti < 0 && errno != EINTR) return false;
        if (pronti <= 0) continue;
        const ssize_t n = ::recv(fd, dove.data() + letti, dove.size() - letti, MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) {
            if (n == 0) errno = 0;
            return false;
        }
        letti += static_cast<std::size_t>(n);
        ultimi = steady_clock::now();
    }
    return true;
}

std::uint64_t leggi64(const std::uint8_t* p) {
    return (std::uint64_t{ByteOrder::read32(p)} << 32) | ByteOrder::read32(p + 4);
}

// The awaited type with a first byte of 1 passes; another first byte is the peer's code.
void aspettaCodice(FiloFile& filo, Tipo atteso, Presa::Scadenza scadenza) {
    const auto dati = filo.riceviAtteso(atteso, scadenza);
    if (dati.empty()) throw ErroreFile::salutoStorto();
    if (dati.front() != valore(Ricevuta::fatto)) throw ErroreFile::ricevuta(dati.front());
}

bool inviaCodice(FiloFile& filo, Tipo tipo, Ricevuta codice) {
    const std::array<std::uint8_t, 1> dati{valore(codice)};
    return filo.invia(tipo, dati);
}

void leggiRisposta(const std::vector<std::uint8_t>& dati) {
    if (dati.size() < 3) throw ErroreFile::salutoStorto();
    if (dati[0] == 1) return;
    switch (motivo(ByteOrder::read16(dati.data() + 1)).value_or(Motivo::decisione)) {
    case Motivo::scaduta:
        throw ErroreFile::scaduta();
    case Motivo::annullata:
        throw ErroreFile::annullatoDallAltro();
    case Motivo::occupato:
        throw ErroreFile::occupato();
    case Motivo::nonAncora:
        throw ErroreFile::nonAncora();
    case Motivo::decisione:
        break;
    }
    throw ErroreFile::rifiutato();
}

} // namespace

std::optional<Tipo> tipo(std::uint8_t valore) {
    if (valore < 1 || valore > 8) return std::nullopt;
    return static_cast<Tipo>(valore);
}

std::optional<Motivo> motivo(std::uint16_t valore) {
    if (valore == 3 || valore > 5) return std::nullopt;
    return static_cast<Motivo>(valore);
}

std::optional<Genere> genere(std::uint8_t valore) {
    if (valore != 1 && valore != 3 && valore != 4) return std::nullopt;
    return static_cast<Genere>(valore);
}

std::optional<Ricevuta> ricevuta(std::uint8_t valore) {
    if (valore < 1 || valore == 8 || valore > 9) return std::nullopt;
    return static_cast<Ricevuta>(valore);
}

bool inviaTutto(int fd, Byte dati) {
    return Presa::scriviTutto(fd, dati);
}

bool scriviVettori(int fd, std::span<const Byte> pezzi) {
    std::vector<iovec> vettori;
    for (const Byte pezzo : pezzi)
        if (!pezzo.empty()) vettori.push_back({const_cast<std::uint8_t*>(pezzo.data()), pezzo.size()});
    std::size_t primo = 0;
    while (primo < vettori.size()) {
        msghdr messaggio{};
        messaggio.msg_iov = vettori.data() + primo;
        messaggio.msg_iovlen = vettori.size() - primo;
        ssize_t n = ::sendmsg(fd, &messaggio, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        // Drops what went out whole, then shortens the first range left.
        for (; primo < vettori.size() && static_cast<std::size_t>(n) >= vettori[primo].iov_len; ++primo)
            n -= static_cast<ssize_t>(vettori[primo].iov_len);
        if (primo < vettori.size()) {
            vettori[primo].iov_base = static_cast<std::uint8_t*>(vettori[primo].iov_base) + n;
            vettori[primo].iov_len -= static_cast<std::size_t>(n);
        }
    }
    return true;
}

bool leggiEsatti(int fd, std::span<std::uint8_t> dove, Presa::Scadenza scadenza) {
    return scadenza ? leggiEntro(fd, dove, *scadenza) : Presa::leggiTutto(fd, dove);
}

void impostaAttesa(int fd, milliseconds attesa) {
    Presa::attesaLettura(fd, attesa);
}

std::array<std::uint8_t, 8> ottoByte(std::uint64_t numero) {
    std::array<std::uint8_t, 8> byte{};
    ByteOrder::write32(byte.data(), static_cast<std::uint32_t>(numero >> 32));
    ByteOrder::write32(byte.data() + 4, static_cast<std::uint32_t>(numero));
    return byte;
}

std::string_view tagliaUTF8(std::string_view testo, std::size_t n) {
    if (testo.size() <= n) return testo;
    // Back to the lead byte of the scalar that would straddle the limit.
    while (n > 0 && (static_cast<unsigned char>(testo[n]) & 0xC0) == 0x80)
        --n;
    return testo.substr(0, n);
}

bool inviaRisposta(FiloFile& filo, bool si, Motivo motivo) {
    const std::array<std::uint8_t, 3> dati{std::uint8_t{si ? std::uint8_t{1} : std::uint8_t{0}},
                                           static_cast<std::uint8_t>(valore(motivo) >> 8),
                                           static_cast<std::uint8_t>(valore(motivo))};
    return filo.invia(Tipo::risposta, dati);
}

void aspettaRisposta(FiloFile& filo, const std::function<void()>& attendoCifre, const TempiFile& tempi) {
    impostaAttesa(filo.fd(), tempi.primaDellaRisposta);
    // Whatever the outcome, the connection goes on with the time-out of after the answer.
    struct Dopo {
        int fd;
        milliseconds attesa;
        ~Dopo() { impostaAttesa(fd, attesa); }
    } dopo{filo.fd(), tempi.dopoLaRisposta};
    auto messaggio = filo.ricevi();
    if (messaggio.tipo == Tipo::attendoCifre) {
        if (attendoCifre) attendoCifre();
        messaggio = filo.ricevi();
        if (messaggio.tipo == Tipo::attendoCifre) {
            if (attendoCifre) attendoCifre();
            throw ErroreFile::salutoStorto();
        }
    }
    if (messaggio.tipo != Tipo::risposta) throw ErroreFile::salutoStorto();
    leggiRisposta(messaggio.dati);
}

bool inviaVoce(FiloFile& filo, Genere genere, std::uint64_t dimensione, std::string_view nome) {
    const std::string_view tagliato = tagliaUTF8(nome, nomeVoceMassimo);
    std::vector<std::uint8_t> dati;
    dati.reserve(9 + tagliato.size());
    dati.push_back(valore(genere));
    const auto otto = ottoByte(dimensione);
    dati.insert(dati.end(), otto.begin(), otto.end());
    dati.insert(dati.end(), tagliato.begin(), tagliato.end());
    return filo.invia(Tipo::voce, dati);
}

std::tuple<Genere, std::uint64_t, std::string> riceviVoce(FiloFile& filo, Presa::Scadenza scadenza) {
    const auto dati = filo.riceviAtteso(Tipo::voce, scadenza);
    if (dati.size() < 9) throw ErroreFile::salutoStorto();
    const auto kind = genere(dati[0]);
    const std::uint64_t dimensione = leggi64(dati.data() + 1);
    if (!kind || dimensione >= (std::uint64_t{1} << 63)) throw ErroreFile::salutoStorto();
    std::string nome;
    icu::UnicodeString::fromUTF8(icu::StringPiece(reinterpret_cast<const char*>(dati.data() + 9),
                                                  static_cast<std::int32_t>(dati.size() - 9)))
        .toUTF8String(nome);
    return {*kind, dimensione, std::move(nome)};
}

bool inviaPronto(FiloFile& filo, Ricevuta codice) {
    return inviaCodice(filo, Tipo::pronto, codice);
}

void aspettaPronto(FiloFile& filo, Presa::Scadenza scadenza) {
    aspettaCodice(filo, Tipo::pronto, scadenza);
}

bool inviaFine(FiloFile& filo, std::uint64_t impronta) {
    return filo.invia(Tipo::fine, ottoByte(impronta));
}

std::uint64_t riceviFine(FiloFile& filo, Presa::Scadenza scadenza) {
    const auto dati = filo.riceviAtteso(Tipo::fine, scadenza);
    if (dati.size() != 8) throw ErroreFile::salutoStorto();
    return leggi64(dati.data());
}

bool inviaRicevuta(FiloFile& filo, Ricevuta codice) {
    return inviaCodice(filo, Tipo::ricevuta, codice);
}

void aspettaRicevuta(FiloFile& filo, const TempiFile& tempi) {
    impostaAttesa(filo.fd(), tempi.perLaRicevuta);
    aspettaCodice(filo, Tipo::ricevuta, std::nullopt);
}

} // namespace orvanto::SalutoFile
