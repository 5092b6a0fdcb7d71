/*
 * Splits each FILE[@ADDR] argument into a path and an optional address, then hands the whole list
 * to image_set, which parses the area size and does the loading.
 */
#include "image_args.h"

#include "command_line.h"

ImageArgs::Arg ImageArgs::parseArg(const QString& text) {
    const int at = text.lastIndexOf(QLatin1Char('@'));
    // at > 0 keeps a leading '@' as part of the file name, so "@0x10" is a path with no address.
    if (at > 0) {
        const auto addr = CommandLine::integer(text.mid(at + 1), true);
        if (addr)
            return {text.left(at), *addr};
    }
    return {text, std::nullopt};
}

std::optional<qint64> ImageArgs::parseArea(const QString& text) {
    return image_set::parseArea(text);
}

ImageArgs::Result ImageArgs::load(const QStringList& args, qint64 area_size, const Texts& texts) {
    std::vector<image_set::Image> images;
    for (const QString& text : args) {
        const Arg arg = parseArg(text);
        images.push_back({arg.path, arg.addr});
    }
    return image_set::load(images, area_size, texts);
}
