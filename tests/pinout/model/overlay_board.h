#pragma once

// A small board a project file is built against: the pin-control macro and pin selectors a vemo52x
// firmware SDK provides, a device tree with a pin-function node for every pin function of a package and
// a peripheral node for every group the project file refers to. The project file goes through the C
// preprocessor and the device-tree compiler as a firmware build takes it.

#include "pinout_define.h"
#include "vemo52x_pack_ctrl.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace overlay_board {

/// The SDK header: VEMO52X_PIN(port, num, fun, psel, props...) and one number per pin selector.
inline QByteArray sdkHeader(const QStringList& selectors) {
    QByteArray h = "#ifndef VEMO52X_PINCTRL_H\n#define VEMO52X_PINCTRL_H\n"
                   "#define VEMO52X_PIN(port, num, fun, psel, ...) \\\n"
                   "    port##_##num##_##fun: port##_##num##_##fun { pinmux = <psel>; VEMO52X_PROPS(__VA_ARGS__) }\n"
                   "#define VEMO52X_PROPS(...) VEMO52X_PROPS_N(__VA_ARGS__, VEMO52X_PROPS_2, VEMO52X_PROPS_1, ~)"
                   "(__VA_ARGS__)\n"
                   "#define VEMO52X_PROPS_N(_1, _2, m, ...) m\n"
                   "#define VEMO52X_PROPS_1(a) a;\n"
                   "#define VEMO52X_PROPS_2(a, b) a; b;\n";
    for (int i = 0; i < selectors.size(); ++i)
        h += QStringLiteral("#define %1 %2\n").arg(selectors[i]).arg(i + 1).toUtf8();
    return h + "#endif\n";
}

struct Board {
    QByteArray header;
    QByteArray dts;
};

/// The board of the current package of `db`, with a disabled peripheral node for each of `nodes`.
inline Board board(const Vemo52xPackControl& db, const QStringList& nodes) {
    using pinout_define::textOf;
    auto texts = [](const pinout_define::json& list) {
        QStringList out;
        for (const auto& v : list)
            out << textOf(v);
        return out;
    };
    const QStringList pci = texts(db.getOverlayPci());
    const QStringList rpci = texts(db.getOverlayRPci());
    const QStringList gpio_heads = texts(db.getGpioInfo()[0]);
    const QString p_gpio = textOf(db.getPinGpio());
    QStringList selectors;
    QString pins;
    for (const auto& info : db.getPinsInfos()) {
        const QString pin_name = textOf(db.getPinFunName(db.getIndexPinFun(0, info)));
        if (!QRegularExpression("^P\\d\\.\\d\\d$").match(pin_name).hasMatch())
            continue;
        for (const auto& f : db.getPinsFuns(info)) {
            QString fun = textOf(f[0]);
            for (int i = 0; i < pci.size(); ++i)
                if (fun.startsWith(pci[i])) {
                    const QString group = QString(pci[i]).replace(pci[i], rpci[i]);
                    fun = gpio_heads.contains(group) ? p_gpio : fun.replace(pci[i], rpci[i]);
                    break;
                }
            if (fun.contains('.'))
                continue;
            const QString label = QString(pin_name).replace('.', '_').toLower() + "_" + fun.toLower();
            const QString psel =
                textOf(db.getPinFunHead()) + QString(pin_name).remove('.').toUpper() + "_" + fun.toUpper();
            if (selectors.contains(psel))
                continue;
            selectors << psel;
            pins += QStringLiteral("            %1: %1 { pinmux = <%2>; };\n").arg(label, psel);
        }
    }
    QString dts = "/dts-v1/;\n#include <vemo/vemo52x-pinctrl.h>\n/ {\n    #address-cells = <1>;\n"
                  "    #size-cells = <1>;\n    soc {\n        #address-cells = <1>;\n        #size-cells = <1>;\n"
                  "        ranges;\n        pinctrl: pin-controller@40001000 {\n"
                  "            reg = <0x40001000 0x1000>;\n" +
                  pins + "        };\n";
    int unit = 0;
    for (const QString& node : nodes)
        dts += QStringLiteral("        %1: peripheral@%2 { reg = <0x%2 0x1000>; status = \"disabled\"; };\n")
                   .arg(node)
                   .arg(0x40010000 + 0x1000 * unit++, 0, 16);
    dts += "    };\n};\n";
    return {sdkHeader(selectors), dts.toUtf8()};
}

/// The nodes a project file refers to with "&name {".
inline QStringList referencedNodes(const QByteArray& overlay) {
    QStringList nodes;
    QRegularExpressionMatchIterator it =
        QRegularExpression("^&(\\w+) \\{", QRegularExpression::MultilineOption).globalMatch(QString::fromUtf8(overlay));
    while (it.hasNext())
        nodes << it.next().captured(1);
    return nodes;
}

/// Whether cpp and dtc are there.
inline bool toolsPresent() {
    return !QStandardPaths::findExecutable(QStringLiteral("cpp")).isEmpty() &&
           !QStandardPaths::findExecutable(QStringLiteral("dtc")).isEmpty();
}

/// Preprocesses and compiles the board with the project file `overlay` included after it. Empty text on
/// success, with the decompiled tree in `dts_out`; otherwise what went wrong.
inline QString compile(const Board& b, const QByteArray& overlay, QString* dts_out = nullptr) {
    QTemporaryDir dir;
    if (!dir.isValid())
        return QStringLiteral("no temporary folder");
    QDir().mkpath(dir.filePath("include/vemo"));
    auto put = [&](const QString& name, const QByteArray& data) {
        QFile f(dir.filePath(name));
        return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
    };
    if (!put("include/vemo/vemo52x-pinctrl.h", b.header) || !put("board.dts", b.dts) ||
        !put("board.overlay", overlay) || !put("all.dts", "#include \"board.dts\"\n#include \"board.overlay\"\n"))
        return QStringLiteral("cannot write the board files");
    QProcess pre;
    pre.setWorkingDirectory(dir.path());
    pre.start(
        QStandardPaths::findExecutable(QStringLiteral("cpp")),
        {"-P", "-nostdinc", "-undef", "-x", "assembler-with-cpp", "-I", "include", "all.dts", "-o", "all.pre.dts"});
    if (!pre.waitForFinished(60000) || pre.exitCode() != 0)
        return QStringLiteral("cpp: ") + QString::fromLocal8Bit(pre.readAllStandardError());
    QProcess comp;
    comp.setWorkingDirectory(dir.path());
    comp.start(QStandardPaths::findExecutable(QStringLiteral("dtc")),
               {"-q", "-I", "dts", "-O", "dts", "-o", "out.dts", "all.pre.dts"});
    if (!comp.waitForFinished(60000) || comp.exitCode() != 0)
        return QStringLiteral("dtc: ") + QString::fromLocal8Bit(comp.readAllStandardError()) + "\n" +
               QString::fromUtf8(overlay);
    QFile out(dir.filePath("out.dts"));
    if (!out.open(QIODevice::ReadOnly))
        return QStringLiteral("dtc wrote nothing");
    if (dts_out)
        *dts_out = QString::fromUtf8(out.readAll());
    return QString();
}

} // namespace overlay_board
