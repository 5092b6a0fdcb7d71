#pragma once

#include "programs.h"

#include <QString>
#include <QStringList>

#include <optional>

class Texts;

/// The program images a command line names as FILE[@ADDR], loaded into a program set under the same rules
/// as the download face: a HEX file carries its own address (an @ADDR moves it there), a binary file needs
/// one, every image lies inside the program area and overlaps no other. The set's own checks decide, and
/// their refusals read as the face's messages.
class ImageArgs {
public:
    struct Arg {
        QString path;
        std::optional<qint64> addr;
    };
    struct Result {
        bool ok = false;
        Programs pgs;
        QString error; ///< names the file and what is wrong, when not ok
    };

    /// "app.bin@0x1000" → app.bin at 0x1000. The text after the last '@' is an address only when it reads
    /// as one (0x hexadecimal or decimal); otherwise the whole text is the file name.
    static Arg parseArg(const QString& text);
    /// "256K", "512K" or "1M" (any letter case) → the area's size in bytes.
    static std::optional<qint64> parseArea(const QString& text);

    /// Loads each arg in turn into a set of `area_size` bytes; stops at the first refusal.
    static Result load(const QStringList& args, qint64 area_size, const Texts& texts);
};
