/*
 * Turns the version service's HTTP body into a ServiceReply. decode picks a text codec from the
 * Content-Type charset, then from uchardet's guess over the bytes, then UTF-8. parse reads
 * key=value lines from the resulting text. Numbers pass through strictInt, which accepts only an
 * optional sign and decimal digits that fit an int.
 */
#include "service_reply.h"

#include <QRegularExpression>
#include <QStringList>
#include <QTextCodec>

#include <memory>
#include <optional>
#include <type_traits>
#include <uchardet/uchardet.h>

namespace {

std::optional<int> strictInt(const QString& text) {
    static const QRegularExpression re(QStringLiteral("^[+-]?[0-9]+$"));
    if (!re.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const int v = text.toInt(&ok, 10);
    // toInt fails on overflow, so "99999999999" matches the pattern but still gives nothing.
    return ok ? std::optional<int>(v) : std::nullopt;
}

struct UchardetDeleter {
    void operator()(uchardet_t d) const { uchardet_delete(d); }
};

QTextCodec* detectedCodec(const QByteArray& bytes) {
    // The deleter frees the detector on every return path.
    std::unique_ptr<std::remove_pointer_t<uchardet_t>, UchardetDeleter> det(uchardet_new());
    if (!det || uchardet_handle_data(det.get(), bytes.constData(), static_cast<size_t>(bytes.size())) != 0)
        return nullptr;
    uchardet_data_end(det.get());
    const QByteArray name(uchardet_get_charset(det.get()));
    // Plain ASCII is read as UTF-8, its superset.
    if (name.isEmpty() || name.compare("ASCII", Qt::CaseInsensitive) == 0)
        return nullptr;
    // codecForName returns null for a name Qt does not know, and decode then falls back to UTF-8.
    return QTextCodec::codecForName(name);
}

QTextCodec* headerCodec(const QByteArray& content_type) {
    for (const QByteArray& part : content_type.split(';')) {
        const QByteArray p = part.trimmed();
        if (!p.toLower().startsWith("charset="))
            continue;
        QByteArray name = p.mid(8).trimmed();
        // A quoted value such as charset="utf-8" loses its quotes. Only the first charset
        // parameter is read, even when Qt has no codec for it.
        if (name.size() >= 2 && name.startsWith('"') && name.endsWith('"'))
            name = name.mid(1, name.size() - 2);
        return QTextCodec::codecForName(name);
    }
    return nullptr;
}

} // namespace

ServiceReply ServiceReply::parse(const QString& text) {
    ServiceReply r;
    std::optional<QString> version;
    bool bad_version = false;
    for (const QString& raw : text.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        // eq < 1 skips lines without "=" as well as lines whose key would be empty, such as "=5".
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq < 1)
            continue;
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        if (key == QLatin1String("version")) {
            version = value;
            // One value that is not a number spoils the reply, even when a later line is one.
            if (!strictInt(value))
                bad_version = true;
        } else if (key == QLatin1String("fileurl")) {
            r.fileurl = value;
        }
    }
    // Only the last version line is converted; earlier valid lines were overwritten in the loop.
    const std::optional<int> number = version ? strictInt(*version) : std::nullopt;
    // "version=7" with "fileurl=x" gives a valid reply with version 7. "version=-1" or an empty
    // fileurl makes it invalid, and then version becomes 0 and fileurl is cleared.
    r.valid = !bad_version && number && *number >= 0 && !r.fileurl.isEmpty();
    r.version = r.valid ? *number : 0;
    if (!r.valid)
        r.fileurl.clear();
    return r;
}

QString ServiceReply::decode(const QByteArray& body, const QByteArray& content_type) {
    QTextCodec* codec = headerCodec(content_type);
    if (!codec)
        codec = detectedCodec(body);
    if (!codec)
        codec = QTextCodec::codecForName("UTF-8");
    return codec->toUnicode(body);
}
