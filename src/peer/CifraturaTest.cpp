#include "peer/Cifratura.hpp"

#include "foundation/stream/ByteOrder.hpp"
#include "peer/ErroreCifratura.hpp"
#include "peer/EtichetteCifratura.hpp"

// RAND_set_rand_method, deprecated since OpenSSL 3.0 but still honoured,
// is how a test makes the random source fail.
#define OPENSSL_API_COMPAT 10101
#include <algorithm>
#include <atomic>
#include <gtest/gtest.h>
#include <openssl/rand.h>
#include <thread>

namespace orvanto {

// Brings a sealing counter near its end without 2^64 frames.
struct CifraturaProva {
    static void contatore(Cifratura& c, std::uint64_t valore) { c.contatore_ = valore; }
    static Crypto::SymmetricKey chiaveScrittura(const Cifratura& c) { return *c.perScrivere_; }
    static Crypto::SymmetricKey chiaveLettura(const Cifratura& c) { return *c.perLeggere_; }
};

namespace {

using Bytes = std::vector<std::uint8_t>;
using Caso = ErroreCifratura::Caso;

Bytes testo(std::string_view t) {
    return Bytes(t.begin(), t.end());
}

template <typename F> std::optional<ErroreCifratura> errore(F&& f) {
    try {
        f();
    } catch (const ErroreCifratura& e) {
        return e;
    }
    return std::nullopt;
}

struct Coppia {
    Cifratura a;
    Cifratura b;
    Coppia() {
        const auto ka = a.chiavePubblica();
        const auto kb = b.chiavePubblica();
        a.deriva(kb);
        b.deriva(ka);
    }
};

TEST(Cifratura, BothSidesAgreeOnCodeAndKeysAndOpenEachOther) {
    Cifratura sola;
    EXPECT_EQ(sola.codiceDiConferma(), "\u00B7\u00B7\u00B7\u00B7\u00B7\u00B7");
    for (int i = 0; i < 50; ++i) {
        Coppia c;
        ASSERT_EQ(c.a.codiceDiConferma(), c.b.codiceDiConferma());
        ASSERT_EQ(c.a.codiceDiConferma().size(), 6u);
        ASSERT_TRUE(std::all_of(c.a.codiceDiConferma().begin(), c.a.codiceDiConferma().end(),
                                [](char d) { return d >= '0' && d <= '9'; }));
        ASSERT_TRUE(c.a.chiaveAudio() && c.a.chiaveSchermo());
        EXPECT_EQ(c.a.chiaveAudio(), c.b.chiaveAudio());
        EXPECT_EQ(c.a.chiaveSchermo(), c.b.chiaveSchermo());
        EXPECT_NE(c.a.chiaveAudio(), c.a.chiaveSchermo());
        EXPECT_EQ(c.b.apri(c.a.sigilla(testo("da A"))), testo("da A"));
        EXPECT_EQ(c.a.apri(c.b.sigilla(testo("da B"))), testo("da B"));
        // Each direction has its own key: a side cannot open what it sealed.
        EXPECT_EQ(errore([&] { c.a.apri(c.a.sigilla(testo("eco"))); })->caso(), Caso::sigilloRotto);
    }
}

TEST(Cifratura, ALinksKeysAreWipedWhenItsStateEnds) {
    alignas(Cifratura) std::array<std::uint8_t, sizeof(Cifratura)> posto{};
    auto* a = new (posto.data()) Cifratura;
    Cifratura b;
    const auto chiaveA = a->chiavePubblica();
    a->deriva(b.chiavePubblica());
    b.deriva(chiaveA);
    const std::vector<Crypto::SymmetricKey> chiavi = {CifraturaProva::chiaveScrittura(*a),
                                                      CifraturaProva::chiaveLettura(*a), *a->chiaveAudio(),
                                                      *a->chiaveSchermo()};
    const auto tiene = [&](const Crypto::SymmetricKey& chiave) {
        return std::search(posto.begin(), posto.end(), chiave.begin(), chiave.end()) != posto.end();
    };
    for (const auto& chiave : chiavi)
        ASSERT_TRUE(tiene(chiave));
    a->~Cifratura();
    for (std::size_t i = 0; i < chiavi.size(); ++i)
        EXPECT_FALSE(tiene(chiavi[i])) << "key " << i;
}

// A random source that fails only for a nonce prefix's four bytes.
int soloIlPrefissoFallisce(unsigned char* uscita, int quanti) {
    return quanti == 4 ? 0 : RAND_OpenSSL()->bytes(uscita, quanti);
}
const RAND_METHOD casoRotto{nullptr, soloIlPrefissoFallisce, nullptr, nullptr, nullptr, nullptr};

void creaConIlCasoRotto() {
    RAND_set_rand_method(&casoRotto);
    Cifratura c;
}

TEST(CifraturaDeathTest, NoLinkStartsWithoutARandomNoncePrefix) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(creaConIlCasoRotto(), "secure random source failed");
}

TEST(Cifratura, CodesKeepTheirLeadingZeros) {
    // About one code in ten starts with 0; 400 pairs find one.
    bool visto = false;
    for (int i = 0; i < 400 && !visto; ++i) {
        Coppia c;
        visto = c.a.codiceDiConferma()[0] == '0';
        if (visto) {
            EXPECT_EQ(c.a.codiceDiConferma().size(), 6u);
        }
    }
    EXPECT_TRUE(visto);
}

TEST(Cifratura, CommitmentsBindTheRevealedKey) {
    Cifratura a;
    const auto chiave = a.chiavePubblica();
    const auto impegno = a.impegno();
    EXPECT_TRUE(Cifratura::verificaImpegno(impegno, chiave));
    Bytes corta(chiave.begin(), chiave.end() - 1);
    Bytes impegnoLungo(impegno.begin(), impegno.end());
    impegnoLungo.push_back(0);
    EXPECT_FALSE(Cifratura::verificaImpegno(impegno, corta));
    EXPECT_FALSE(Cifratura::verificaImpegno(impegnoLungo, chiave));
    EXPECT_FALSE(Cifratura::verificaImpegno(Cifratura().impegno(), chiave));
}

TEST(Cifratura, UnusablePeerKeysAreRefused) {
    // The identity, order-2, order-4 and order-8 points of Curve25519 and
    // their non-canonical forms all give the all-zero secret.
    const char* basse[] = {
        "0000000000000000000000000000000000000000000000000000000000000000",
        "0100000000000000000000000000000000000000000000000000000000000000",
        "e0eb7a7c3b41b8ae1656e3faf19fc46ada098deb9c32b1fd866205165f49b800",
        "5f9c95bca3508c24b1d0b1559c83ef5b04445cc4581c8e86d8224eddd09f1157",
        "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
        "edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
        "eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
    };
    for (const char* hex : basse) {
        Bytes chiave;
        for (int i = 0; i < 64; i += 2)
            chiave.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex + i, 2), nullptr, 16)));
        Cifratura c;
        EXPECT_EQ(errore([&] { c.deriva(chiave); })->caso(), Caso::chiaveAltrui) << hex;
        EXPECT_EQ(c.codiceDiConferma(), "\u00B7\u00B7\u00B7\u00B7\u00B7\u00B7");
    }
    Cifratura c;
    EXPECT_EQ(errore([&] { c.deriva(Bytes(31, 9)); })->caso(), Caso::chiaveAltrui);
    EXPECT_EQ(errore([&] { c.sigilla(testo("x")); })->caso(), Caso::chiaveAltrui);
    EXPECT_EQ(errore([&] { c.apri(Bytes(40, 0)); })->caso(), Caso::sigilloRotto);
}

TEST(Cifratura, FramesAreNumberedAndReplaysRefused) {
    Coppia c;
    const Bytes primo = c.a.sigilla(testo("uno"));
    const Bytes secondo = c.a.sigilla(testo("due"));
    EXPECT_EQ(primo.size(), 3u + 30);
    EXPECT_EQ(primo[13], 1);
    EXPECT_EQ(secondo[13], 2);
    EXPECT_EQ(c.b.apri(primo), testo("uno"));
    EXPECT_EQ(c.b.apri(secondo), testo("due"));
    const auto ripetuto = errore([&] { c.b.apri(secondo); });
    ASSERT_TRUE(ripetuto);
    EXPECT_EQ(*ripetuto, ErroreCifratura::ripetuto(2));
    EXPECT_NE(ripetuto->descrizione().find('2'), std::string::npos);

    Coppia d;
    std::vector<Bytes> fotogrammi;
    for (int i = 0; i < 5; ++i)
        fotogrammi.push_back(d.a.sigilla(testo("f")));
    EXPECT_NO_THROW(d.b.apri(fotogrammi[4])); // counters may skip
    EXPECT_EQ(*errore([&] { d.b.apri(fotogrammi[2]); }), ErroreCifratura::ripetuto(3));
}

TEST(Cifratura, EveryAlteredByteFailsAsTheCounterSays) {
    Coppia c;
    c.b.apri(c.a.sigilla(testo("primo")));
    const Bytes fotogramma = c.a.sigilla(testo("un messaggio"));
    for (std::size_t i = 0; i < fotogramma.size(); ++i) {
        Bytes alterato = fotogramma;
        alterato[i] ^= 0x01;
        const auto e = errore([&] { c.b.apri(alterato); });
        ASSERT_TRUE(e) << i;
        // Flipping the low bit of the last counter byte turns 2 into 3 (still
        // new, so the tag fails); a counter byte going down would be a replay.
        const std::uint64_t contatore =
            (std::uint64_t{ByteOrder::read32(&alterato[6])} << 32) | ByteOrder::read32(&alterato[10]);
        const Caso atteso = i >= 6 && i < 14 && contatore <= 1 ? Caso::ripetuto : Caso::sigilloRotto;
        EXPECT_EQ(e->caso(), atteso) << i;
    }
    EXPECT_EQ(c.b.apri(fotogramma), testo("un messaggio"));
}

// A small frame sealed by hand under the sender's key, with any prefix.
Bytes sigillaAMano(const Cifratura& mittente, std::array<std::uint8_t, 4> prefisso, std::uint32_t contatore,
                   const Bytes& chiaro) {
    Bytes fotogramma(14 + chiaro.size() + 16);
    ByteOrder::write16(fotogramma.data(), static_cast<std::uint16_t>(chiaro.size()));
    std::copy(prefisso.begin(), prefisso.end(), fotogramma.begin() + 2);
    ByteOrder::write32(fotogramma.data() + 10, contatore);
    Crypto::Nonce nonce{};
    std::copy(fotogramma.begin() + 2, fotogramma.begin() + 14, nonce.begin());
    const std::span<std::uint8_t> uscita(fotogramma);
    EXPECT_TRUE(Crypto::sealInto(CifraturaProva::chiaveScrittura(mittente), nonce, chiaro, uscita.first(2),
                                 uscita.subspan(14)));
    return fotogramma;
}

TEST(Cifratura, OnlyAnAuthenticFrameBindsThePeersPrefix) {
    Coppia c;
    Bytes vero = c.a.sigilla(testo("vero"));
    Bytes falso = vero;
    falso[2] ^= 0x55; // a forged first frame under another prefix
    EXPECT_EQ(errore([&] { c.b.apri(falso); })->caso(), Caso::sigilloRotto);
    EXPECT_EQ(c.b.apri(vero), testo("vero"));

    // Once bound, another prefix is refused even under a valid tag.
    const Bytes straniero = sigillaAMano(c.a, {9, 9, 9, 9}, 50, testo("straniero"));
    EXPECT_EQ(errore([&] { c.b.apri(straniero); })->caso(), Caso::sigilloRotto);
    // The same frame would have opened on a link that had bound nothing yet.
    Coppia d;
    EXPECT_EQ(d.b.apri(sigillaAMano(d.a, {9, 9, 9, 9}, 50, testo("straniero"))), testo("straniero"));
}

TEST(Cifratura, SmallFrameLimits) {
    Coppia c;
    const Bytes massimo(Cifratura::massimoTesto, 0x42);
    const Bytes fotogramma = c.a.sigilla(massimo);
    EXPECT_EQ(Cifratura::lunghezzaDa(fotogramma), Cifratura::massimoTesto);
    EXPECT_EQ(c.b.apri(fotogramma), massimo);
    EXPECT_EQ(errore([&] { c.a.sigilla(Bytes(Cifratura::massimoTesto + 1)); })->caso(), Caso::sigilloRotto);

    const Bytes vuoto = c.a.sigilla({});
    EXPECT_EQ(vuoto.size(), 30u);
    EXPECT_FALSE(Cifratura::lunghezzaDa(vuoto));
    EXPECT_FALSE(Cifratura::lunghezzaDa(Bytes{0}));
    EXPECT_EQ(errore([&] { c.b.apri(vuoto); })->caso(), Caso::sigilloRotto);
    Bytes troncato = c.a.sigilla(testo("abc"));
    troncato.pop_back();
    EXPECT_EQ(errore([&] { c.b.apri(troncato); })->caso(), Caso::sigilloRotto);
}

TEST(Cifratura, TheCounterEndsAndStaysEnded) {
    Coppia c;
    CifraturaProva::contatore(c.a, 0xFFFF'FFFF'FFFF'FFFDull);
    const Bytes ultimo = c.a.sigilla(testo("ultimo"));
    EXPECT_EQ(c.b.apri(ultimo), testo("ultimo"));
    EXPECT_EQ(errore([&] { c.a.sigilla(testo("oltre")); })->caso(), Caso::contatoreFinito);
    EXPECT_EQ(errore([&] { c.a.sigilla(testo("oltre")); })->caso(), Caso::contatoreFinito);
    Cifratura::TestaGrande testa{};
    Cifratura::Sigillo sigillo{};
    Bytes cifrato(4);
    EXPECT_EQ(errore([&] { c.a.sigillaGrande(testo("file"), testa, cifrato, sigillo); })->caso(),
              Caso::contatoreFinito);
}

struct Grande {
    Cifratura::TestaGrande testa{};
    Bytes cifrato;
    Cifratura::Sigillo sigillo{};
};

Grande sigillaGrande(Cifratura& c, const Bytes& pezzo) {
    Grande g;
    g.cifrato.resize(pezzo.size());
    c.sigillaGrande(pezzo, g.testa, g.cifrato, g.sigillo);
    return g;
}

Bytes apriGrande(Cifratura& c, const Grande& g) {
    Bytes testo(g.cifrato.size());
    c.apriGrande(g.testa, g.cifrato, g.sigillo, testo);
    return testo;
}

TEST(Cifratura, LargeFramesCarryWholeChunksOnTheSameCounter) {
    Coppia c;
    Bytes pezzo(Cifratura::massimoPezzo);
    for (std::size_t i = 0; i < pezzo.size(); ++i)
        pezzo[i] = static_cast<std::uint8_t>(i * 31);
    const Bytes piccolo = c.a.sigilla(testo("prima"));
    const Grande grande = sigillaGrande(c.a, pezzo);
    const Bytes dopo = c.a.sigilla(testo("dopo"));
    EXPECT_EQ(piccolo[13], 1);
    EXPECT_EQ(grande.testa[15], 2);
    EXPECT_EQ(dopo[13], 3);
    EXPECT_EQ(Cifratura::lunghezzaGrandeDa(grande.testa), Cifratura::massimoPezzo);
    EXPECT_EQ(c.b.apri(piccolo), testo("prima"));
    EXPECT_EQ(apriGrande(c.b, grande), pezzo);
    EXPECT_EQ(c.b.apri(dopo), testo("dopo"));
    EXPECT_EQ(errore([&] { apriGrande(c.b, grande); })->caso(), Caso::ripetuto);

    Bytes zero(4, 0);
    Bytes oltre(4);
    ByteOrder::write32(oltre.data(), Cifratura::massimoPezzo + 1);
    EXPECT_FALSE(Cifratura::lunghezzaGrandeDa(zero));
    EXPECT_FALSE(Cifratura::lunghezzaGrandeDa(oltre));
    EXPECT_FALSE(Cifratura::lunghezzaGrandeDa(Bytes{0, 0, 1}));
    EXPECT_EQ(errore([&] { sigillaGrande(c.a, {}); })->caso(), Caso::sigilloRotto);
    EXPECT_EQ(errore([&] { sigillaGrande(c.a, Bytes(Cifratura::massimoPezzo + 1)); })->caso(),
              Caso::sigilloRotto);
}

TEST(Cifratura, LargeFramesAuthenticateTheirFixedTag) {
    // The same chunk sealed by hand under the sender's key: with our tag it
    // opens, with any other 4-byte tag it does not.
    const Bytes pezzo = testo("un pezzo di file");
    auto aMano = [&](Cifratura& mittente, std::string_view tag, std::uint64_t contatore) {
        Grande g;
        ByteOrder::write32(g.testa.data(), static_cast<std::uint32_t>(pezzo.size()));
        std::fill(g.testa.begin() + 4, g.testa.end(), 0);
        ByteOrder::write32(g.testa.data() + 12, static_cast<std::uint32_t>(contatore));
        Crypto::Nonce nonce{};
        std::copy(g.testa.begin() + 4, g.testa.end(), nonce.begin());
        Bytes aad(g.testa.begin(), g.testa.begin() + 4);
        aad.insert(aad.end(), tag.begin(), tag.end());
        g.cifrato.resize(pezzo.size());
        EXPECT_TRUE(Crypto::sealDetached(CifraturaProva::chiaveScrittura(mittente), nonce, pezzo, aad,
                                         g.cifrato, g.sigillo));
        return g;
    };
    Coppia c;
    EXPECT_EQ(errore([&] { apriGrande(c.b, aMano(c.a, "XXXX", 1)); })->caso(), Caso::sigilloRotto);
    EXPECT_EQ(apriGrande(c.b, aMano(c.a, EtichetteCifratura::grande, 2)), pezzo);

    Coppia d;
    Grande g = sigillaGrande(d.a, pezzo);
    Grande alterato = g;
    alterato.testa[3] ^= 1; // the length is authenticated too
    alterato.cifrato.resize(ByteOrder::read32(alterato.testa.data()));
    EXPECT_EQ(errore([&] { apriGrande(d.b, alterato); })->caso(), Caso::sigilloRotto);
    Grande rottoSigillo = g;
    rottoSigillo.sigillo[0] ^= 1;
    EXPECT_EQ(errore([&] { apriGrande(d.b, rottoSigillo); })->caso(), Caso::sigilloRotto);
    EXPECT_EQ(apriGrande(d.b, g), pezzo);
}

TEST(Cifratura, SealingAndOpeningOnTwoThreadsLoseNoCounter) {
    Coppia c;
    constexpr int quanti = 100'000;
    std::vector<Bytes> coda(quanti);
    std::atomic<int> pronti{0};
    // Joined however the test leaves, a failed check included.
    std::jthread sigillatore([&] {
        for (int i = 0; i < quanti; ++i) {
            coda[i] = c.a.sigilla(testo("evento"));
            pronti.store(i + 1, std::memory_order_release);
        }
    });
    // B seals its own frames at the same time on the same object's lock: the
    // opener below works on B while B also seals for A.
    std::jthread rispondi([&] {
        for (int i = 0; i < quanti; ++i)
            c.b.sigilla(testo("r"));
    });
    int aperti = 0;
    while (aperti < quanti) {
        const int fin = pronti.load(std::memory_order_acquire);
        for (; aperti < fin; ++aperti)
            ASSERT_EQ(c.b.apri(coda[aperti]), testo("evento")) << aperti;
    }
}

} // namespace
} // namespace orvanto
