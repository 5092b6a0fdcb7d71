#pragma once

#include <QString>
#include <functional>

/// The names of the pinout exports: the base name of a chip, the free default name offered in the save
/// dialog and the extension rule for the chosen name. Pure: existence is asked through a predicate.
namespace pinout_export {

/// "NAME_PACK" of a chip (bare chip name and package name).
QString baseFileName(const QString& chip_name, const QString& pack_name);

/// base + suffix + ext, or, while a file of that name exists, base + suffix + n + ext for n = 1, 2, ...
/// `exists` answers for a file name (no folder).
QString defaultFileName(const QString& base, const QString& suffix, const QString& ext,
                        const std::function<bool(const QString& name)>& exists);

/// The chosen path with `ext` appended unless its own extension, in small letters, already is `ext`.
/// The extension of a name starts at its last dot that is not the name's first character.
QString withExtension(const QString& path, const QString& ext);

} // namespace pinout_export
