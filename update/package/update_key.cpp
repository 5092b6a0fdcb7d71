#include "update_key.h"

// The public half of the release signing key. The secret half never enters this repository; replace
// this line when the key is renewed (docs/release-signing.md).
QString builtInUpdateKey() {
    return QStringLiteral("RWTFz2wMeDssJB+Rsy+PinKEeVC38/XzSUZINrUunbM+BR0iC8+YBm7g");
}
