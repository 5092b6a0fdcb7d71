/*
 * Implements station sync: reads the plan named by --plan, refuses a plan that cannot be read or
 * names no database, and makes one pass that sends the plan's record file into that database. The
 * sent and pending counts are printed as a line and as an event object before the exit status is
 * chosen, so a failed pass still shows how far it got.
 */
#include "station_command.h"

#include "cli_context.h"
#include "cli_output.h"
#include "command_line.h"
#include "exit_status.h"
#include "record_sync.h"
#include "station_plan.h"
#include "station_run.h"

int StationCommand::runSync(const QStringList& args, CliContext& ctx) {
    CommandLine cl(QStringLiteral("station sync --plan FILE"),
                   QStringLiteral("Sends the records of the plan's record file that are not in the line's database "
                                  "yet, without running the line. The password comes from ~/.pgpass, PGPASSFILE "
                                  "or PGPASSWORD."),
                   true, false);
    const QCommandLineOption plan_option(QStringLiteral("plan"), QStringLiteral("The station's plan."),
                                         QStringLiteral("FILE"));
    cl.add(plan_option);
    // A value here means parsing has already ended the command with that status.
    if (const auto done = cl.parse(args, ctx))
        return *done;
    if (!cl.parser().isSet(plan_option))
        return cl.usageError(ctx, QStringLiteral("no plan given (--plan FILE)"));
    const QString path = cl.parser().value(plan_option);
    const station::PlanResult parsed = StationSetup::readPlan(path);
    if (!parsed.plan) {
        ctx.out.error(StationSetup::message(path, parsed.error));
        return ExitUsage;
    }
    if (!parsed.plan->database) {
        ctx.out.error(StationSetup::message(path, {QString(), QStringLiteral("the plan names no database")}));
        return ExitUsage;
    }
    qint64 sent = 0;
    qint64 pending = 0;
    QString error;
    // One pass only; the counts and error text come back through the pointers.
    const bool ok =
        records::RecordSync::syncOnce(parsed.plan->record, *parsed.plan->database, 200, &sent, &pending, &error);
    ctx.out.line(QStringLiteral("%1 record(s) sent to %2, %3 pending")
                     .arg(sent)
                     .arg(parsed.plan->database->text())
                     .arg(pending));
    ctx.out.object({{QStringLiteral("event"), QStringLiteral("sync")},
                    {QStringLiteral("sent"), sent},
                    {QStringLiteral("pending"), pending},
                    {QStringLiteral("database"), parsed.plan->database->text()}});
    if (!ok) {
        // A failure without an error text is reported as the pending count; either way the status
        // is ExitFailed.
        ctx.out.error(error.isEmpty() ? QStringLiteral("%1 record(s) still pending").arg(pending) : error);
        return ExitFailed;
    }
    return ExitOk;
}
