#include "image_args.h"

#include "command_line.h"
#include "texts.h"

#include <QFileInfo>

ImageArgs::Spec ImageArgs::parseSpec(const QString& text) {
    const int at = text.lastIndexOf(QLatin1Char('@'));
    if (at > 0) {
        const auto addr = CommandLine::integer(text.mid(at + 1), true);
        if (addr)
            return {text.left(at), *addr};
    }
    return {text, std::nullopt};
}

std::optional<qint64> ImageArgs::parseArea(const QString& text) {
    const QString t = text.trimmed().toUpper();
    if (t == QLatin1String("256K"))
        return Programs::areaSize(0);
    if (t == QLatin1String("512K"))
        return Programs::areaSize(1);
    if (t == QLatin1String("1M"))
        return Programs::areaSize(2);
    return std::nullopt;
}

QString ImageArgs::hexText(qint64 value) {
    return value < 0 ? QStringLiteral("-0x") + QString::number(-value, 16).toUpper()
                     : QStringLiteral("0x") + QString::number(value, 16).toUpper();
}

ImageArgs::Result ImageArgs::load(const QStringList& specs, qint64 area_size, const Texts& texts) {
    Result r;
    r.pgs = Programs(0, area_size);
    const auto refuse = [&r](const QString& path, const QString& why) {
        r.ok = false;
        r.error = QStringLiteral("%1: %2").arg(path, why);
        return r;
    };
    if (specs.isEmpty()) {
        r.error = texts.str("no_load_pg");
        return r;
    }
    for (const QString& text : specs) {
        const Spec spec = parseSpec(text);
        const QFileInfo info(spec.path);
        if (!info.exists())
            return refuse(spec.path, QStringLiteral("no such file"));
        if (!info.isFile() || !info.isReadable())
            return refuse(spec.path, QStringLiteral("not a readable file"));
        const bool hex = Program::extensionOf(spec.path) == QLatin1String(".hex");
        if (!hex && !spec.addr)
            return refuse(spec.path, QStringLiteral("a binary image needs an address: %1@ADDR").arg(spec.path));
        if (spec.addr && (*spec.addr < 0 || *spec.addr > Program::kMaxAddress))
            return refuse(spec.path, QStringLiteral("address %1 is not a flash address").arg(hexText(*spec.addr)));
        if (spec.addr && *spec.addr % kAddrUnit != 0)
            return refuse(
                spec.path,
                QStringLiteral("address %1 is not a multiple of %2").arg(hexText(*spec.addr), hexText(kAddrUnit)));
        Program pg;
        pg.setParam(QStringLiteral("align"), r.pgs.align());
        const Program::LoadResult loaded = pg.loadProgramFile(spec.path, spec.addr.value_or(-1));
        if (!loaded.ok)
            return refuse(spec.path, texts.str("load_pg_err"));
        // Without @ADDR a HEX image goes where the file says, as the face offers it.
        if (hex && !spec.addr)
            pg.setParam(QStringLiteral("addr"), QVariant::fromValue<qint64>(loaded.addr));
        if (!pg.setParam(QStringLiteral("name"), spec.path))
            return refuse(spec.path, texts.str("load_pg_err"));
        pg.resetProgramCrc();
        const Programs::ChangeResult added = r.pgs.addProgram(pg);
        if (!added.ok) {
            const bool overlap = added.kind == Programs::KindOverlap;
            QString why = texts.str(overlap ? "pg_overlap" : "out_of_scope");
            if (added.kind != Programs::KindNone)
                why += QStringLiteral(" ") + texts.str(overlap ? "overlap_area" : "out_range") + QStringLiteral(": ") +
                       hexText(added.first) + QStringLiteral(" ~ ") + hexText(added.last);
            return refuse(spec.path, why);
        }
    }
    r.ok = true;
    return r;
}
