#pragma once

#include <QByteArray>
#include <QString>

/// The host of the version service. It is fixed when the program is built (the CMake cache variable
/// VEMO52X_UPDATE_HOST) and may be replaced at run time by the environment variable of the same name;
/// it is never a setting. Port and path stay those of the version record.
namespace service_host {

/// The host built into the program.
QString builtIn();
/// `env` when it is a host name or an address (an IPv6 address comes back in brackets), else `fallback`.
QString choose(const QByteArray& env, const QString& fallback);
/// The host to use now: the environment variable's value when valid, else the built-in host.
QString current();

} // namespace service_host
