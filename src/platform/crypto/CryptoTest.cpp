#include "platform/crypto/Crypto.hpp"

#include <gtest/gtest.h>
#include <openssl/crypto.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <numeric>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>

namespace orvanto::Crypto {
namespace {

// Counts OpenSSL's own allocations; must be installed before OpenSSL
// allocates anything, hence at static initialisation.
std::atomic<long> opensslAllocations{0};

void* countedMalloc(std::size_t size, const char*, int) {
    ++opensslAllocations;
    return std::malloc(size);
}
void* countedRealloc(void* block, std::size_t size, const char*, int) {
    ++opensslAllocations;
    return std::realloc(block, size);
}
void countedFree(void* block, const char*, int) {
    std::free(block);
}
const bool allocationsCounted = CRYPTO_set_mem_functions(countedMalloc, countedRealloc, countedFree) == 1;

Bytes hex(std::string_view text) {
    Bytes bytes;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
    return bytes;
}

template <std::size_t N>
std::array<std::uint8_t, N> hexArray(std::string_view text) {
    const Bytes bytes = hex(text);
    std::array<std::uint8_t, N> array{};
    EXPECT_EQ(bytes.size(), N);
    std::copy_n(bytes.begin(), std::min(N, bytes.size()), array.begin());
    return array;
}

template <typename Container>
Bytes bytesOf(const Container& container) {
    return Bytes(container.begin(), container.end());
}

Bytes text(std::string_view s) {
    return Bytes(s.begin(), s.end());
}

Bytes counting(std::uint8_t from, std::uint8_t to) {
    Bytes bytes(static_cast<std::size_t>(to - from) + 1);
    std::iota(bytes.begin(), bytes.end(), from);
    return bytes;
}

TEST(Sha256, MatchesKnownAnswers) {
    const struct {
        std::string input;
        const char* digest;
    } cases[] = {
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(bytesOf(sha256(text(c.input))), hex(c.digest)) << '"' << c.input << '"';
}

TEST(Hkdf, MatchesKnownAnswers) {
    const struct {
        Bytes inputKey, salt, info;
        const char* output;
    } cases[] = {
        {Bytes(22, 0x0b), counting(0x00, 0x0c), counting(0xf0, 0xf9),
         "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865"},
        {counting(0x00, 0x4f), counting(0x60, 0xaf), counting(0xb0, 0xff),
         "b11e398dc80327a1c8e7f78c596a49344f012eda2d4efad8a050cc4c19afa97c59045a99cac7827271cb41c65e590e09"
         "da3275600c2f09b8367793a9aca3db71cc30c58179ec3e87c14c01d5c1f3434f1d87"},
        {Bytes(22, 0x0b), {}, {},
         "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8"},
    };
    for (const auto& c : cases) {
        const Bytes expected = hex(c.output);
        EXPECT_EQ(hkdfSha256(c.inputKey, c.salt, c.info, expected.size()), expected);
    }
}

TEST(Hkdf, LengthIsBoundedByTheExpandLimit) {
    const Bytes inputKey(32, 0x42);
    const auto longest = hkdfSha256(inputKey, {}, {}, 255 * 32);
    ASSERT_TRUE(longest.has_value());
    EXPECT_EQ(longest->size(), 255u * 32u);
    // A shorter output is a prefix of a longer one.
    EXPECT_EQ(hkdfSha256(inputKey, {}, {}, 40), Bytes(longest->begin(), longest->begin() + 40));
    EXPECT_FALSE(hkdfSha256(inputKey, {}, {}, 255 * 32 + 1).has_value());
    EXPECT_EQ(hkdfSha256(inputKey, {}, {}, 0), Bytes{});
}

TEST(AgreementKey, ScalarMultiplicationMatchesKnownAnswers) {
    const struct {
        const char *scalar, *u, *output;
    } cases[] = {
        {"a546e36bf0527c9d3b16154b82465edd62144c0ac1fc5a18506a2244ba449ac4",
         "e6db6867583030db3594c1a424b15f7c726624ec26b3353b10a903a6d0ab1c4c",
         "c3da55379de9c6908e94ea4df28d084f32eccf03491c71f754b4075577a28552"},
        // The top bit of this u-coordinate is set and must be ignored.
        {"4b66e9d4d1b4673c5ad22691957d6af5c11b6421e0ea01d42ca4169e7918ba0d",
         "e5210f12786811d3f4b7959d0538ae2c31dbe7106fc03c3efc4cd549c715a493",
         "95cbde9476e8907d7aade45cb4b873f88b595a68799fa152e6f8f7647aac7957"},
    };
    for (const auto& c : cases) {
        const auto key = AgreementKey::fromRaw(hex(c.scalar));
        ASSERT_TRUE(key.has_value());
        const auto secret = key->sharedSecret(hexArray<32>(c.u));
        ASSERT_TRUE(secret.has_value());
        EXPECT_EQ(bytesOf(*secret), hex(c.output));
    }
}

TEST(AgreementKey, AliceAndBobAgree) {
    const auto alice = AgreementKey::fromRaw(hex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a"));
    const auto bob = AgreementKey::fromRaw(hex("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb"));
    ASSERT_TRUE(alice && bob);
    EXPECT_EQ(bytesOf(alice->publicKey()), hex("8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a"));
    EXPECT_EQ(bytesOf(bob->publicKey()), hex("de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f"));
    const Bytes shared = hex("4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742");
    const auto fromAlice = alice->sharedSecret(bob->publicKey());
    const auto fromBob = bob->sharedSecret(alice->publicKey());
    ASSERT_TRUE(fromAlice && fromBob);
    EXPECT_EQ(bytesOf(*fromAlice), shared);
    EXPECT_EQ(bytesOf(*fromBob), shared);
}

TEST(AgreementKey, GeneratedKeysAgreeAndSurviveARawRoundTrip) {
    const AgreementKey one = AgreementKey::generate();
    const AgreementKey two = AgreementKey::generate();
    EXPECT_NE(one.rawPrivate(), two.rawPrivate());
    EXPECT_EQ(one.sharedSecret(two.publicKey()), two.sharedSecret(one.publicKey()));
    const auto restored = AgreementKey::fromRaw(one.rawPrivate());
    ASSERT_TRUE(restored.has_value());
    EXPECT_EQ(restored->publicKey(), one.publicKey());
}

TEST(AgreementKey, LowOrderPeerKeysAreRefused) {
    const char* lowOrder[] = {
        "0000000000000000000000000000000000000000000000000000000000000000",
        "0100000000000000000000000000000000000000000000000000000000000000",
        "e0eb7a7c3b41b8ae1656e3faf19fc46ada098deb9c32b1fd866205165f49b800",
        "5f9c95bca3508c24b1d0b1559c83ef5b04445cc4581c8e86d8224eddd09f1157",
        "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", // p - 1
        "edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", // p
        "eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", // p + 1
    };
    const AgreementKey key = AgreementKey::generate();
    for (const char* point : lowOrder)
        EXPECT_FALSE(key.sharedSecret(hexArray<32>(point)).has_value()) << point;
}

TEST(RawKeys, WrongLengthsAreRefused) {
    for (const std::size_t size : {0, 16, 31, 33, 64}) {
        const Bytes raw(size, 0x11);
        EXPECT_FALSE(AgreementKey::fromRaw(raw).has_value()) << size;
        EXPECT_FALSE(SigningKey::fromRaw(raw).has_value()) << size;
    }
}

// A private key has one holder at a time, and where it lived nothing of it
// is left once it moved or ended.
template <typename Key>
void keyLeavesNothingBehind() {
    static_assert(!std::is_copy_constructible_v<Key> && !std::is_copy_assignable_v<Key>);
    static_assert(std::is_nothrow_move_constructible_v<Key> && std::is_nothrow_move_assignable_v<Key>);
    const auto raw = Key::generate().rawPrivate();
    const auto holds = [&raw](std::span<const std::uint8_t> storage) {
        return std::search(storage.begin(), storage.end(), raw.begin(), raw.end()) != storage.end();
    };
    alignas(Key) std::array<std::uint8_t, sizeof(Key)> storage{};
    Key* key = new (storage.data()) Key(std::move(*Key::fromRaw(raw)));
    ASSERT_TRUE(holds(storage));

    Key moved(std::move(*key));
    EXPECT_EQ(moved.rawPrivate(), raw);
    EXPECT_FALSE(holds(storage)) << "moved from";
    Key assigned = Key::generate();
    assigned = std::move(moved);
    EXPECT_EQ(assigned.rawPrivate(), raw);
    EXPECT_NE(moved.rawPrivate(), raw) << "moved from by assignment";
    key->~Key();

    key = new (storage.data()) Key(std::move(assigned));
    key->~Key();
    EXPECT_FALSE(holds(storage)) << "ended";
}

TEST(PrivateKeys, HaveOneHolderAndLeaveNothingBehind) {
    keyLeavesNothingBehind<AgreementKey>();
    keyLeavesNothingBehind<SigningKey>();
}

struct SignatureVector {
    const char *seed, *publicKey, *message, *signature;
};

const SignatureVector signatureVectors[] = {
    {"9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
     "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
     "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f059"
     "5bbe24655141438e7a100b"},
    {"4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
     "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
     "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4"
     "302aeeb00d291612bb0c00"},
    {"c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7",
     "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
     "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7c15e971"
     "6ed28dc027beceea1ec40a"},
    // The message is SHA-512("abc").
    {"833fe62409237b9d62ec77587520911e9a759cec1d19755b7da901b96dca3d42",
     "ec172b93ad5e563bf4932c70e1245034c35467ef2efd4d64ebf819683467e2bf",
     "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d442364"
     "3ce80e2a9ac94fa54ca49f",
     "dc2a4459e7369633a52b1bf277839a00201009a3efbf3ecb69bea2186c26b58909351fc9ac90b3ecfdfbc7c66431e0303dca179c13"
     "8ac17ad9bef1177331a704"},
};

TEST(SigningKey, MatchesKnownAnswers) {
    for (const auto& v : signatureVectors) {
        const auto key = SigningKey::fromRaw(hex(v.seed));
        ASSERT_TRUE(key.has_value());
        EXPECT_EQ(bytesOf(key->publicKey()), hex(v.publicKey)) << v.seed;
        EXPECT_EQ(bytesOf(key->sign(hex(v.message))), hex(v.signature)) << v.seed;
        EXPECT_TRUE(verify(hexArray<32>(v.publicKey), hex(v.message), hex(v.signature))) << v.seed;
    }
}

TEST(SigningKey, GeneratedKeySignsWhatItsPublicKeyVerifies) {
    const SigningKey key = SigningKey::generate();
    const Bytes message = text("update 1.2.3");
    EXPECT_TRUE(verify(key.publicKey(), message, key.sign(message)));
    EXPECT_NE(key.rawPrivate(), SigningKey::generate().rawPrivate());
    const auto restored = SigningKey::fromRaw(key.rawPrivate());
    ASSERT_TRUE(restored.has_value());
    EXPECT_EQ(restored->sign(message), key.sign(message));
}

TEST(Verify, RefusesEveryAlteredInput) {
    const SignatureVector& v = signatureVectors[2];
    const PublicKey key = hexArray<32>(v.publicKey);
    const Bytes message = hex(v.message);
    const Bytes signature = hex(v.signature);
    ASSERT_TRUE(verify(key, message, signature));

    for (std::size_t bit = 0; bit < signature.size() * 8; ++bit) {
        Bytes altered = signature;
        altered[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
        EXPECT_FALSE(verify(key, message, altered)) << "signature bit " << bit;
    }
    for (std::size_t bit = 0; bit < message.size() * 8; ++bit) {
        Bytes altered = message;
        altered[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
        EXPECT_FALSE(verify(key, altered, signature)) << "message bit " << bit;
    }
    EXPECT_FALSE(verify(hexArray<32>(signatureVectors[1].publicKey), message, signature));
}

TEST(Verify, RefusesMalformedSignaturesAndKeys) {
    const SignatureVector& v = signatureVectors[0];
    const PublicKey key = hexArray<32>(v.publicKey);
    const Bytes signature = hex(v.signature);
    for (const std::size_t size : {0, 63, 65, 128}) {
        Bytes wrongLength = signature;
        wrongLength.resize(size);
        EXPECT_FALSE(verify(key, {}, wrongLength)) << size;
    }
    // The same signature with the group order added to S: accepting it would
    // make signatures malleable.
    EXPECT_FALSE(verify(key, {},
                        hex("e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901554c8c7872aa064e049dbb30"
                            "13fbf29380d25bf5f0595bbe24655141438e7a101b")));
    // y = 2 has no x on the curve, so this key decodes to no point at all.
    PublicKey notOnCurve{};
    notOnCurve[0] = 2;
    EXPECT_FALSE(verify(notOnCurve, {}, signature));
}

struct GcmVector {
    const char *key, *nonce, *plaintext, *aad, *ciphertext, *tag;
};

constexpr const char* zeroKey = "0000000000000000000000000000000000000000000000000000000000000000";
constexpr const char* feKey = "feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308";
constexpr const char* feNonce = "cafebabefacedbaddecaf888";

const GcmVector gcmVectors[] = {
    {zeroKey, "000000000000000000000000", "", "", "", "530f8afbc74536b9a963b4f1c4cb738b"},
    {zeroKey, "000000000000000000000000", "00000000000000000000000000000000", "", "cea7403d4d606b6e074ec5d3baf39d18",
     "d0d1c8a799996bf0265b98b5d48ab919"},
    {feKey, feNonce,
     "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b16aedf5aa0d"
     "e657ba637b391aafd255",
     "",
     "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056828838c5f61e6393ba"
     "7a0abcc9f662898015ad",
     "b094dac5d93471bdec1a502270e3cc6c"},
    {feKey, feNonce,
     "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b16aedf5aa0d"
     "e657ba637b39",
     "feedfacedeadbeeffeedfacedeadbeefabaddad2",
     "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056828838c5f61e6393ba"
     "7a0abcc9f662",
     "76fc6ece0f4e1768cddf8853bb2d551b"},
};

TEST(Gcm, SealAndOpenMatchKnownAnswers) {
    for (const auto& v : gcmVectors) {
        const SymmetricKey key = hexArray<keySize>(v.key);
        const Nonce nonce = hexArray<nonceSize>(v.nonce);
        Bytes sealed = hex(v.ciphertext);
        const Bytes tag = hex(v.tag);
        sealed.insert(sealed.end(), tag.begin(), tag.end());
        EXPECT_EQ(seal(key, nonce, hex(v.plaintext), hex(v.aad)), sealed) << v.tag;
        EXPECT_EQ(open(key, nonce, sealed, hex(v.aad)), hex(v.plaintext)) << v.tag;
    }
}

TEST(Gcm, AuthenticatesAadAlongsideAnEmptyPlaintext) {
    const SymmetricKey key = randomKey();
    const Nonce nonce{1, 2, 3};
    const Bytes aad = text("report 7");
    const auto sealed = seal(key, nonce, {}, aad);
    ASSERT_TRUE(sealed.has_value());
    EXPECT_EQ(sealed->size(), tagSize);
    EXPECT_EQ(open(key, nonce, *sealed, aad), Bytes{});
    EXPECT_FALSE(open(key, nonce, *sealed, text("report 8")).has_value());
    EXPECT_FALSE(open(key, nonce, *sealed, {}).has_value());
}

TEST(Gcm, AnyAlteredBitFailsToOpen) {
    const SymmetricKey key = hexArray<keySize>(feKey);
    const Nonce nonce = hexArray<nonceSize>(feNonce);
    const Bytes plaintext = text("twenty bytes of data");
    const Bytes aad = text("header");
    const Bytes sealed = *seal(key, nonce, plaintext, aad);
    ASSERT_EQ(open(key, nonce, sealed, aad), plaintext);

    const auto flip = [](auto container, std::size_t bit) {
        container[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
        return container;
    };
    for (std::size_t bit = 0; bit < sealed.size() * 8; ++bit)
        EXPECT_FALSE(open(key, nonce, flip(sealed, bit), aad).has_value()) << "sealed bit " << bit;
    for (std::size_t bit = 0; bit < aad.size() * 8; ++bit)
        EXPECT_FALSE(open(key, nonce, sealed, flip(aad, bit)).has_value()) << "aad bit " << bit;
    for (std::size_t bit = 0; bit < nonce.size() * 8; ++bit)
        EXPECT_FALSE(open(key, flip(nonce, bit), sealed, aad).has_value()) << "nonce bit " << bit;
    for (std::size_t bit = 0; bit < key.size() * 8; ++bit)
        EXPECT_FALSE(open(flip(key, bit), nonce, sealed, aad).has_value()) << "key bit " << bit;
    EXPECT_FALSE(open(key, nonce, Bytes(sealed.begin(), sealed.end() - 1), aad).has_value());
}

TEST(Gcm, FailedOpenLeavesNoPlaintextBehind) {
    const SymmetricKey key = randomKey();
    const Nonce nonce{};
    const Bytes plaintext = text("secret frame");
    Bytes sealed = *seal(key, nonce, plaintext, {});
    sealed.back() ^= 1;
    Bytes out(plaintext.size(), 0xaa);
    EXPECT_FALSE(openInto(key, nonce, sealed, {}, out));
    EXPECT_EQ(out, Bytes(plaintext.size(), 0));
}

TEST(Gcm, OutputSpansOfTheWrongLengthAreRefused) {
    const SymmetricKey key = randomKey();
    const Nonce nonce{};
    const Bytes plaintext(40, 0x5a);
    const Bytes sealed = *seal(key, nonce, plaintext, {});
    for (const std::size_t size : {plaintext.size() + tagSize - 1, plaintext.size() + tagSize + 1, plaintext.size()}) {
        Bytes out(size);
        EXPECT_FALSE(sealInto(key, nonce, plaintext, {}, out)) << size;
    }
    for (const std::size_t size : {plaintext.size() - 1, plaintext.size() + 1, sealed.size()}) {
        Bytes out(size);
        EXPECT_FALSE(openInto(key, nonce, sealed, {}, out)) << size;
    }
    Bytes none;
    EXPECT_FALSE(openInto(key, nonce, Bytes(tagSize - 1), {}, none));
    EXPECT_FALSE(open(key, nonce, Bytes(tagSize - 1), {}).has_value());
    EXPECT_FALSE(open(key, nonce, {}, {}).has_value());
}

TEST(Gcm, DetachedFormsWriteAndReadCiphertextAndTagInSeparateBuffers) {
    const SymmetricKey key = hexArray<keySize>(feKey);
    const Nonce nonce = hexArray<nonceSize>(feNonce);
    const Bytes plaintext = text("a chunk read straight from its buffer");
    const Bytes aad = text("len+tag");
    const Bytes joined = *seal(key, nonce, plaintext, aad);

    Bytes ciphertext(plaintext.size());
    std::array<std::uint8_t, tagSize> tag{};
    ASSERT_TRUE(sealDetached(key, nonce, plaintext, aad, ciphertext, tag));
    EXPECT_EQ(Bytes(joined.begin(), joined.end() - tagSize), ciphertext);
    EXPECT_EQ(Bytes(joined.end() - tagSize, joined.end()), Bytes(tag.begin(), tag.end()));

    Bytes opened(plaintext.size());
    ASSERT_TRUE(openDetached(key, nonce, ciphertext, tag, aad, opened));
    EXPECT_EQ(opened, plaintext);
    tag[3] ^= 0x10;
    EXPECT_FALSE(openDetached(key, nonce, ciphertext, tag, aad, opened));
    EXPECT_EQ(opened, Bytes(plaintext.size(), 0));
    Bytes shorter(plaintext.size() - 1);
    EXPECT_FALSE(sealDetached(key, nonce, plaintext, aad, shorter, tag));
}

TEST(ConstantTime, ComparesSizesAndEveryByte) {
    const Bytes a = text("commitment");
    Bytes b = a;
    EXPECT_TRUE(equalConstantTime(a, b));
    b.back() ^= 1;
    EXPECT_FALSE(equalConstantTime(a, b));
    EXPECT_FALSE(equalConstantTime(a, Bytes(a.begin(), a.end() - 1)));
    EXPECT_TRUE(equalConstantTime(Bytes{}, Bytes{}));
}

TEST(Gcm, SealIntoAndOpenIntoAllocateNothingOnceWarm) {
    if (!allocationsCounted)
        GTEST_SKIP() << "OpenSSL allocated before the counter could be installed";
    const SymmetricKey key = randomKey();
    Nonce nonce{};
    const Bytes plaintext(1200, 0x33);
    const Bytes aad(16, 0x44);
    Bytes sealed(plaintext.size() + tagSize);
    Bytes opened(plaintext.size());
    ASSERT_TRUE(sealInto(key, nonce, plaintext, aad, sealed));
    ASSERT_TRUE(openInto(key, nonce, sealed, aad, opened));

    opensslAllocations = 0;
    for (std::uint8_t counter = 0; counter < 50; ++counter) {
        nonce.back() = counter;
        ASSERT_TRUE(sealInto(key, nonce, plaintext, aad, sealed));
        ASSERT_TRUE(openInto(key, nonce, sealed, aad, opened));
        sealed.front() ^= 1;
        ASSERT_FALSE(openInto(key, nonce, sealed, aad, opened));
    }
    EXPECT_EQ(opensslAllocations.load(), 0);
    // The counter does see OpenSSL's allocations: a one-shot digest makes a context.
    sha256(plaintext);
    EXPECT_GT(opensslAllocations.load(), 0);
}

TEST(Gcm, ThreadsSealingAtOnceGetTheSameResultsAsOneThread) {
    constexpr int threadCount = 8;
    constexpr int messagesPerThread = 200;
    struct Job {
        SymmetricKey key;
        std::vector<Bytes> expected;
        bool matched = false;
    };
    const auto nonceFor = [](int message) {
        Nonce nonce{};
        nonce[10] = static_cast<std::uint8_t>(message >> 8);
        nonce[11] = static_cast<std::uint8_t>(message);
        return nonce;
    };
    const auto plaintextFor = [](int thread, int message) {
        return Bytes(static_cast<std::size_t>(17 * message % 300), static_cast<std::uint8_t>(thread));
    };
    std::vector<Job> jobs(threadCount);
    for (int t = 0; t < threadCount; ++t) {
        jobs[t].key = randomKey();
        for (int m = 0; m < messagesPerThread; ++m)
            jobs[t].expected.push_back(*seal(jobs[t].key, nonceFor(m), plaintextFor(t, m), {}));
    }

    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back([&, t] {
            Job& job = jobs[t];
            bool matched = true;
            for (int m = 0; m < messagesPerThread; ++m) {
                const Bytes plaintext = plaintextFor(t, m);
                Bytes sealed(plaintext.size() + tagSize);
                Bytes opened(plaintext.size());
                matched = matched && sealInto(job.key, nonceFor(m), plaintext, {}, sealed)
                          && sealed == job.expected[m] && openInto(job.key, nonceFor(m), sealed, {}, opened)
                          && opened == plaintext;
            }
            job.matched = matched;
        });
    }
    for (auto& thread : threads)
        thread.join();
    for (int t = 0; t < threadCount; ++t)
        EXPECT_TRUE(jobs[t].matched) << "thread " << t;
}

TEST(Random, FillsAndDiffersBetweenCalls) {
    Bytes first(32), second(32);
    ASSERT_TRUE(randomBytes(first));
    ASSERT_TRUE(randomBytes(second));
    EXPECT_NE(first, second);
    EXPECT_NE(first, Bytes(32, 0));
    EXPECT_NE(randomKey(), randomKey());
    EXPECT_TRUE(randomBytes({}));
}

} // namespace
} // namespace orvanto::Crypto
