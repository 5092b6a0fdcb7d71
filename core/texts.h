#pragma once

#include <QString>

/// The text of a language key in the current language; empty text for an unknown key. Implementations
/// are safe to call from any thread.
class Texts {
public:
    virtual ~Texts() = default;
    virtual QString str(const char* key) const = 0;
    QString operator()(const char* key) const { return str(key); }
};
