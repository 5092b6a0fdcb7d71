/*
 * Turns a list of ints into bytes, refusing the whole list when any value falls outside 0 to 255.
 */
#include "link_bytes.h"

namespace link_bytes {

std::optional<QByteArray> fromList(const std::vector<int>& values) {
    QByteArray bytes;
    bytes.reserve(static_cast<int>(values.size()));
    for (int v : values) {
        if (v < 0 || v > 255)
            return std::nullopt;
        bytes.append(static_cast<char>(v));
    }
    return bytes;
}

} // namespace link_bytes
