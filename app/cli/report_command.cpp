/*
 * Builds a station report from record files or from a PostgreSQL database, prints it as JSON and
 * as text, and can also write a PNG picture and an HTML page. run parses the options with request,
 * report picks the source, and writeFiles renders the picture once for both outputs. Usage
 * mistakes come back from request as a string and go through the command line's usage error. Read
 * failures return their own status before anything is printed.
 */
#include "report_command.h"

#include "atomic_file.h"
#include "cli_context.h"
#include "cli_output.h"
#include "command_line.h"
#include "exit_status.h"
#include "record_database.h"
#include "record_stream.h"
#include "report_render.h"

#include <QBuffer>
#include <QFile>
#include <QImage>

namespace {

// The options are defined once at namespace scope, so addOptions registers the same objects that
// request later queries.
const QCommandLineOption kRecords(QStringLiteral("records"), QStringLiteral("A record file of a station (repeatable)."),
                                  QStringLiteral("FILE"));
const QCommandLineOption kDatabase(QStringLiteral("database"),
                                   QStringLiteral("The line's database, postgresql://user@host:port/dbname; the "
                                                  "password comes from ~/.pgpass, PGPASSFILE or PGPASSWORD."),
                                   QStringLiteral("URI"));
const QCommandLineOption kSince(QStringLiteral("since"), QStringLiteral("Records at or after TIME (UTC)."),
                                QStringLiteral("TIME"));
const QCommandLineOption kUntil(QStringLiteral("until"), QStringLiteral("Records before TIME (UTC)."),
                                QStringLiteral("TIME"));
const QCommandLineOption kStation(QStringLiteral("station"), QStringLiteral("Only this station's records."),
                                  QStringLiteral("NAME"));
const QCommandLineOption kPng(QStringLiteral("png"),
                              QStringLiteral("Draws the failures by step and the yield over time into FILE."),
                              QStringLiteral("FILE"));
const QCommandLineOption kHtml(QStringLiteral("html"), QStringLiteral("Writes a one-page report to FILE."),
                               QStringLiteral("FILE"));

/// The report a request asks for; the reason and the exit status otherwise.
struct Reported {
    station::StationReport report;
    QString error;
    int status = ExitOk;
};

/// Reads record files a line at a time into the report: what it keeps grows with the units and the values
/// for percentiles, never with the files' text.
Reported reportOfFiles(const ReportCommand::Request& req) {
    Reported out;
    station::ReportBuilder builder(req.filter);
    // All files feed one builder, in order. The first file that will not open stops everything
    // with ExitUsage, and a failed read stops it with ExitFailed.
    for (const QString& path : req.record_files) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) {
            out.error = QStringLiteral("%1: %2").arg(path, f.errorString());
            out.status = ExitUsage;
            return out;
        }
        // The callback gets null for a line it cannot read, and that line is counted as unreadable
        // instead of ending the read.
        const bool read = station::forEachRecordLine(f, [&](const QJsonObject* record) {
            if (record)
                builder.add(*record);
            else
                builder.addUnreadable();
        });
        if (!read) {
            out.error = QStringLiteral("%1: %2").arg(path, f.errorString());
            out.status = ExitFailed;
            return out;
        }
    }
    out.report = builder.finish();
    return out;
}

Reported report(const ReportCommand::Request& req) {
    if (!req.database)
        return reportOfFiles(req);
    Reported out;
    records::RecordDatabase db(*req.database);
    // report runs only after open succeeds. Either failure leaves its reason in out.error and
    // gives ExitFailed.
    const auto rep = db.open(&out.error) ? db.report(req.filter, &out.error) : std::nullopt;
    if (!rep)
        out.status = ExitFailed;
    else
        out.report = *rep;
    return out;
}

/// Writes the picture and the page a request asks for; the first failure's reason.
QString writeFiles(const ReportCommand::Request& req, const station::StationReport& rep) {
    QByteArray png;
    // The picture is rendered once when either file is asked for, and the HTML page is given the
    // same PNG bytes.
    if (!req.png.isEmpty() || !req.html.isEmpty()) {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        report_render::picture(rep).save(&buffer, "PNG");
    }
    QString error;
    // The PNG is written first, and a failure there returns before the HTML is attempted.
    if (!req.png.isEmpty() && !atomic_file::write(req.png, png, &error))
        return QStringLiteral("%1: %2").arg(req.png, error);
    if (!req.html.isEmpty() && !atomic_file::write(req.html, report_render::page(rep, png).toUtf8(), &error))
        return QStringLiteral("%1: %2").arg(req.html, error);
    return QString();
}

} // namespace

void ReportCommand::addOptions(QCommandLineParser& parser) {
    for (const QCommandLineOption& o : {kRecords, kDatabase, kSince, kUntil, kStation, kPng, kHtml})
        parser.addOption(o);
}

std::optional<QDateTime> ReportCommand::parseTime(const QString& text) {
    // The format with milliseconds is tried first, then plain ISO. The first one that parses wins.
    for (Qt::DateFormat f : {Qt::ISODateWithMs, Qt::ISODate}) {
        QDateTime t = QDateTime::fromString(text.trimmed(), f);
        if (!t.isValid())
            continue;
        // A time with no zone is read as UTC, not local time: "2026-05-01T08:00:00" means 08:00
        // UTC.
        if (t.timeSpec() == Qt::LocalTime)
            t.setTimeSpec(Qt::UTC);
        return t.toUTC();
    }
    return std::nullopt;
}

std::variant<ReportCommand::Request, QString> ReportCommand::request(const QCommandLineParser& parser) {
    Request req;
    if (!parser.positionalArguments().isEmpty())
        return QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().first());
    req.record_files = parser.values(kRecords);
    // --records and --database exclude each other, and one of them is required.
    if (parser.isSet(kDatabase)) {
        if (!req.record_files.isEmpty())
            return QStringLiteral("--records and --database: give one of them");
        QString reason;
        req.database = station::parseDatabaseUri(parser.value(kDatabase), &reason);
        if (!req.database)
            return QStringLiteral("--database: %1").arg(reason);
    } else if (req.record_files.isEmpty()) {
        return QStringLiteral("no records: give --records FILE or --database URI");
    }
    // Each pair links an option to the filter field it fills, so since and until are parsed and
    // refused the same way.
    for (const auto& [option, target] :
         {std::pair<const QCommandLineOption*, std::optional<QDateTime>*>{&kSince, &req.filter.since},
          {&kUntil, &req.filter.until}}) {
        if (!parser.isSet(*option))
            continue;
        *target = parseTime(parser.value(*option));
        if (!*target)
            return QStringLiteral("--%1: not a time (2026-05-01 or 2026-05-01T08:00:00Z)").arg(option->names().first());
    }
    // Equal times are refused too, because since is inclusive and until exclusive, which would
    // leave an empty window.
    if (req.filter.since && req.filter.until && *req.filter.until <= *req.filter.since)
        return QStringLiteral("--until must come after --since");
    req.filter.station = parser.value(kStation);
    // Unset --png and --html leave empty strings, which writeFiles treats as not asked for.
    req.png = parser.value(kPng);
    req.html = parser.value(kHtml);
    return req;
}

int ReportCommand::run(const QStringList& args, CliContext& ctx) {
    CommandLine cl(QStringLiteral("report [options] (--records FILE... | --database URI)"),
                   QStringLiteral("Reports a line's records: units, first-pass and final yield, retests, failures by "
                                  "first failing step, each RF test's PER and RSSI (median, 5th and 95th "
                                  "percentile), units per hour by station and fixture, and the firmware seen. The "
                                  "records come from station record files or from the line's database; both give "
                                  "the same report for the same records."),
                   true, false);
    addOptions(cl.parser());
    if (const auto done = cl.parse(args, ctx))
        return *done;
    const auto parsed = request(cl.parser());
    if (const QString* usage = std::get_if<QString>(&parsed))
        return cl.usageError(ctx, *usage);
    const Request& req = std::get<Request>(parsed);

    const Reported reported = report(req);
    if (reported.status != ExitOk) {
        ctx.out.error(reported.error);
        return reported.status;
    }
    const station::StationReport& rep = reported.report;
    // The skipped-line note comes before the report itself.
    if (rep.unreadable > 0)
        ctx.out.note(
            QStringLiteral("%1 unreadable line(s) or record(s) with numbers out of range skipped").arg(rep.unreadable));
    ctx.out.object(rep.toJson());
    // chopped(1) drops the text's last character, so text that ends in a newline gives no empty
    // final line.
    for (const QString& line : rep.toText().chopped(1).split(QLatin1Char('\n')))
        ctx.out.line(line);
    // Files are written after the report is printed, so the report still appears when a write
    // fails.
    const QString error = writeFiles(req, rep);
    if (!error.isEmpty()) {
        ctx.out.error(error);
        return ExitFailed;
    }
    return ExitOk;
}
