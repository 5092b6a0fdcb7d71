#pragma once

#include "image_set.h"

#include <QString>
#include <QStringList>

#include <optional>

class Texts;

/// The program images a command line names as FILE[@ADDR], loaded as an `image_set`.
class ImageArgs {
public:
    struct Arg {
        QString path;
        std::optional<qint64> addr;
    };
    using Result = image_set::Result;

    /// "app.bin@0x1000" → app.bin at 0x1000. The text after the last '@' is an address only when it reads
    /// as one (0x hexadecimal or decimal); otherwise the whole text is the file name.
    static Arg parseArg(const QString& text);
    /// "256K", "512K" or "1M" (any letter case) → the area's size in bytes.
    static std::optional<qint64> parseArea(const QString& text);

    /// Loads each arg in turn into a set of `area_size` bytes; stops at the first refusal.
    static Result load(const QStringList& args, qint64 area_size, const Texts& texts);
};
