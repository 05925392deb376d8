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

// Fills `out` from the operating system's secure source; false only when it fails.
bool randomBytes(std::span<std::uint8_t> out);
SymmetricKey randomKey();

using PublicKey = std::array<std::uint8_t, 32>;
using Signature = std::array<std::uint8_t, 64>;

// X25519 key agreement.
class AgreementKey {
public:
    AgreementKey() = default;
    AgreementKey(const AgreementKey&) = default;
    AgreementKey& operator=(const AgreementKey&) = default;
    ~AgreementKey();

    static AgreementKey generate();
    static std::optional<AgreementKey> fromRaw(ByteView privateKey32);
    PublicKey publicKey() const;
    std::array<std::uint8_t, 32> rawPrivate() const;
    // None for a peer key that yields the all-zero secret (low-order point).
    std::optional<std::array<std::uint8_t, 32>> sharedSecret(const PublicKey& peer) const;

private:
    std::array<std::uint8_t, 32> private_{};
};

// Ed25519 signatures.
class SigningKey {
public:
    SigningKey() = default;
    SigningKey(const SigningKey&) = default;
    SigningKey& operator=(const SigningKey&) = default;
    ~SigningKey();

    static SigningKey generate();
    static std::optional<SigningKey> fromRaw(ByteView seed32);
    PublicKey publicKey() const;
    std::array<std::uint8_t, 32> rawPrivate() const;
    Signature sign(ByteView message) const;

private:
    std::array<std::uint8_t, 32> seed_{};
};

bool verify(const PublicKey& key, ByteView message, ByteView signature);

// Equal sizes and bytes, in a time that does not depend on where they differ.
bool equalConstantTime(ByteView a, ByteView b);

} // namespace orvanto::Crypto
