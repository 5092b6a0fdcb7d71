/*
 * Implements minisign parsing and verification on top of libsodium's Ed25519 and BLAKE2b. Text
 * becomes fixed-size arrays through strict base64 decoding with an exact expected length.
 * verifyDigest and verifyMessage both go through verifyBytes, which checks the key id, the prehash
 * flag, the signature over the data and, last, the global signature over the signature plus the
 * trusted comment. Each verification first makes sure libsodium is initialised, and Hasher does
 * the same on construction. parseTrustedComment splits an extracted trusted comment into program,
 * version and system words.
 */
#include "minisign.h"

#include <QList>
#include <QRegularExpression>
#include <QStringList>

#include <cstring>
#include <sodium.h>

namespace minisign {

namespace {

// copyTo and the offsets below rely on these sizes: a key line is 2 algorithm bytes, 8 key-id
// bytes and 32 key bytes; a signature line is 2 + 8 + 64 bytes.
static_assert(crypto_sign_PUBLICKEYBYTES == 32 && crypto_sign_BYTES == 64, "Ed25519 sizes");

// A failed sodium_init is remembered, and verifyBytes then reports BadSignature for every input
// instead of calling into an uninitialised library.
bool sodiumReady() {
    // Safe to call from several threads and more than once.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

std::optional<QByteArray> strictBase64(const QByteArray& text, int size) {
    // trimmed drops surrounding whitespace and line ends. Any other non-base64 character aborts
    // decoding, and a result of the wrong length is refused too, so copyTo can always read `size`
    // bytes.
    const auto r = QByteArray::fromBase64Encoding(text.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    if (!r || r.decoded.size() != size)
        return std::nullopt;
    return r.decoded;
}

// There is no bounds check: callers pass only buffers that strictBase64 has sized to hold at + N
// bytes.
template <std::size_t N> void copyTo(std::array<std::uint8_t, N>& out, const QByteArray& in, int at) {
    std::memcpy(out.data(), in.constData() + at, N);
}

// The global signature covers the 64 signature bytes followed by the raw trusted comment, so a
// changed comment fails even when the file's signature holds.
Check checkComment(const PublicKey& key, const Signature& sig) {
    QByteArray signed_part(reinterpret_cast<const char*>(sig.signature.data()), int(sig.signature.size()));
    signed_part += sig.trusted_comment;
    if (crypto_sign_verify_detached(sig.global_signature.data(),
                                    reinterpret_cast<const unsigned char*>(signed_part.constData()),
                                    static_cast<unsigned long long>(signed_part.size()), key.key.data()) != 0)
        return Check::BadComment;
    return Check::Ok;
}

Check verifyBytes(const PublicKey& key, const Signature& sig, bool prehashed, const std::uint8_t* data,
                  std::size_t size) {
    if (!sodiumReady())
        return Check::BadSignature;
    // Key ids are compared before any cryptography, so a file signed by another key reports
    // WrongKey rather than BadSignature.
    if (sig.key_id != key.key_id)
        return Check::WrongKey;
    // A hash must never pass for the file itself, nor the file for a hash.
    if (sig.prehashed != prehashed)
        return Check::BadSignature;
    if (crypto_sign_verify_detached(sig.signature.data(), data, size, key.key.data()) != 0)
        return Check::BadSignature;
    // The comment is checked only after the data has passed, so Ok means both signatures held.
    return checkComment(key, sig);
}

} // namespace

// The last non-empty line that is not an untrusted comment is taken, so both a whole .pub file and
// its bare base64 line work.
std::optional<PublicKey> parsePublicKey(const QString& text) {
    QByteArray line;
    for (const QString& l : text.split(QLatin1Char('\n'))) {
        const QString t = l.trimmed();
        if (!t.isEmpty() && !t.startsWith(QLatin1String("untrusted comment:")))
            line = t.toLatin1();
    }
    const auto raw = strictBase64(line, 2 + 8 + 32);
    // The decoded 42 bytes must start with "Ed"; bytes 2 to 9 are the key id and bytes 10 to 41
    // the key.
    if (!raw || !raw->startsWith("Ed"))
        return std::nullopt;
    PublicKey k;
    copyTo(k.key_id, *raw, 2);
    copyTo(k.key, *raw, 10);
    return k;
}

std::optional<Signature> parseSignature(const QByteArray& text) {
    QList<QByteArray> lines = text.split('\n');
    for (QByteArray& l : lines)
        if (l.endsWith('\r'))
            l.chop(1);
    // Trailing empty lines, such as the one after a final newline, are dropped; the text must then
    // hold exactly four lines.
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    if (lines.size() != 4 || !lines[0].startsWith("untrusted comment:"))
        return std::nullopt;
    static const QByteArray kTrusted("trusted comment: ");
    if (!lines[2].startsWith(kTrusted))
        return std::nullopt;
    // The signature line must decode to 74 bytes and the global signature to 64; any other length
    // rejects the file.
    const auto sig_raw = strictBase64(lines[1], 2 + 8 + 64);
    const auto global_raw = strictBase64(lines[3], 64);
    if (!sig_raw || !global_raw)
        return std::nullopt;
    Signature s;
    const QByteArray alg = sig_raw->left(2);
    // "ED" marks a prehashed signature and "Ed" a plain one; any other pair of bytes rejects the
    // file.
    if (alg == "ED")
        s.prehashed = true;
    else if (alg != "Ed")
        return std::nullopt;
    copyTo(s.key_id, *sig_raw, 2);
    copyTo(s.signature, *sig_raw, 10);
    // The comment is kept as the raw bytes after the prefix, exactly as signed, because
    // checkComment verifies the global signature over these bytes.
    s.trusted_comment = lines[2].mid(kTrusted.size());
    copyTo(s.global_signature, *global_raw, 0);
    return s;
}

Check verifyDigest(const PublicKey& key, const Signature& sig, const std::array<std::uint8_t, 64>& digest) {
    return verifyBytes(key, sig, true, digest.data(), digest.size());
}

Check verifyMessage(const PublicKey& key, const Signature& sig, const std::uint8_t* data, std::size_t size) {
    return verifyBytes(key, sig, false, data, size);
}

// Keeps libsodium's state type out of the header, behind the unique_ptr.
struct Hasher::State {
    crypto_generichash_state s;
};

Hasher::Hasher() : state_(std::make_unique<State>()) {
    sodiumReady();
    // Unkeyed BLAKE2b with its largest output of 64 bytes, matching finish and verifyDigest.
    crypto_generichash_init(&state_->s, nullptr, 0, crypto_generichash_BYTES_MAX);
}

Hasher::~Hasher() = default;

void Hasher::add(const char* data, std::size_t size) {
    crypto_generichash_update(&state_->s, reinterpret_cast<const unsigned char*>(data), size);
}

// The state is not reset here, so one Hasher hashes one stream.
std::array<std::uint8_t, 64> Hasher::finish() {
    std::array<std::uint8_t, 64> out{};
    crypto_generichash_final(&state_->s, out.data(), out.size());
    return out;
}

std::optional<SignedRelease> parseTrustedComment(const QByteArray& comment) {
    // Words are split on any run of whitespace; the first word is taken as the program, whatever
    // it holds.
    const QStringList words =
        QString::fromUtf8(comment).split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    if (words.isEmpty())
        return std::nullopt;
    // Allowing at most nine digits keeps toInt within int range; 999999999 is the largest version
    // accepted.
    static const QRegularExpression number(QStringLiteral("^[0-9]{1,9}$"));
    std::optional<int> version;
    std::optional<QString> os;
    // Starting at 1 skips the program word. A second version= or os= word refuses the whole
    // comment rather than picking one. For example, "app version=12 os=linux beta" gives program
    // "app", version 12 and system "linux".
    for (int i = 1; i < words.size(); ++i) {
        if (words[i].startsWith(QLatin1String("version="))) {
            const QString v = words[i].mid(8);
            if (version || !number.match(v).hasMatch())
                return std::nullopt;
            version = v.toInt();
        } else if (words[i].startsWith(QLatin1String("os="))) {
            if (os)
                return std::nullopt;
            os = words[i].mid(3);
        }
    }
    if (!version)
        return std::nullopt;
    // A missing os= word leaves the system empty; a missing version has already been refused
    // above.
    return SignedRelease{words.first(), *version, os.value_or(QString())};
}

} // namespace minisign
