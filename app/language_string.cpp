/*
 * Builds on first call a table mapping each key to a Chinese and an English text.
 */
#include "language_string.h"

namespace language_string {

const Table& table() {
    static const Table t = {
        {"ok", {QString::fromUtf8("确定"), "Ok"}},
        {"NOP", {"", ""}},
    };
    return t;
}

} // namespace language_string
