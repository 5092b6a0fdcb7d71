/*
 * Checks and loads command-line program images into one program set, and maps area names to area
 * sizes. Each image is first checked as a file and as an address, then loaded into its own Program
 * and passed to the set's addProgram, which decides whether it fits. The first refusal ends the
 * load, with a message that names the file. parseArea only chooses an index for
 * Programs::areaSize; the sizes themselves come from there.
 */
#include "image_set.h"

#include "flash_address.h"
#include "texts.h"

#include <QFileInfo>

namespace image_set {

std::optional<qint64> parseArea(const QString& text) {
    // Trimming and upper-casing let " 512k " match; any other text, such as "2M", gives no value.
    const QString t = text.trimmed().toUpper();
    if (t == QLatin1String("256K"))
        return Programs::areaSize(0);
    if (t == QLatin1String("512K"))
        return Programs::areaSize(1);
    if (t == QLatin1String("1M"))
        return Programs::areaSize(2);
    return std::nullopt;
}

Result load(const std::vector<Image>& images, qint64 area_size, const Texts& texts) {
    Result r;
    r.pgs = Programs(0, area_size);
    // Sets ok to false and the error to "path: why", then returns the result built so far by
    // value.
    const auto refuse = [&r](const QString& path, const QString& why) {
        r.ok = false;
        r.error = QStringLiteral("%1: %2").arg(path, why);
        return r;
    };
    // An empty image list is refused with no path in front of the message.
    if (images.empty()) {
        r.error = texts.str("no_load_pg");
        return r;
    }
    for (const Image& arg : images) {
        const QFileInfo info(arg.path);
        if (!info.exists())
            return refuse(arg.path, QStringLiteral("no such file"));
        if (!info.isFile() || !info.isReadable())
            return refuse(arg.path, QStringLiteral("not a readable file"));
        // The extension must equal ".hex" for the file to be handled as HEX; any other file is
        // treated as binary.
        const bool hex = Program::extensionOf(arg.path) == QLatin1String(".hex");
        if (!hex && !arg.addr)
            return refuse(arg.path, QStringLiteral("a binary image needs an address: %1@ADDR").arg(arg.path));
        // The range check comes before the grid check, so an address that is both out of range and
        // off the grid is reported as out of range.
        if (arg.addr && (*arg.addr < 0 || *arg.addr > Program::kMaxAddress))
            return refuse(arg.path,
                          QStringLiteral("address %1 is not a flash address").arg(FlashAddress::hexText(*arg.addr)));
        // The same grid as the face's address field.
        if (arg.addr && !FlashAddress::onGrid(*arg.addr))
            return refuse(arg.path,
                          QStringLiteral("address %1 is not a multiple of %2")
                              .arg(FlashAddress::hexText(*arg.addr), FlashAddress::hexText(FlashAddress::kUnit)));
        Program pg;
        pg.setParam(QStringLiteral("align"), r.pgs.align());
        // With no @ADDR given, value_or hands -1 to the loader.
        const Program::LoadResult loaded = pg.loadProgramFile(arg.path, arg.addr.value_or(-1));
        if (!loaded.ok)
            return refuse(arg.path, texts.str("load_pg_err"));
        // Without @ADDR a HEX image goes where the file says, as the face offers it.
        if (hex && !arg.addr)
            pg.setParam(QStringLiteral("addr"), QVariant::fromValue<qint64>(loaded.addr));
        if (!pg.setParam(QStringLiteral("name"), arg.path))
            return refuse(arg.path, texts.str("load_pg_err"));
        pg.resetProgramCrc();
        // A refusal with KindNone gives only the short reason. An overlap or an out-of-range
        // refusal adds its first and last address, as "first ~ last".
        const Programs::ChangeResult added = r.pgs.addProgram(pg);
        if (!added.ok) {
            const bool overlap = added.kind == Programs::KindOverlap;
            QString why = texts.str(overlap ? "pg_overlap" : "out_of_scope");
            if (added.kind != Programs::KindNone)
                why += QStringLiteral(" ") + texts.str(overlap ? "overlap_area" : "out_range") + QStringLiteral(": ") +
                       FlashAddress::hexText(added.first) + QStringLiteral(" ~ ") + FlashAddress::hexText(added.last);
            return refuse(arg.path, why);
        }
    }
    r.ok = true;
    return r;
}

} // namespace image_set
