#pragma once

#include "programs.h"

#include <QString>

#include <optional>
#include <vector>

class Texts;

/// Program images loaded into one program set under the same rules as the download face: a HEX file carries
/// its own address (a given address moves it there), a binary file needs one, every image lies inside the
/// program area and overlaps no other. The set's own checks decide, and their refusals read as the face's
/// messages.
namespace image_set {

struct Image {
    QString path;
    std::optional<qint64> addr;
};
struct Result {
    bool ok = false;
    Programs pgs;
    QString error; ///< names the file and what is wrong, when not ok
};

/// "256K", "512K" or "1M" (any letter case) → the area's size in bytes.
std::optional<qint64> parseArea(const QString& text);
/// Loads each image in turn into a set of `area_size` bytes; stops at the first refusal.
Result load(const std::vector<Image>& images, qint64 area_size, const Texts& texts);

} // namespace image_set
