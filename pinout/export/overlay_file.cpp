/*
 * Composes the overlay project text from a pinout assignment and the words of the pin-define data.
 * exportedGroups selects the groups and records; overlayFile writes the year-stamped head, a
 * configuration block with one pin-control entry per input-capable record, its tail, and one
 * section per group. The text is built with LF breaks and converted to CR LF and UTF-8 at the end.
 * A bad head or a missing pull word yields an error instead of bytes.
 */
#include "overlay_file.h"

#include "gpio_param_table.h"
#include "pin_groups.h"
#include "pin_sel_list.h"
#include "pinout_model.h"
#include "vemo52x_pack_ctrl.h"

using pinout_define::textOf;

namespace pinout_export {
namespace {
// Anything but an array gives an empty list.
QStringList texts(const pinout_define::json& list) {
    QStringList out;
    if (list.is_array())
        for (const auto& v : list)
            out << textOf(v);
    return out;
}

/// Mode index of "Input mode" and "Output/Input mode"; output-only records have no pin-control entry.
bool hasInput(const GpioConfig& cfg) {
    return cfg.gpio && (cfg.mode[1] == 1 || cfg.mode[1] == 2);
}
} // namespace

OverlayWords OverlayWords::fromDefine(const Vemo52xPackControl& db) {
    OverlayWords w;
    w.pci = texts(db.getOverlayPci());
    w.rpci = texts(db.getOverlayRPci());
    w.gpio_heads = texts(pinout_define::element(db.getGpioInfo(), 0));
    w.head = textOf(db.getOverlayHead());
    w.cfg_head = textOf(db.getOverlayCfgHead());
    w.cfg_tail = textOf(db.getOverlayCfgTail());
    w.port_head = textOf(db.getPortHead());
    w.pfun_head = textOf(db.getPinFunHead());
    w.input_en = textOf(db.getInputEn());
    w.pin_ctrl = textOf(db.getPinCtrl());
    w.status_ok = textOf(db.getStatusOk());
    w.freq = textOf(db.getFreqName());
    w.p_gpio = textOf(db.getPinGpio());
    w.pull = texts(db.getPinPull());
    return w;
}

std::vector<ExportGroup> exportedGroups(const PinGroups& groups, const PinSelList& sels, const GpioParamTable& params,
                                        const OverlayWords& words) {
    std::vector<ExportGroup> out;
    const std::vector<GroupRows>& rows = groups.getGroupsInfos();
    // Groups pair with their row lists by index, stopping at the shorter one.
    for (int g = 0; g < groups.count() && g < static_cast<int>(rows.size()); ++g) {
        const QString name = groups.names()[g];
        // The first prefix in pci order that starts the name wins; a group with none is skipped.
        int prefix = -1;
        for (int i = 0; i < words.pci.size() && prefix < 0; ++i)
            if (name.startsWith(words.pci[i]))
                prefix = i;
        if (prefix < 0)
            continue;
        const QString& p = words.pci[prefix];
        // Without an rpci entry at that index, the prefix stands for itself and names stay
        // unchanged; replace substitutes every occurrence, not only the leading one.
        const QString r = prefix < words.rpci.size() ? words.rpci[prefix] : p;
        auto rename = [&](QString text) { return r == p ? text : text.replace(p, r); };
        ExportGroup group;
        group.name = rename(name);
        for (const GroupRow& row : rows[static_cast<size_t>(g)]) {
            // A row stays only if its pin carries the function and a configuration exists; groups
            // left empty are dropped.
            if (!sels.checkChipPinSelFun(row.pin_num, row.fun_name))
                continue;
            const std::optional<GpioConfig> cfg = params.getIndexParamConfig(g, row.fun_name, row.pin_num);
            if (!cfg)
                continue;
            group.records.push_back({rename(row.fun_name), row.pin_name, row.pin_num, row.io_type, *cfg});
        }
        if (!group.records.empty())
            out.push_back(std::move(group));
    }
    return out;
}

std::vector<ExportGroup> exportedGroups(const PinoutModel& model, const OverlayWords& words) {
    return exportedGroups(model.groups(), model.sels(), model.params(), words);
}

QString functionWord(const ExportGroup& group, const ExportRecord& record, const OverlayWords& words) {
    // The group name must equal a gpio_heads entry exactly.
    return words.gpio_heads.contains(group.name) ? words.p_gpio : record.fun_name;
}

QString reference(const ExportGroup& group, const ExportRecord& record, const OverlayWords& words) {
    // For example, pin "PA.3" with function word "UART0_TX" gives "&pa_3_uart0_tx".
    return QLatin1Char('&') + QString(record.pin_name).replace(QLatin1Char('.'), QLatin1Char('_')).toLower() +
           QLatin1Char('_') + functionWord(group, record, words).toLower();
}

std::optional<QString> pinCtrlEntry(const ExportGroup& group, const ExportRecord& record, const OverlayWords& words) {
    if (!hasInput(record.cfg))
        return std::nullopt;
    const QString& name = record.pin_name;
    // "PA.3" splits into port "PA", number "3" and pin "PA3"; a name without a dot, such as
    // "PB12", is split after two characters.
    const int dot = name.indexOf(QLatin1Char('.'), 1);
    const QString port = dot > 0 ? name.left(dot) : name.left(2);
    const QString number = dot > 0 ? name.mid(dot + 1) : name.mid(2);
    const QString pin = dot > 0 ? QString(name).remove(QLatin1Char('.')) : name;
    const QString f = functionWord(group, record, words);
    QString e = words.port_head + QLatin1Char('(') + port.toLower() + QStringLiteral(", ") + number +
                QStringLiteral(", ") + f.toLower() + QStringLiteral(", ") + words.pfun_head + pin.toUpper() +
                QLatin1Char('_') + f.toUpper() + QStringLiteral(", ");
    // Pull 1 takes the first word and 2 the second; other values add none. An absent word gives
    // the empty text that overlayFile reports.
    const int pull = record.cfg.pull[1];
    if (pull == 1 || pull == 2) {
        if (pull > words.pull.size())
            return QString();
        e += words.pull[pull - 1] + QStringLiteral(", ");
    }
    return e + words.input_en + QStringLiteral(");");
}

QString section(const ExportGroup& group, const OverlayWords& words) {
    QString s = QLatin1Char('&') + group.name.toLower() + QStringLiteral(" {\n");
    for (const ExportRecord& r : group.records) {
        // Only the first non-GPIO record supplies the frequency line.
        if (!r.cfg.gpio) {
            s += QStringLiteral("    ") + words.freq + QStringLiteral(" = <") + QString::number(r.cfg.freq) +
                 QStringLiteral(">;\n");
            break;
        }
    }
    QStringList refs;
    for (const ExportRecord& r : group.records)
        refs << reference(group, r, words);
    s += QStringLiteral("    ") + words.pin_ctrl + QStringLiteral(" = <") + refs.join(QLatin1Char(' ')) +
         QStringLiteral(">;\n");
    s += QStringLiteral("    ") + words.status_ok + QStringLiteral("\n};\n");
    return s;
}

std::optional<QString> formatHead(const QString& head, int year) {
    QString out;
    int placeholders = 0;
    for (int i = 0; i < head.size(); ++i) {
        if (head[i] != QLatin1Char('%')) {
            out += head[i];
            continue;
        }
        if (i + 1 >= head.size())
            return std::nullopt;
        const QChar next = head[++i];
        if (next == QLatin1Char('s')) {
            // The year is zero-padded to four digits, so 987 becomes "0987"; a trailing '%' or any
            // other follower rejects the head.
            out += QStringLiteral("%1").arg(year, 4, 10, QLatin1Char('0'));
            ++placeholders;
        } else if (next == QLatin1Char('%')) {
            out += QLatin1Char('%');
        } else {
            return std::nullopt;
        }
    }
    if (placeholders != 1)
        return std::nullopt;
    return out;
}

// CR LF is folded first so that its CR does not become a second break: "a\r\nb\rc" ends as
// "a\r\nb\r\nc".
QString withCrLf(const QString& text) {
    QString lf = text;
    lf.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    lf.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return lf.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
}

OverlayText overlayFile(const std::vector<ExportGroup>& groups, const OverlayWords& words, int year) {
    OverlayText result;
    const std::optional<QString> head = formatHead(words.head, year);
    if (!head) {
        result.error = QStringLiteral("overlay_head needs exactly one \"%s\" and \"%%\" for a percent sign");
        return result;
    }
    QString text = *head + words.cfg_head;
    for (const ExportGroup& g : groups) {
        for (const ExportRecord& r : g.records) {
            // Records without input give no entry; an empty entry aborts the whole file.
            const std::optional<QString> entry = pinCtrlEntry(g, r, words);
            if (!entry)
                continue;
            if (entry->isEmpty()) {
                result.error = QStringLiteral("p_pull lacks the word for %1 on %2").arg(r.fun_name, r.pin_name);
                return result;
            }
            text += QString(12, QLatin1Char(' ')) + *entry + QLatin1Char('\n');
        }
    }
    text += words.cfg_tail;
    for (const ExportGroup& g : groups)
        text += QLatin1Char('\n') + section(g, words);
    result.bytes = withCrLf(text).toUtf8();
    // ok is set only here, after every step has succeeded.
    result.ok = true;
    return result;
}

OverlayText overlayFile(const PinoutModel& model, int year) {
    const OverlayWords words = OverlayWords::fromDefine(model.pack());
    return overlayFile(exportedGroups(model, words), words, year);
}

} // namespace pinout_export
