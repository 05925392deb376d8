#include "platform/crypto/Crypto.hpp"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>

namespace orvanto::Crypto {
namespace {

// OpenSSL's own clean-up at exit is turned off before any other use. The
// global queue's threads are joined by nobody: one may still be ending as
// the process exits, and that clean-up would then free the library's state
// under the thread's feet and drop its per-thread state (its random
// generator, its error queue) before the thread's own exit could free it.
// The system takes the memory back at exit.
[[maybe_unused]] const bool senzaPuliziaAllUscita = [] {
    if (OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) != 1) {
        std::fprintf(stderr, "orvanto: crypto: OpenSSL cannot start\n");
        std::abort();
    }
    return true;
}();

template <auto Free>
struct Freer {
    template <typename T>
    void operator()(T* object) const { Free(object); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, Freer<EVP_PKEY_free>>;
using PkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, Freer<EVP_PKEY_CTX_free>>;
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, Freer<EVP_MD_CTX_free>>;
using CipherCtxPtr = std::unique_ptr<EVP_CIPHER_CTX, Freer<EVP_CIPHER_CTX_free>>;
using KdfPtr = std::unique_ptr<EVP_KDF, Freer<EVP_KDF_free>>;
using KdfCtxPtr = std::unique_ptr<EVP_KDF_CTX, Freer<EVP_KDF_CTX_free>>;

using RawKey = std::array<std::uint8_t, 32>;

// Failures that leave no safe way on (no random source, a primitive missing
// from the provider) end the process rather than hand out a weak result.
[[noreturn]] void fatal(const char* what) {
    std::fprintf(stderr, "orvanto: crypto: %s\n", what);
    std::abort();
}

// An empty span may carry a null pointer, which some OpenSSL entry points
// refuse even with a zero length.
const std::uint8_t* bytesOf(ByteView view) {
    static const std::uint8_t none = 0;
    return view.empty() ? &none : view.data();
}

bool fitsInt(std::size_t size) {
    return size <= static_cast<std::size_t>(INT_MAX);
}

// A failed call leaves entries on the thread's OpenSSL error queue; clear
// them so that other OpenSSL users on the thread do not read them as theirs.
bool settle(bool succeeded) {
    if (!succeeded)
        ERR_clear_error();
    return succeeded;
}

// One context per thread and direction, given the cipher once: later calls
// pass only key and nonce, which reuses the provider state without allocating.
EVP_CIPHER_CTX* gcmContext(bool sealing) {
    struct Context {
        explicit Context(int encrypt) : ctx(EVP_CIPHER_CTX_new()) {
            if (ctx && EVP_CipherInit_ex2(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, encrypt, nullptr) != 1) {
                ctx.reset();
                ERR_clear_error();
            }
        }
        CipherCtxPtr ctx;
    };
    thread_local Context sealer(1);
    thread_local Context opener(0);
    return (sealing ? sealer : opener).ctx.get();
}

PkeyPtr privateKeyOf(int type, const RawKey& raw) {
    PkeyPtr key(EVP_PKEY_new_raw_private_key(type, nullptr, raw.data(), raw.size()));
    if (!key)
        fatal("cannot load a private key");
    return key;
}

PublicKey publicKeyOf(int type, const RawKey& raw) {
    const PkeyPtr key = privateKeyOf(type, raw);
    PublicKey result{};
    std::size_t length = result.size();
    if (EVP_PKEY_get_raw_public_key(key.get(), result.data(), &length) != 1 || length != result.size())
        fatal("cannot derive a public key");
    return result;
}

// Straight into the key's own storage: no other copy of the secret is made.
bool copyRawKey(ByteView bytes, RawKey& key) {
    if (bytes.size() != key.size())
        return false;
    std::copy(bytes.begin(), bytes.end(), key.begin());
    return true;
}

} // namespace

bool sealDetached(const SymmetricKey& key, const Nonce& nonce, ByteView plaintext, ByteView aad,
                  std::span<std::uint8_t> ciphertext, std::span<std::uint8_t, tagSize> tag) {
    if (ciphertext.size() != plaintext.size() || !fitsInt(plaintext.size()) || !fitsInt(aad.size()))
        return false;
    EVP_CIPHER_CTX* ctx = gcmContext(true);
    int written = 0;
    return settle(ctx != nullptr
                  && EVP_EncryptInit_ex2(ctx, nullptr, key.data(), nonce.data(), nullptr) == 1
                  && (aad.empty()
                      || EVP_EncryptUpdate(ctx, nullptr, &written, aad.data(), static_cast<int>(aad.size())) == 1)
                  && (plaintext.empty()
                      || EVP_EncryptUpdate(ctx, ciphertext.data(), &written, plaintext.data(),
                                           static_cast<int>(plaintext.size())) == 1)
                  && EVP_EncryptFinal_ex(ctx, tag.data(), &written) == 1
                  && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, static_cast<int>(tagSize), tag.data()) == 1);
}

bool openDetached(const SymmetricKey& key, const Nonce& nonce, ByteView ciphertext, std::span<const std::uint8_t, tagSize> tag,
                  ByteView aad, std::span<std::uint8_t> out) {
    if (out.size() != ciphertext.size() || !fitsInt(ciphertext.size()) || !fitsInt(aad.size()))
        return false;
    // OpenSSL takes the expected tag through a non-const pointer.
    std::array<std::uint8_t, tagSize> expected{};
    std::copy(tag.begin(), tag.end(), expected.begin());
    EVP_CIPHER_CTX* ctx = gcmContext(false);
    std::uint8_t finalBlock = 0;
    int written = 0;
    const bool opened = settle(
        ctx != nullptr && EVP_DecryptInit_ex2(ctx, nullptr, key.data(), nonce.data(), nullptr) == 1
        && (aad.empty() || EVP_DecryptUpdate(ctx, nullptr, &written, aad.data(), static_cast<int>(aad.size())) == 1)
        && (ciphertext.empty()
            || EVP_DecryptUpdate(ctx, out.data(), &written, ciphertext.data(), static_cast<int>(ciphertext.size()))
                   == 1)
        && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, static_cast<int>(tagSize), expected.data()) == 1
        && EVP_DecryptFinal_ex(ctx, &finalBlock, &written) == 1);
    // The plaintext is written before the tag is checked; leave none of it
    // behind for a caller that forgets to look at the result.
    if (!opened)
        std::fill(out.begin(), out.end(), std::uint8_t{0});
    return opened;
}

bool sealInto(const SymmetricKey& key, const Nonce& nonce, ByteView plaintext, ByteView aad,
              std::span<std::uint8_t> out) {
    if (out.size() != plaintext.size() + tagSize)
        return false;
    return sealDetached(key, nonce, plaintext, aad, out.first(plaintext.size()),
                        out.subspan(plaintext.size()).first<tagSize>());
}

bool openInto(const SymmetricKey& key, const Nonce& nonce, ByteView sealed, ByteView aad,
              std::span<std::uint8_t> out) {
    if (sealed.size() < tagSize || out.size() != sealed.size() - tagSize)
        return false;
    return openDetached(key, nonce, sealed.first(out.size()), sealed.last<tagSize>(), aad, out);
}

bool equalConstantTime(ByteView a, ByteView b) {
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::optional<Bytes> seal(const SymmetricKey& key, const Nonce& nonce, ByteView plaintext, ByteView aad) {
    Bytes out(plaintext.size() + tagSize);
    if (!sealInto(key, nonce, plaintext, aad, out))
        return std::nullopt;
    return out;
}

std::optional<Bytes> open(const SymmetricKey& key, const Nonce& nonce, ByteView sealed, ByteView aad) {
    if (sealed.size() < tagSize)
        return std::nullopt;
    Bytes out(sealed.size() - tagSize);
    if (!openInto(key, nonce, sealed, aad, out))
        return std::nullopt;
    return out;
}

Digest sha256(ByteView data) {
    Digest digest{};
    unsigned int length = 0;
    if (EVP_Digest(bytesOf(data), data.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1
        || length != digest.size())
        fatal("SHA-256 failed");
    return digest;
}

std::optional<Bytes> hkdfSha256(ByteView inputKey, ByteView salt, ByteView info, std::size_t length) {
    Bytes output(length);
    if (!hkdfSha256Into(inputKey, salt, info, output))
        return std::nullopt;
    return output;
}

bool hkdfSha256Into(ByteView inputKey, ByteView salt, ByteView info, std::span<std::uint8_t> out) {
    if (out.size() > 255 * sizeof(Digest))
        return false;
    if (out.empty())
        return true;
    const KdfPtr kdf(EVP_KDF_fetch(nullptr, OSSL_KDF_NAME_HKDF, nullptr));
    const KdfCtxPtr ctx(kdf ? EVP_KDF_CTX_new(kdf.get()) : nullptr);
    char digestName[] = "SHA256";
    // OSSL_PARAM takes non-const pointers but only reads through them here.
    const auto octets = [](const char* name, ByteView bytes) {
        return OSSL_PARAM_construct_octet_string(name, const_cast<std::uint8_t*>(bytesOf(bytes)), bytes.size());
    };
    OSSL_PARAM params[5];
    std::size_t count = 0;
    params[count++] = OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digestName, 0);
    params[count++] = octets(OSSL_KDF_PARAM_KEY, inputKey);
    if (!salt.empty())
        params[count++] = octets(OSSL_KDF_PARAM_SALT, salt);
    if (!info.empty())
        params[count++] = octets(OSSL_KDF_PARAM_INFO, info);
    params[count] = OSSL_PARAM_construct_end();
    return settle(ctx && EVP_KDF_derive(ctx.get(), out.data(), out.size(), params) == 1);
}

bool randomBytes(std::span<std::uint8_t> out) {
    while (!out.empty()) {
        const std::size_t chunk = std::min(out.size(), static_cast<std::size_t>(INT_MAX));
        if (!settle(RAND_bytes(out.data(), static_cast<int>(chunk)) == 1))
            return false;
        out = out.subspan(chunk);
    }
    return true;
}

void randomSecret(std::span<std::uint8_t> out) {
    if (!randomBytes(out))
        fatal("the system's secure random source failed; no safe key can be made");
}

SymmetricKey randomKey() {
    SymmetricKey key{};
    randomSecret(key);
    return key;
}

void cleanse(std::span<std::uint8_t> secret) {
    OPENSSL_cleanse(secret.data(), secret.size());
}

AgreementKey::AgreementKey(AgreementKey&& other) noexcept : private_(other.private_) {
    cleanse(other.private_);
}

AgreementKey& AgreementKey::operator=(AgreementKey&& other) noexcept {
    if (this != &other) {
        private_ = other.private_;
        cleanse(other.private_);
    }
    return *this;
}

AgreementKey::~AgreementKey() {
    cleanse(private_);
}

AgreementKey AgreementKey::generate() {
    // Every 32-byte string is a valid X25519 private key.
    AgreementKey key;
    key.private_ = randomKey();
    return key;
}

std::optional<AgreementKey> AgreementKey::fromRaw(ByteView privateKey32) {
    std::optional<AgreementKey> key;
    if (copyRawKey(privateKey32, key.emplace().private_))
        return key;
    return std::nullopt;
}

PublicKey AgreementKey::publicKey() const {
    return publicKeyOf(EVP_PKEY_X25519, private_);
}

std::array<std::uint8_t, 32> AgreementKey::rawPrivate() const {
    return private_;
}

std::optional<std::array<std::uint8_t, 32>> AgreementKey::sharedSecret(const PublicKey& peer) const {
    const PkeyPtr own = privateKeyOf(EVP_PKEY_X25519, private_);
    const PkeyPtr other(EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, peer.data(), peer.size()));
    const PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, own.get(), nullptr));
    RawKey secret{};
    std::size_t length = secret.size();
    const bool derived = other && ctx && EVP_PKEY_derive_init(ctx.get()) == 1
                         && EVP_PKEY_derive_set_peer(ctx.get(), other.get()) == 1
                         && EVP_PKEY_derive(ctx.get(), secret.data(), &length) == 1 && length == secret.size();
    // OpenSSL refuses the all-zero secret of a low-order point too; checking
    // here keeps that guarantee ours whatever the provider does.
    static constexpr RawKey zero{};
    std::optional<RawKey> result;
    if (settle(derived) && CRYPTO_memcmp(secret.data(), zero.data(), secret.size()) != 0)
        result = secret;
    cleanse(secret);
    return result;
}

SigningKey::SigningKey(SigningKey&& other) noexcept : seed_(other.seed_) {
    cleanse(other.seed_);
}

SigningKey& SigningKey::operator=(SigningKey&& other) noexcept {
    if (this != &other) {
        seed_ = other.seed_;
        cleanse(other.seed_);
    }
    return *this;
}

SigningKey::~SigningKey() {
    cleanse(seed_);
}

SigningKey SigningKey::generate() {
    SigningKey key;
    key.seed_ = randomKey();
    return key;
}

std::optional<SigningKey> SigningKey::fromRaw(ByteView seed32) {
    std::optional<SigningKey> key;
    if (copyRawKey(seed32, key.emplace().seed_))
        return key;
    return std::nullopt;
}

PublicKey SigningKey::publicKey() const {
    return publicKeyOf(EVP_PKEY_ED25519, seed_);
}

std::array<std::uint8_t, 32> SigningKey::rawPrivate() const {
    return seed_;
}

Signature SigningKey::sign(ByteView message) const {
    const PkeyPtr key = privateKeyOf(EVP_PKEY_ED25519, seed_);
    const MdCtxPtr ctx(EVP_MD_CTX_new());
    Signature signature{};
    std::size_t length = signature.size();
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1
        || EVP_DigestSign(ctx.get(), signature.data(), &length, bytesOf(message), message.size()) != 1
        || length != signature.size())
        fatal("Ed25519 signing failed");
    return signature;
}

bool verify(const PublicKey& key, ByteView message, ByteView signature) {
    if (signature.size() != Signature{}.size())
        return false;
    const PkeyPtr pkey(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()));
    const MdCtxPtr ctx(EVP_MD_CTX_new());
    return settle(pkey && ctx && EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) == 1
                  && EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), bytesOf(message),
                                      message.size())
                         == 1);
}

} // namespace orvanto::Crypto
