/*
 * Builds five label-and-box rows for a serial line's port, baud rate, parity, data bits and stop
 * bits inside a host widget. setLine shows a SerialLine in the boxes. Each change by the user goes
 * through take(), which stores the line and emits lineEdited only when it differs. The port list
 * is reread from FindPorts when the port box is clicked. Typed baud rates are checked by typedRate
 * under the pane's BaudRule, and when typing ends onBaudFinished makes the box show the stored
 * rate.
 */
#include "serial_pane.h"

#include "combo_items.h"
#include "combox.h"
#include "extended_combox.h"
#include "markup.h"
#include "texts.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {
/// `index`, or the first choice when the held value is none of them.
int shown(int index) {
    // -1 (not found) becomes 0, so the box falls back to its first choice.
    return qMax(0, index);
}

// Accepts any character QChar counts as a digit and is true for an empty text. onBaudEdited
// returns early on empty text, so empty never reaches this check from there.
bool isDigits(const QString& text) {
    for (QChar c : text)
        if (!c.isDigit())
            return false;
    return true;
}

// ASCII digits only and false on an empty text. TakeBack relies on this to tell when trimming has
// left only digits.
bool isAsciiDigits(const QString& text) {
    if (text.isEmpty())
        return false;
    for (const QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

QComboBox* designedBox(const SerialPane::Look& look, QWidget* parent) {
    auto* box = new QComboBox(parent);
    box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // A length of zero or less keeps Qt's default size policy.
    if (look.min_contents_length > 0) {
        box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        box->setMinimumContentsLength(look.min_contents_length);
    }
    return box;
}
} // namespace

SerialPane::SerialPane(QWidget* host, Choices choices, FindPorts find_ports, const Look& look, BaudRule baud_rule)
    : QWidget(host), m_choices(std::move(choices)), m_baud_rule(baud_rule), m_find_ports(std::move(find_ports)) {
    // The pane fills the host through a new margin-free layout set on the host.
    auto* host_layout = new QVBoxLayout(host);
    host_layout->setContentsMargins(0, 0, 0, 0);
    host_layout->addWidget(this);

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    QComboBox* boxes[5];
    for (int row = 0; row < 5; ++row) {
        m_labels[row] = new QLabel(this);
        m_labels[row]->setAlignment(look.label_alignment);
        grid->addWidget(m_labels[row], row, 0);
        boxes[row] = designedBox(look, this);
        // A face's style sheet can keep the host's font from a box made under it now; the boxes take their
        // size from the font they find as they take their places.
        boxes[row]->setFont(host->font());
        grid->addWidget(boxes[row], row, 1);
    }
    // Only the baud box is editable, so rates outside the list can be typed.
    boxes[Baud]->setEditable(true);
    m_port_cbx = new MyQComboBox(this, boxes[Port], grid);
    m_baud_cbx = new ExtendedComboBox(this, 12, boxes[Baud], grid);
    // NoInsert keeps typed rates out of the list, so box indexes keep matching m_choices.bauds.
    m_baud_cbx->setInsertPolicy(QComboBox::NoInsert);
    m_parity_cbx = boxes[Parity];
    m_dbit_cbx = boxes[DataBits];
    m_stop_cbx = boxes[StopBits];
    // The choice boxes are filled with no selection; setLine selects their entries.
    showChoices();

    const auto index_changed = QOverload<int>::of(&QComboBox::currentIndexChanged);
    connect(m_port_cbx, &MyQComboBox::clicked, this, [this] { refreshPorts(); });
    connect(m_port_cbx, index_changed, this, [this](int i) {
        // Box indexes match m_ports because refreshPorts builds the names in that order; other
        // indexes are ignored.
        if (i >= 0 && i < static_cast<int>(m_ports.size())) {
            SerialLine l = m_line;
            l.port = m_ports[i].com;
            take(l);
        }
    });
    connect(m_baud_cbx, index_changed, this, &SerialPane::onBaudChosen);
    connect(m_baud_cbx->lineEdit(), &QLineEdit::textEdited, this, &SerialPane::onBaudEdited);
    connect(m_baud_cbx, &ExtendedComboBox::finished, this, &SerialPane::onBaudFinished);
    // Parity is stored as its index, while data bits and stop bits are parsed from the choice
    // text, so the stop-bits entry "1.5" becomes 1.5.
    onChoice(m_parity_cbx, [](SerialLine& l, const Choices&, int i) { l.parity = i; });
    onChoice(m_dbit_cbx, [](SerialLine& l, const Choices& c, int i) { l.dbit = c.data_bits.value(i).toInt(); });
    onChoice(m_stop_cbx, [](SerialLine& l, const Choices& c, int i) { l.stop = c.stop_bits.value(i).toDouble(); });
}

void SerialPane::onChoice(QComboBox* box, void (*apply)(SerialLine& line, const Choices& choices, int index)) {
    connect(box, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this, apply](int i) {
        // -1 (a cleared box) changes nothing.
        if (i < 0)
            return;
        SerialLine l = m_line;
        apply(l, m_choices, i);
        take(l);
    });
}

void SerialPane::showChoices() {
    setComboItemsSilently(m_baud_cbx, m_choices.bauds, -1);
    setComboItemsSilently(m_parity_cbx, m_choices.parities, -1);
    setComboItemsSilently(m_dbit_cbx, m_choices.data_bits, -1);
    setComboItemsSilently(m_stop_cbx, m_choices.stop_bits, -1);
}

int SerialPane::baudIndex(int rate) const {
    // A listed rate such as 9600 gives its index; an unlisted one such as 12345 gives the custom
    // entry.
    const int i = m_choices.bauds.indexOf(QString::number(rate));
    return i >= 0 ? i : customizeIndex();
}

void SerialPane::setLine(const SerialLine& line) {
    // setLine stores the line without emitting lineEdited; only take() emits.
    m_line = line;
    const int baud_pos = baudIndex(line.baud);
    setComboIndexSilently(m_baud_cbx, baud_pos);
    // For the custom entry the number itself is put into the edit text.
    if (baud_pos == customizeIndex())
        m_baud_cbx->setEditText(QString::number(line.baud));
    // A parity past the list's end, or a negative one, shows the first choice.
    setComboIndexSilently(m_parity_cbx, shown(line.parity < m_choices.parities.size() ? line.parity : -1));
    setComboIndexSilently(m_dbit_cbx, shown(m_choices.data_bits.indexOf(QString::number(line.dbit))));
    // stopText renders the value so that it can match the list's texts.
    setComboIndexSilently(m_stop_cbx, shown(m_choices.stop_bits.indexOf(SerialLine::stopText(line.stop))));
}

void SerialPane::take(SerialLine line) {
    // An equal line is dropped, so reselecting the same value emits nothing.
    if (line == m_line)
        return;
    m_line = std::move(line);
    emit lineEdited(m_line);
}

void SerialPane::refreshPorts(bool force) {
    // Without a FindPorts function the list is empty.
    std::vector<PortItem> ports = m_find_ports ? m_find_ports() : std::vector<PortItem>();
    const auto same = [&] {
        if (ports.size() != m_ports.size())
            return false;
        for (size_t i = 0; i < ports.size(); ++i)
            if (ports[i].com != m_ports[i].com || ports[i].name != m_ports[i].name)
                return false;
        return true;
    };
    // After the first read an unchanged list is not rebuilt on each click, unless force is set.
    if (!force && m_ports_read && same())
        return;
    m_ports = std::move(ports);
    m_ports_read = true;
    QStringList names;
    int selected = -1;
    for (int i = 0; i < static_cast<int>(m_ports.size()); ++i) {
        names << m_ports[i].name;
        // The first port whose com equals the line's port is selected.
        if (selected < 0 && m_ports[i].com == m_line.port)
            selected = i;
    }
    // An empty list holds the port as it was.
    setComboItemsSilently(m_port_cbx, names, m_ports.empty() ? -1 : shown(selected));
    // If the line's port is missing, the first port is taken. For example, with "COM3" gone and
    // the ports COM1 and COM4 listed, COM1 is selected and lineEdited is emitted.
    if (!m_ports.empty()) {
        SerialLine l = m_line;
        l.port = m_ports[shown(selected)].com;
        take(l);
    }
}

void SerialPane::setBoxesEnabled(bool on) {
    // All five boxes are switched together.
    for (QWidget* w : std::initializer_list<QWidget*>{m_port_cbx, m_baud_cbx, m_parity_cbx, m_dbit_cbx, m_stop_cbx})
        w->setEnabled(on);
}

void SerialPane::setTexts(const Texts& texts) {
    // The keys follow the row order of the constructor: port, baud, parity, data bits and stop
    // bits.
    static const char* const keys[5] = {"sr_port", "sr_baud", "sr_part", "sr_datb", "sr_stop"};
    for (int row = 0; row < 5; ++row)
        m_labels[row]->setText(texts(keys[row]));
}

void SerialPane::onBaudChosen(int index) {
    if (index < 0)
        return;
    // Choosing the custom entry clears the text for typing; the line keeps its rate until a valid
    // one is typed.
    if (index == customizeIndex()) {
        m_baud_cbx->setEditText(QString());
        return;
    }
    SerialLine l = m_line;
    l.baud = m_choices.bauds.value(index).toInt();
    take(l);
}

std::optional<qint64> SerialPane::typedRate(const QString& text) {
    // TakeBack trims the typed text and writes the trimmed text back into the box; the other rule
    // puts the stored rate back on any rejected text.
    if (m_baud_rule == BaudRule::TakeBack) {
        QString rest = text;
        // Drops trailing characters until only digits remain: "12a" becomes "12", while "a12" is
        // chopped to empty.
        while (!rest.isEmpty() && !isAsciiDigits(rest))
            rest.chop(1);
        // A rate above the highest one is refused at the keystroke that made it so.
        while (isAsciiDigits(rest) && !Markup::getStrData(rest, 12, 0, SerialLine::kMaxBaud, false))
            rest.chop(1);
        if (rest != text)
            m_baud_cbx->setEditText(rest);
        return Markup::getStrData(rest, 7, 1, SerialLine::kMaxBaud, false);
    }
    // Text that is not digits, or that getStrData rejects, restores the stored rate in the box and
    // returns nullopt.
    const auto rate = isDigits(text) ? Markup::getStrData(text, 7, 1, SerialLine::kMaxBaud, false) : std::nullopt;
    if (!rate)
        m_baud_cbx->setEditText(QString::number(m_line.baud));
    return rate;
}

void SerialPane::onBaudEdited(const QString& text) {
    if (text.isEmpty())
        return; // being typed; onBaudFinished puts the rate back if it stays empty
    const auto rate = typedRate(text);
    if (!rate)
        return;
    // 1 to 109 may be the start of a longer rate; the link cannot open with it, so it is not taken.
    if (SerialLine::checkBaud(*rate) == 1) {
        SerialLine l = m_line;
        l.baud = static_cast<int>(*rate);
        take(l);
    }
}

void SerialPane::onBaudFinished() {
    // What the box shows when typing ends is the rate the port will use.
    const int pos = baudIndex(m_line.baud);
    setComboIndexSilently(m_baud_cbx, pos);
    m_baud_cbx->setEditText(pos == customizeIndex() ? QString::number(m_line.baud) : m_baud_cbx->itemText(pos));
}
