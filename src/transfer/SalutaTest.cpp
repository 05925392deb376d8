#include "foundation/stream/ByteOrder.hpp"
#include "peer/Cifratura.hpp"
#include "peer/TestControllo.hpp"
#include "transfer/ErroreFile.hpp"
#include "transfer/FiloFile.hpp"
#include "transfer/FirmaFile.hpp"
#include "transfer/IdentitaFile.hpp"
#include "transfer/SalutoFile.hpp"
#include "transfer/TestFilo.hpp"

#include <future>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <variant>

namespace orvanto {
namespace {

using namespace std::chrono_literals;
using TestFilo::errore;
using Byte = std::vector<std::uint8_t>;
using Esito = std::variant<AltroCapoFile, ErroreFile>;
using C = ErroreFile::Caso;
namespace SF = SalutoFile;

// One end's handshake; a failing end closes its side, as its session does.
Esito salutaDa(int fd, Cifratura& cifra, std::uint8_t ruolo, std::uint8_t intento,
               const IdentitaFile& identita, bool nuovo = false) {
    try {
        return SF::saluta(fd, cifra, ruolo, intento, identita, nuovo);
    } catch (const ErroreFile& e) {
        ::shutdown(fd, SHUT_RDWR);
        return e;
    }
}

std::optional<C> casoDi(const Esito& esito) {
    if (const auto* e = std::get_if<ErroreFile>(&esito)) return e->caso();
    return std::nullopt;
}

struct Ends {
    std::pair<int, int> fd = TestControllo::coppiaTCP();
    Crypto::SigningKey chiaveA = Crypto::SigningKey::generate();
    Crypto::SigningKey chiaveB = Crypto::SigningKey::generate();
    IdentitaFile a{&chiaveA, "Studio", "mac"};
    IdentitaFile b{&chiaveB, "Portatile", "mac"};
    Cifratura cifraA, cifraB;

    ~Ends() {
        ::close(fd.first);
        ::close(fd.second);
    }
    // Both ends at once: (the connecting end's outcome, the accepted end's).
    std::pair<Esito, Esito> salutano(std::uint8_t ruoloA, std::uint8_t intentoA, std::uint8_t ruoloB,
                                     std::uint8_t intentoB, bool nuovoA = false) {
        auto altro =
            std::async(std::launch::async, [&] { return salutaDa(fd.second, cifraB, ruoloB, intentoB, b); });
        Esito primo = salutaDa(fd.first, cifraA, ruoloA, intentoA, a, nuovoA);
        return {std::move(primo), altro.get()};
    }
};

TEST(Saluta, BothEndsShowTheSameSixDigitsAndLearnWhoTheOtherIs) {
    Ends e;
    e.b.nome = "  Porta\ntile \r";
    auto [mittente, ascoltatore] =
        e.salutano(SF::ruoloMittente, SF::intentoInvio, SF::ruoloAscoltatore, 0, true);
    ASSERT_TRUE(std::holds_alternative<AltroCapoFile>(mittente)) << std::get<ErroreFile>(mittente).what();
    ASSERT_TRUE(std::holds_alternative<AltroCapoFile>(ascoltatore))
        << std::get<ErroreFile>(ascoltatore).what();
    const auto& visto = std::get<AltroCapoFile>(ascoltatore);
    const auto& dalMittente = std::get<AltroCapoFile>(mittente);
    EXPECT_EQ(visto.codice, dalMittente.codice);
    EXPECT_EQ(visto.codice.size(), 6u);
    EXPECT_EQ(visto.codice.find_first_not_of("0123456789"), std::string::npos);
    const auto pa = e.chiaveA.publicKey();
    const auto pb = e.chiaveB.publicKey();
    EXPECT_EQ(visto.chiave, Byte(pa.begin(), pa.end()));
    EXPECT_EQ(dalMittente.chiave, Byte(pb.begin(), pb.end()));
    EXPECT_EQ(visto.nome, "Studio");
    EXPECT_EQ(dalMittente.nome, "Porta tile");
    EXPECT_EQ(visto.dispositivo, "mac");
    EXPECT_EQ(visto.intento, SF::intentoInvio);
    EXPECT_TRUE(visto.nuovoInvio);
    EXPECT_EQ(dalMittente.intento, 0) << "the sending side keeps no intent nor flag";
    EXPECT_FALSE(dalMittente.nuovoInvio);

    // The link works with the keys agreed.
    FiloFile filoA(e.fd.first, e.cifraA);
    FiloFile filoB(e.fd.second, e.cifraB);
    ASSERT_TRUE(SF::inviaRisposta(filoB, true, SF::Motivo::decisione));
    EXPECT_NO_THROW(SF::aspettaRisposta(filoA, {}));
}

TEST(Saluta, RolesAndIntentsAreCheckedInTheHello) {
    struct Caso {
        const char* nome;
        std::uint8_t ruoloA, intentoA, ruoloB;
        std::optional<C> attesoA, attesoB; // none: accepted
    };
    const Caso casi[] = {
        {"two senders", 1, 1, 1, C::salutoStorto, C::salutoStorto},
        {"two listeners", 2, 0, 2, C::salutoStorto, C::salutoStorto},
        {"a sender of intent 0", 1, 0, 2, std::nullopt, C::salutoStorto},
        {"a sender of intent 3", 1, 3, 2, std::nullopt, C::salutoStorto},
        {"a measurement", 1, 2, 2, std::nullopt, std::nullopt},
    };
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.nome);
        Ends e;
        auto [a, b] = e.salutano(caso.ruoloA, caso.intentoA, caso.ruoloB, 0);
        EXPECT_EQ(casoDi(b), caso.attesoB);
        if (caso.attesoA || !caso.attesoB) EXPECT_EQ(casoDi(a), caso.attesoA);
        if (!caso.attesoB) EXPECT_EQ(std::get<AltroCapoFile>(b).intento, caso.intentoA);
    }
}

// The far end of a handshake written by hand, with one fault at a time.
struct AMano {
    const Crypto::SigningKey* identita = nullptr;
    std::uint8_t versione = 2, ruolo = 2, intento = 0;
    bool rimandaImpegno = false;                     // our commitment sent back
    bool rimandaChiave = false;                      // our ephemeral key sent back
    bool chiaveStorta = false;                       // a key one bit off the committed one
    bool firmaAltrove = false;                       // a signature over another connection's transcript
    std::optional<Crypto::PublicKey> chiaveIdentita; // announced instead of its own

    // Runs until the handshake is done or the other end goes away.
    void corri(int fd) const {
        Cifratura cifra;
        std::array<std::uint8_t, SF::lunghezzaSaluto> suo{};
        if (!SF::leggiEsatti(fd, suo)) return;
        std::array<std::uint8_t, SF::lunghezzaSaluto> saluto{'K', 'Z', 'F', '2', versione, ruolo, intento};
        const auto impegno = cifra.impegno();
        std::copy(impegno.begin(), impegno.end(), saluto.begin() + 7);
        if (rimandaImpegno) std::copy(suo.begin() + 7, suo.end(), saluto.begin() + 7);
        if (!SF::inviaTutto(fd, saluto)) return;
        Crypto::PublicKey sua{};
        if (!SF::leggiEsatti(fd, sua)) return;
        Crypto::PublicKey mia = cifra.chiavePubblica();
        if (rimandaChiave) mia = sua;
        if (chiaveStorta) mia[5] ^= 0x10;
        if (!SF::inviaTutto(fd, mia)) return;
        cifra.deriva(sua);
        const auto propria = cifra.chiavePubblica();
        const auto altra = Cifratura().chiavePubblica();
        const auto firma = firmaAltrove ? FirmaFile::firma(identita, propria, altra)
                                        : FirmaFile::firma(identita, propria, sua);
        const auto chiave = chiaveIdentita.value_or(identita->publicKey());
        FiloFile filo(fd, cifra);
        (void)filo.invia(SF::Tipo::identita, SF::scriviIdentita(chiave, firma, "mac", false, "A mano"));
        try {
            (void)filo.ricevi();
        } catch (const ErroreFile&) {
        }
    }
};

TEST(Saluta, AFaultyOrEchoingPeerIsRefusedBeforeItsIdentityCounts) {
    struct Caso {
        const char* nome;
        std::uint8_t nostroRuolo;
        AMano mano;
        ErroreFile atteso;
    };
    const auto k = Crypto::SigningKey::generate();
    const auto nostra = Crypto::SigningKey::generate();
    const std::vector<Caso> casi = {
        {"version 1", 1, {.identita = &k, .versione = 1}, ErroreFile::versioneDiversa(1)},
        {"a key a bit off", 1, {.identita = &k, .chiaveStorta = true}, ErroreFile::impegnoTradito()},
        {"another transcript", 1, {.identita = &k, .firmaAltrove = true}, ErroreFile::firmaSbagliata()},
        {"our commitment, as sender",
         1,
         {.identita = &k, .rimandaImpegno = true},
         ErroreFile::salutoStorto()},
        {"our commitment, as listener",
         2,
         {.identita = &k, .ruolo = 1, .intento = 1, .rimandaImpegno = true},
         ErroreFile::salutoStorto()},
        {"our key, as sender", 1, {.identita = &k, .rimandaChiave = true}, ErroreFile::salutoStorto()},
        {"our key, as listener",
         2,
         {.identita = &k, .ruolo = 1, .intento = 1, .rimandaChiave = true},
         ErroreFile::salutoStorto()},
        // Signed by our own key, so only the echo itself gives it away.
        {"our identity, as sender",
         1,
         {.identita = &nostra, .chiaveIdentita = nostra.publicKey()},
         ErroreFile::firmaSbagliata()},
        {"our identity, as listener",
         2,
         {.identita = &nostra, .ruolo = 1, .intento = 1, .chiaveIdentita = nostra.publicKey()},
         ErroreFile::firmaSbagliata()},
    };
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.nome);
        const auto [nostro, suo] = TestControllo::coppiaTCP();
        std::thread mano([&, fd = suo] { caso.mano.corri(fd); });
        Cifratura cifra;
        const Esito esito = salutaDa(nostro, cifra, caso.nostroRuolo, 1, IdentitaFile{&nostra, "Noi", "mac"});
        mano.join();
        ::close(nostro);
        ::close(suo);
        ASSERT_TRUE(std::holds_alternative<ErroreFile>(esito));
        EXPECT_EQ(std::get<ErroreFile>(esito), caso.atteso) << std::get<ErroreFile>(esito).what();
    }
}

TEST(Saluta, TheSenderTakesAListenerOfAnyIntent) {
    const auto k = Crypto::SigningKey::generate();
    const auto nostra = Crypto::SigningKey::generate();
    const auto [nostro, suo] = TestControllo::coppiaTCP();
    std::thread mano([&, fd = suo] { AMano{.identita = &k, .intento = 7}.corri(fd); });
    Cifratura cifra;
    const Esito esito =
        salutaDa(nostro, cifra, SF::ruoloMittente, SF::intentoInvio, IdentitaFile{&nostra, "Noi", "mac"});
    ::shutdown(nostro, SHUT_RDWR);
    mano.join();
    ::close(nostro);
    ::close(suo);
    ASSERT_TRUE(std::holds_alternative<AltroCapoFile>(esito)) << std::get<ErroreFile>(esito).what();
    EXPECT_EQ(std::get<AltroCapoFile>(esito).nome, "A mano");
    EXPECT_EQ(std::get<AltroCapoFile>(esito).intento, 0);
}

TEST(Saluta, WithoutAnIdentityKeyNothingIsWritten) {
    TestFilo::Coppia coppia;
    Cifratura cifra;
    const auto e = errore([&] {
        SF::saluta(coppia.fd.first, cifra, 1, 1, IdentitaFile{nullptr, "Noi", "mac"}, false);
    });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->caso(), C::socket);
    EXPECT_EQ(e->passo(), "identita");
    EXPECT_EQ(coppia.nonLetti(), 0);
}

TEST(FirmaFile, TheTranscriptIsTheLabelThenTheSmallerKeyThenTheLarger) {
    Byte piccola(32, 0x01), grande(32, 0x01);
    grande[31] = 0x80; // the difference is in the last byte, and above 0x7F
    Byte atteso(SF::etichettaResoconto.begin(), SF::etichettaResoconto.end());
    atteso.insert(atteso.end(), piccola.begin(), piccola.end());
    atteso.insert(atteso.end(), grande.begin(), grande.end());
    EXPECT_EQ(FirmaFile::resoconto(grande, piccola), atteso);
    EXPECT_EQ(FirmaFile::resoconto(piccola, grande), atteso);
    EXPECT_EQ(atteso.size(), 92u);
    EXPECT_EQ(std::string(atteso.begin(), atteso.begin() + 28), "ORVANTO-FILE-TRANSCRIPT-KZF2");

    const auto k = Crypto::SigningKey::generate();
    const auto firma = FirmaFile::firma(&k, piccola, grande);
    const auto pub = k.publicKey();
    EXPECT_TRUE(FirmaFile::verifica(firma, pub, grande, piccola));
    EXPECT_FALSE(FirmaFile::verifica(Byte(firma.begin(), firma.end() - 1), pub, grande, piccola));
    EXPECT_FALSE(FirmaFile::verifica(firma, Byte(pub.begin(), pub.end() - 1), grande, piccola));
    EXPECT_TRUE(FirmaFile::firma(nullptr, piccola, grande).empty());
}

TEST(FirmaFile, BytesSortAfterComparesUnsignedBytesInOrder) {
    struct Caso {
        Byte a, b;
        bool dopo;
    };
    const Caso casi[] = {
        {{0x80}, {0x7F}, true}, {{0x7F}, {0x80}, false}, {{1, 2}, {1}, true},
        {{1}, {1, 2}, false},   {{1, 2}, {1, 2}, false}, {{2, 0}, {1, 9}, true},
    };
    for (const auto& caso : casi)
        EXPECT_EQ(bytesSortAfter(caso.a, caso.b), caso.dopo);
}

TEST(Identita, ThePayloadIsReadAsThePeerMeantIt) {
    const Byte chiave(32, 7), firma(64, 9);
    struct Caso {
        std::uint8_t dispositivo, flag;
        std::string nome;
        std::string dispositivoAtteso, nomeAtteso;
        bool nuovo;
    };
    const Caso casi[] = {
        {0, 1, " \n \r ", "mac", "Mac", true},
        {2, 2, "\n  ", "ipad", "iPad", false},
        {1, 0, "\r\n", "iphone", "iPhone", false},
        {7, 0, "", "mac", "Mac", false},
        {0, 0, "A\u202Eb\x07", "mac", "Ab", false},
        {0, 0, "Uno\nDue", "mac", "Uno Due", false},
        {0, 0,
         "\xFF"
         "x",
         "mac", "\uFFFDx", false},
    };
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.nome);
        Byte dati = SF::scriviIdentita(chiave, firma, "mac", false, caso.nome);
        dati[96] = caso.dispositivo;
        dati[97] = caso.flag;
        const auto letta = SF::leggiIdentita(dati);
        EXPECT_EQ(letta.chiave, chiave);
        EXPECT_EQ(letta.firma, firma);
        EXPECT_EQ(letta.dispositivo, caso.dispositivoAtteso);
        EXPECT_EQ(letta.nome, caso.nomeAtteso);
        EXPECT_EQ(letta.nuovoInvio, caso.nuovo);
    }
    const Byte corto(97, 0);
    EXPECT_EQ(errore([&] { SF::leggiIdentita(corto); }), ErroreFile::salutoStorto());
    EXPECT_NO_THROW(SF::leggiIdentita(Byte(98, 0)));
}

TEST(Identita, TheNameSentIsCutToSixtyCharactersWithin240Bytes) {
    auto volte = [](std::string_view pezzo, int n) {
        std::string testo;
        for (int i = 0; i < n; ++i)
            testo += pezzo;
        return testo;
    };
    const std::string emoji = "\U0001F600"; // four bytes
    EXPECT_EQ(SF::nomeDaScrivere(volte("a", 80)), volte("a", 60));
    EXPECT_EQ(SF::nomeDaScrivere(volte(emoji, 60)), volte(emoji, 60));
    EXPECT_EQ(SF::nomeDaScrivere(volte(emoji, 61)), volte(emoji, 60));
    // Five bytes a character: 48 whole ones fit.
    EXPECT_EQ(SF::nomeDaScrivere(volte("e\u0301\u0301", 60)).size(), 240u);
    EXPECT_EQ(SF::nomeLetto(volte("b", 80), "mac"), volte("b", 60));
}

TEST(SbirciaMagia, FourBytesGiveTheMagicLeftUnread) {
    TestFilo::Coppia coppia;
    ASSERT_TRUE(SF::inviaTutto(coppia.fd.first, SF::magia));
    const auto magia = SF::sbirciaMagia(coppia.fd.second, 5s);
    ASSERT_TRUE(magia);
    EXPECT_EQ(*magia, ByteOrder::read32(SF::magia.data()));
    EXPECT_EQ(coppia.nonLetti(), 4);
    int soglia = 0;
    socklen_t lunghezza = sizeof soglia;
    ::getsockopt(coppia.fd.second, SOL_SOCKET, SO_RCVLOWAT, &soglia, &lunghezza);
    EXPECT_EQ(soglia, 1);
}

TEST(SbirciaMagia, OneByteThenSilenceWaitsWithoutSpinning) {
    TestFilo::Coppia coppia;
    const std::array<std::uint8_t, 1> uno{'K'};
    ASSERT_TRUE(SF::inviaTutto(coppia.fd.first, uno));
    rusage prima{}, dopo{};
    ::getrusage(RUSAGE_THREAD, &prima);
    const auto inizio = std::chrono::steady_clock::now();
    EXPECT_EQ(SF::sbirciaMagia(coppia.fd.second, 600ms), std::nullopt);
    const auto passato = std::chrono::steady_clock::now() - inizio;
    ::getrusage(RUSAGE_THREAD, &dopo);
    EXPECT_GE(passato, 600ms);
    auto cpu = [](const rusage& u) {
        return std::chrono::seconds(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
               std::chrono::microseconds(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
    };
    EXPECT_LT(cpu(dopo) - cpu(prima), 60ms) << "the wait burns no processor";
    EXPECT_EQ(coppia.nonLetti(), 1);
}

TEST(SbirciaMagia, TheEndOfTheStreamGivesNothingAtOnce) {
    TestFilo::Coppia coppia;
    const std::array<std::uint8_t, 2> due{'K', 'Z'};
    ASSERT_TRUE(SF::inviaTutto(coppia.fd.first, due));
    coppia.chiudiMittente();
    const auto inizio = std::chrono::steady_clock::now();
    EXPECT_EQ(SF::sbirciaMagia(coppia.fd.second, 10s), std::nullopt);
    EXPECT_LT(std::chrono::steady_clock::now() - inizio, 3s);
}

TEST(RispondiVecchio, AnOlderPeerGetsOneZeroByteAndAnyOtherNothing) {
    struct Caso {
        const char* nome;
        Byte manda;
        Byte atteso;
    };
    Byte vecchio{'K', 'Z', 'F', '1'};
    vecchio.resize(16, 0x33);
    Byte senzaBlocco = vecchio;
    senzaBlocco.insert(senzaBlocco.end(), {0, 0});
    Byte conBlocco = vecchio;
    conBlocco.insert(conBlocco.end(), {0, 3, 'a', 'b', 'c'});
    Byte altro(16, 0x33);
    altro.insert(altro.end(), {0, 0});
    const Caso casi[] = {
        {"hello and an empty block", senzaBlocco, {0}},
        {"hello and a block of 3", conBlocco, {0}},
        {"16 bytes of something else", altro, {}},
    };
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.nome);
        TestFilo::Coppia coppia;
        ASSERT_TRUE(SF::inviaTutto(coppia.fd.first, caso.manda));
        SF::rispondiVecchio(coppia.fd.second);
        coppia.chiudiAscoltatore();
        Byte letto;
        std::array<std::uint8_t, 16> pezzo{};
        ssize_t n;
        while ((n = ::recv(coppia.fd.first, pezzo.data(), pezzo.size(), 0)) > 0)
            letto.insert(letto.end(), pezzo.begin(), pezzo.begin() + n);
        EXPECT_EQ(letto, caso.atteso);
    }
}

TEST(Compatibile, OnlyAVersionOfThreeOrMoreIsSpoken) {
    struct Caso {
        std::optional<std::string> ver;
        bool atteso;
    };
    const Caso casi[] = {{"3", true},   {"+3", true},  {"12", true}, {"2", false},
                         {"3a", false}, {" 3", false}, {"", false},  {std::nullopt, false}};
    for (const auto& caso : casi) {
        BigliettoTXT::Mappa record{{"nome", BigliettoTXT::valore("Studio")}};
        if (caso.ver) record["ver"] = BigliettoTXT::valore(*caso.ver);
        EXPECT_EQ(SF::compatibile(record), caso.atteso) << caso.ver.value_or("(absent)");
    }
    EXPECT_FALSE(SF::compatibile({}));
}

} // namespace
} // namespace orvanto
