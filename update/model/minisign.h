#pragma once

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

/// The minisign format (Ed25519): public keys, signature files and their checks, through libsodium.
///
/// A signature file holds an untrusted comment, the signature line (algorithm "Ed": over the file
/// itself, "ED": over its BLAKE2b-512 hash; then the key id and the signature), the trusted comment and
/// the global signature over the signature and the trusted comment. Only the trusted comment is
/// covered by the key; the untrusted comment is never read.
namespace minisign {

using KeyId = std::array<std::uint8_t, 8>;

struct PublicKey {
    KeyId key_id{};
    std::array<std::uint8_t, 32> key{};
};

struct Signature {
    bool prehashed = false; ///< "ED": the signature covers the BLAKE2b-512 hash of the file
    KeyId key_id{};
    std::array<std::uint8_t, 64> signature{};
    QByteArray trusted_comment; ///< after "trusted comment: ", without the line end
    std::array<std::uint8_t, 64> global_signature{};
};

/// The key of a ".pub" file: its whole text, or only its base64 line. Nothing when it is not one.
std::optional<PublicKey> parsePublicKey(const QString& text);
/// A ".minisig" file; nothing when it is not one (lines may end with CR LF).
std::optional<Signature> parseSignature(const QByteArray& text);

enum class Check {
    Ok,
    WrongKey,     ///< signed with another key (key ids differ)
    BadSignature, ///< the file does not match the signature
    BadComment,   ///< the trusted comment does not match its global signature
};

/// Checks a prehashed ("ED") signature against the file's BLAKE2b-512 hash.
Check verifyDigest(const PublicKey& key, const Signature& sig, const std::array<std::uint8_t, 64>& digest);
/// Checks a legacy ("Ed") signature against the whole file.
Check verifyMessage(const PublicKey& key, const Signature& sig, const std::uint8_t* data, std::size_t size);

/// BLAKE2b-512 over data given in pieces, the hash of a prehashed signature.
class Hasher {
public:
    Hasher();
    ~Hasher();
    Hasher(const Hasher&) = delete;
    Hasher& operator=(const Hasher&) = delete;
    void add(const char* data, std::size_t size);
    std::array<std::uint8_t, 64> finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

/// What a release's trusted comment names: "<program> version=<number> os=<system>", other words
/// ignored.
struct SignedRelease {
    QString program;
    int version = 0;
    QString os; ///< empty when the comment names no system
};
/// The program (first word), version (the one "version=" word, plain decimal digits) and system (the
/// one "os=" word); nothing when the comment lacks a program or version, or holds two versions or two
/// systems.
std::optional<SignedRelease> parseTrustedComment(const QByteArray& comment);

} // namespace minisign
