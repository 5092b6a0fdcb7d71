#pragma once

#include "command.h"
#include "database_uri.h"
#include "station_report.h"

#include <QCommandLineParser>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

/// `vemo52x report`: a line's yields, failures, RF figures, pace and firmware, over record files or the
/// line's database; as text, JSON, a picture (PNG) and a one-page HTML report.
class ReportCommand : public Command {
public:
    /// What the command is asked for, read from its options alone.
    struct Request {
        QStringList record_files;
        std::optional<station::DatabaseAddress> database;
        station::ReportFilter filter;
        QString png;
        QString html;
    };

    QString name() const override { return QStringLiteral("report"); }
    QString summary() const override { return QStringLiteral("Report a line's yield from records or its database."); }
    int run(const QStringList& args, CliContext& ctx) override;

    /// The options of the command, for its parser.
    static void addOptions(QCommandLineParser& parser);
    /// Reads a parsed command line into a request; the usage error otherwise. No file is touched.
    static std::variant<Request, QString> request(const QCommandLineParser& parser);
    /// Reads "2026-05-01", "2026-05-01T08:00", "2026-05-01T08:00:00Z" (no zone: UTC).
    static std::optional<QDateTime> parseTime(const QString& text);
};
