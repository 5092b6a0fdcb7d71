#pragma once

#include <QString>

/// The tool's name, version number, update service address and build time; fixed at construction.
class Version {
public:
    explicit Version(const QString& update_host = QStringLiteral("update.vemo52x.com"));

    QString calcVersionStr(int version = -1) const;
    QString getName(int version = -1, const QString& fmt = QString()) const;

    const QString name = QStringLiteral("vemo52xToolBox");
    const int version = 4000;
    const QString tool_name;
    const QString update_http_url;
    const QString tool_build_time = QStringLiteral("2024-04-02 16:43:57");
};
