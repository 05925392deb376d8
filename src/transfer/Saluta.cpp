#include "foundation/Testo.hpp"
#include "foundation/stream/ByteOrder.hpp"
#include "peer/Cifratura.hpp"
#include "peer/ErroreCifratura.hpp"
#include "peer/Grafemi.hpp"
#include "platform/defaults/Defaults.hpp"
#include "transfer/ErroreFile.hpp"
#include "transfer/FiloFile.hpp"
#include "transfer/FirmaFile.hpp"
#include "transfer/IdentitaFile.hpp"
#include "transfer/SalutoFile.hpp"

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <thread>

namespace orvanto::SalutoFile {
namespace {

using namespace std::chrono;

constexpr milliseconds attesaVecchio = seconds(5);
constexpr std::size_t inizioNome = 98;
constexpr std::size_t nomeByteMassimo = 240;

template <class A, class B> bool uguali(const A& a, const B& b) {
    return std::ranges::equal(a, b);
}

std::uint8_t byteDispositivo(std::string_view dispositivo) {
    if (dispositivo == "iphone") return 1;
    if (dispositivo == "ipad") return 2;
    return 0;
}

std::string_view dispositivoDa(std::uint8_t byte) {
    if (byte == 1) return "iphone";
    if (byte == 2) return "ipad";
    return "mac";
}

void ricevuto(bool letto) {
    if (!letto) throw ErroreFile::connessioneChiusa();
}

} // namespace

std::vector<std::uint8_t> scriviIdentita(std::span<const std::uint8_t> chiave,
                                         std::span<const std::uint8_t> firma, std::string_view dispositivo,
                                         bool nuovoInvio, std::string_view nome) {
    std::vector<std::uint8_t> dati(chiave.begin(), chiave.end());
    dati.insert(dati.end(), firma.begin(), firma.end());
    dati.push_back(byteDispositivo(dispositivo));
    dati.push_back(nuovoInvio ? 1 : 0);
    dati.insert(dati.end(), nome.begin(), nome.end());
    return dati;
}

Identita leggiIdentita(Byte dati) {
    if (dati.size() < inizioNome) throw ErroreFile::salutoStorto();
    Identita letta;
    letta.chiave.assign(dati.begin(), dati.begin() + 32);
    letta.firma.assign(dati.begin() + 32, dati.begin() + 96);
    letta.dispositivo = dispositivoDa(dati[96]);
    letta.nuovoInvio = dati[97] == 1;
    letta.nome =
        nomeLetto({reinterpret_cast<const char*>(dati.data() + inizioNome), dati.size() - inizioNome},
                  letta.dispositivo);
    return letta;
}

std::string nomeDaScrivere(std::string_view nome) {
    const std::string valido = Testo::utf8Valido(nome) ? std::string(nome) : Testo::perMostrare(nome);
    return std::string(tagliaUTF8(Grafemi::primi(valido, nomeMassimo), nomeByteMassimo));
}

std::string nomeLetto(std::string_view grezzo, std::string_view dispositivo) {
    std::string suUnaRiga(grezzo);
    std::ranges::replace(suUnaRiga, '\n', ' ');
    std::ranges::replace(suUnaRiga, '\r', ' ');
    std::string nome = Grafemi::primi(Grafemi::senzaSpaziAiBordi(Testo::perMostrare(suUnaRiga)), nomeMassimo);
    if (!nome.empty()) return nome;
    if (dispositivo == "iphone") return "iPhone";
    if (dispositivo == "ipad") return "iPad";
    return "Mac";
}

AltroCapoFile saluta(int fd, Cifratura& cifra, std::uint8_t ruolo, std::uint8_t intento,
                     const IdentitaFile& identita, bool nuovoInvio, const AtteseSaluto& attese) {
    const auto miaIdentita = identita.chiavePubblica();
    if (!miaIdentita) throw ErroreFile::socket("identita", ENOKEY);
    const bool ascolto = ruolo == ruoloAscoltatore;
    impostaAttesa(fd, attese.salutoEChiave);
    const auto fineSaluto = steady_clock::now() + attese.salutoEChiave;

    const Crypto::Digest mioImpegno = cifra.impegno();
    std::array<std::uint8_t, lunghezzaSaluto> saluto{};
    std::ranges::copy(magia, saluto.begin());
    saluto[4] = versione;
    saluto[5] = ruolo;
    saluto[6] = ascolto ? 0 : intento;
    std::ranges::copy(mioImpegno, saluto.begin() + 7);
    if (!inviaTutto(fd, saluto)) throw ErroreFile::socket("impegno", errno);

    std::array<std::uint8_t, lunghezzaSaluto> suo{};
    ricevuto(leggiEsatti(fd, suo, fineSaluto));
    if (!uguali(std::span(suo).first(4), magia)) throw ErroreFile::salutoStorto();
    if (suo[4] != versione) throw ErroreFile::versioneDiversa(suo[4]);
    const std::uint8_t suoRuolo = suo[5];
    if ((suoRuolo != ruoloMittente && suoRuolo != ruoloAscoltatore) || suoRuolo == ruolo)
        throw ErroreFile::salutoStorto();
    const std::uint8_t suoIntento = suo[6];
    if (ascolto && suoIntento != intentoInvio && suoIntento != intentoMisura)
        throw ErroreFile::salutoStorto();
    const auto suoImpegno = std::span(suo).subspan(7);
    // Our own hello, key or identity sent back is a reflection, never a peer.
    if (uguali(suoImpegno, mioImpegno)) throw ErroreFile::salutoStorto();

    const Crypto::PublicKey mia = cifra.chiavePubblica();
    if (!inviaTutto(fd, mia)) throw ErroreFile::socket("rivelazione", errno);
    Crypto::PublicKey sua{};
    ricevuto(leggiEsatti(fd, sua, fineSaluto));
    if (sua == mia) throw ErroreFile::salutoStorto();
    if (!Cifratura::verificaImpegno(suoImpegno, sua)) throw ErroreFile::impegnoTradito();
    try {
        cifra.deriva(sua);
    } catch (const ErroreCifratura&) {
        throw ErroreFile::salutoStorto();
    }

    const auto firmata = FirmaFile::firma(identita.firmatario, mia, sua);
    if (firmata.size() != 64) throw ErroreFile::socket("identita", errno);
    FiloFile filo(fd, cifra);
    const bool nuovo = ruolo == ruoloMittente && nuovoInvio;
    if (!filo.invia(Tipo::identita, scriviIdentita(*miaIdentita, firmata, identita.dispositivo, nuovo,
                                                   nomeDaScrivere(identita.nome))))
        throw ErroreFile::socket("identita", errno);

    impostaAttesa(fd, attese.identita);
    const auto messaggio = filo.ricevi(steady_clock::now() + attese.identita);
    if (messaggio.tipo != Tipo::identita) throw ErroreFile::salutoStorto();
    auto letta = leggiIdentita(messaggio.dati);
    if (uguali(letta.chiave, *miaIdentita) || !FirmaFile::verifica(letta.firma, letta.chiave, mia, sua))
        throw ErroreFile::firmaSbagliata();
    return AltroCapoFile{
        .chiave = std::move(letta.chiave),
        .nome = std::move(letta.nome),
        .dispositivo = std::move(letta.dispositivo),
        .intento = ascolto ? suoIntento : std::uint8_t{0},
        .nuovoInvio = ascolto && letta.nuovoInvio,
        .codice = cifra.codiceDiConferma(),
    };
}

std::optional<std::uint32_t> sbirciaMagia(int fd, milliseconds attesa) {
    const auto limite = steady_clock::now() + attesa;
    // Readable only once 4 bytes are in, or at the end or an error: the
    // wait does not spin on a peer that sent less.
    int soglia = 4;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVLOWAT, &soglia, sizeof soglia);
    struct Ripristino {
        int fd;
        ~Ripristino() {
            const int uno = 1;
            ::setsockopt(fd, SOL_SOCKET, SO_RCVLOWAT, &uno, sizeof uno);
        }
    } ripristino{fd};
    for (;;) {
        const auto resto = ceil<milliseconds>(limite - steady_clock::now());
        if (resto.count() <= 0) return std::nullopt;
        pollfd voce{fd, POLLIN | POLLRDHUP, 0};
        const int pronti = ::poll(&voce, 1, static_cast<int>(std::min<long long>(resto.count(), 60'000)));
        if (pronti < 0 && errno != EINTR) return std::nullopt;
        if (pronti <= 0) continue;
        std::array<std::uint8_t, 4> primi{};
        const ssize_t n = ::recv(fd, primi.data(), primi.size(), MSG_PEEK | MSG_DONTWAIT);
        if (n == 4) return ByteOrder::read32(primi.data());
        // Fewer bytes before the end of the stream are all there will be.
        if (n == 0 || (voce.revents & POLLRDHUP) || (n < 0 && errno != EINTR && errno != EAGAIN))
            return std::nullopt;
        std::this_thread::sleep_for(milliseconds(2));
    }
}

void rispondiVecchio(int fd) {
    impostaAttesa(fd, attesaVecchio);
    std::array<std::uint8_t, 16> saluto{};
    if (!leggiEsatti(fd, saluto) || !uguali(std::span(saluto).first(4), magiaVecchia)) return;
    std::array<std::uint8_t, 2> lunghezza{};
    if (!leggiEsatti(fd, lunghezza)) return;
    if (const std::uint16_t n = ByteOrder::read16(lunghezza.data()); n != 0) {
        std::vector<std::uint8_t> blocco(n);
        (void)leggiEsatti(fd, blocco);
    }
    const std::array<std::uint8_t, 1> zero{0};
    (void)inviaTutto(fd, zero);
}

bool compatibile(const BigliettoTXT::Mappa& record) {
    const auto ver = record.find("ver");
    if (ver == record.end()) return false;
    const std::string_view testo(reinterpret_cast<const char*>(ver->second.data()), ver->second.size());
    const auto numero = Defaults::decimalInteger(testo);
    const auto minimo = Defaults::decimalInteger(versioneTXT);
    return numero && minimo && *numero >= *minimo;
}

} // namespace orvanto::SalutoFile
