#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

// The primitives the system uses, on OpenSSL 3. Nothing of OpenSSL shows here.
namespace orvanto::Crypto {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

// AES-256-GCM with a 12-byte nonce and a 16-byte tag appended to the ciphertext.
inline constexpr std::size_t keySize = 32;
inline constexpr std::size_t nonceSize = 12;
inline constexpr std::size_t tagSize = 16;
using SymmetricKey = std::array<std::uint8_t, keySize>;
using Nonce = std::array<std::uint8_t, nonceSize>;

// Seals into `out`, which must hold plaintext.size() + tagSize bytes
// (ciphertext then tag). Allocates nothing: the cipher context is kept per thread.
bool sealInto(const SymmetricKey& key, const Nonce& nonce, ByteView plaintext, ByteView aad,
              std::span<std::uint8_t> out);
// Opens ciphertext-then-tag into `out`, which must hold sealed.size() - tagSize
// bytes. False when the tag does not authenticate (nothing of `out` is then valid).
bool openInto(const SymmetricKey& key, const Nonce& nonce, ByteView sealed, ByteView aad,
              std::span<std::uint8_t> out);
// The same with ciphertext and tag in separate caller buffers, so that a large
// chunk is sealed from and opened into the caller's memory without a copy.
// `ciphertext` (or `out`) has the plaintext's size.
bool sealDetached(const SymmetricKey& key, const Nonce& nonce, ByteView plaintext, ByteView aad,
                  std::span<std::uint8_t> ciphertext, std::span<std::uint8_t, tagSize> tag);
bool openDetached(const SymmetricKey& key, const Nonce& nonce, ByteView ciphertext,
                  std::span<const std::uint8_t, tagSize> tag, ByteView aad, std::span<std::uint8_t> out);
std::optional<Bytes> seal(const SymmetricKey& key, const Nonce& nonce, ByteView plaintext, ByteView aad);
std::optional<Bytes> open(const SymmetricKey& key, const Nonce& nonce, ByteView sealed, ByteView aad);

using Digest = std::array<std::uint8_t, 32>;
Digest sha256(ByteView data);

// HKDF-SHA256 (extract then expand); none when length exceeds 255 * 32.
std::optional<Bytes> hkdfSha256(ByteView inputKey, ByteView salt, ByteView info, std::size_t length);
// The same straight into the caller's `out` (a key's own storage), so that
// no other copy of the secret is left to wipe; false when it cannot.
bool hkdfSha256Into(ByteView inputKey, ByteView salt, ByteView info, std::span<std::uint8_t> out);

// Fills `out` from the operating system's secure source; false only when it fails.
bool randomBytes(std::span<std::uint8_t> out);
// The same for key material: a failure ends the process, since nothing made
// without the secure source is safe to hand out.
void randomSecret(std::span<std::uint8_t> out);
SymmetricKey randomKey();

// Overwrites secret bytes in a way the compiler keeps.
void cleanse(std::span<std::uint8_t> secret);

// Wipes a secret of the enclosing scope however that scope ends.
class Wipe {
public:
    explicit Wipe(std::span<std::uint8_t> secret) : secret_(secret) {}
    ~Wipe() { cleanse(secret_); }
    Wipe(const Wipe&) = delete;
    Wipe& operator=(const Wipe&) = delete;

private:
    std::span<std::uint8_t> secret_;
};

using PublicKey = std::array<std::uint8_t, 32>;
using Signature = std::array<std::uint8_t, 64>;

// X25519 key agreement.
class AgreementKey {
public:
    AgreementKey() = default;
    // One holder of a private key at a time: a move wipes the source.
    AgreementKey(AgreementKey&& other) noexcept;
    AgreementKey& operator=(AgreementKey&& other) noexcept;
    AgreementKey(const AgreementKey&) = delete;
    AgreementKey& operator=(const AgreementKey&) = delete;
    ~AgreementKey();

    static AgreementKey generate();
    static std::optional<AgreementKey> fromRaw(ByteView privateKey32);
    PublicKey publicKey() const;
    // A copy of the private key, which the caller wipes (cleanse) after use.
    std::array<std::uint8_t, 32> rawPrivate() const;
    // None for a peer key that yields the all-zero secret (low-order point).
    // The caller wipes the secret (cleanse) after use.
    std::optional<std::array<std::uint8_t, 32>> sharedSecret(const PublicKey& peer) const;

private:
    std::array<std::uint8_t, 32> private_{};
};

// Ed25519 signatures.
class SigningKey {
public:
    SigningKey() = default;
    // One holder of a private key at a time: a move wipes the source.
    SigningKey(SigningKey&& other) noexcept;
    SigningKey& operator=(SigningKey&& other) noexcept;
    SigningKey(const SigningKey&) = delete;
    SigningKey& operator=(const SigningKey&) = delete;
    ~SigningKey();

    static SigningKey generate();
    static std::optional<SigningKey> fromRaw(ByteView seed32);
    PublicKey publicKey() const;
    // A copy of the seed, which the caller wipes (cleanse) after use.
    std::array<std::uint8_t, 32> rawPrivate() const;
    Signature sign(ByteView message) const;

private:
    std::array<std::uint8_t, 32> seed_{};
};

bool verify(const PublicKey& key, ByteView message, ByteView signature);

// Equal sizes and bytes, in a time that does not depend on where they differ.
bool equalConstantTime(ByteView a, ByteView b);

} // namespace orvanto::Crypto
