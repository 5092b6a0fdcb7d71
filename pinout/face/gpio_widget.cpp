/*
 * Builds one row of the parameter list: a bold name label and a mode box, then either a pull box
 * for a GPIO record or a frequency field for a timer record. Each accepted change goes out through
 * paramChanged. The frequency field is checked while it is typed: text that parseFrequency rejects
 * loses its last character, and leaving the field with unparsable text restores the held
 * frequency. The row keeps its list item's size hint at the fixed row height, both at construction
 * and on each resize.
 */
#include "gpio_widget.h"
#include "gpio_param_table.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidgetItem>
#include <QSignalBlocker>

namespace {
QFont rowFont(bool bold) {
    QFont f(QStringLiteral("Times New Roman"), 10);
    f.setBold(bold);
    return f;
}

void sizeField(QWidget* w) {
    w->setMinimumWidth(160);
    w->setMaximumWidth(170);
    w->setFixedHeight(GpioWidget::kBoxHeight);
    w->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QComboBox* choiceBox(const QStringList& choices, int index, QWidget* parent) {
    auto* box = new QComboBox(parent);
    box->addItems(choices);
    // An index outside the choices shows no choice rather than a wrong one.
    box->setCurrentIndex(index >= 0 && index < choices.size() ? index : -1);
    sizeField(box);
    return box;
}
} // namespace

GpioWidget::GpioWidget(QListWidgetItem* item, const QString& name, int pin, bool gpio, std::array<int, 2> mode,
                       std::array<int, 2> pull, int freq, QWidget* parent)
    : QWidget(parent), m_item(item), m_name(name), m_pin(pin), m_gpio(gpio), m_freq(freq) {
    setFont(rowFont(false));
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(5, 5, 5, 5);
    grid->setSpacing(2);

    auto* name_label = new QLabel(name, this);
    name_label->setFont(rowFont(true));
    name_label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    grid->addWidget(name_label, 0, 0);

    // mode[0] picks which list of choices the box offers and mode[1] the current one. A list kind
    // of 1 leaves the box disabled, so that mode cannot be changed.
    m_mode_box = choiceBox(GpioParamTable::modeChoices(mode[0]), mode[1], this);
    m_mode_box->setEnabled(mode[0] != 1);
    grid->addWidget(m_mode_box, 0, 1);

    m_pull_box = choiceBox(GpioParamTable::pullChoices(pull[0]), pull[1], this);
    grid->addWidget(m_pull_box, 1, 1);

    m_freq_label = new QLabel(QStringLiteral("Frequency(Hz)"), this);
    m_freq_label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    grid->addWidget(m_freq_label, 2, 0);
    m_freq_edit = new QLineEdit(this);
    m_freq_edit->setFont(rowFont(true));
    sizeField(m_freq_edit);
    grid->addWidget(m_freq_edit, 2, 1);

    if (gpio) {
        m_freq_label->hide();
        m_freq_edit->hide();
        connect(m_pull_box, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &GpioWidget::onBoxChanged);
    } else {
        m_pull_box->hide();
        // The frequency is shown before textChanged is connected, and showFrequency blocks the
        // field's signals as well, so filling it in emits nothing.
        showFrequency();
        connect(m_freq_edit, &QLineEdit::textChanged, this, &GpioWidget::onFreqTextChanged);
        connect(m_freq_edit, &QLineEdit::editingFinished, this, &GpioWidget::onFreqEditingFinished);
    }
    connect(m_mode_box, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &GpioWidget::onBoxChanged);
    // Without a list item the row is still laid out, but no list row is sized for it.
    if (m_item)
        m_item->setSizeHint(QSize(minimumSizeHint().width(), kRowHeight));
}

void GpioWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (m_item)
        m_item->setSizeHint(QSize(minimumSizeHint().width(), kRowHeight));
}

void GpioWidget::onBoxChanged() {
    // For a timer row the last value is the held frequency, so a mode change sends the frequency
    // unchanged.
    emit paramChanged(m_name, m_pin, m_mode_box->currentIndex(), m_gpio ? m_pull_box->currentIndex() : m_freq);
}

void GpioWidget::showFrequency() {
    const QSignalBlocker block(m_freq_edit);
    m_freq_edit->setText(QString::number(m_freq));
}

void GpioWidget::onFreqTextChanged(const QString& text) {
    // An emptied field is allowed while typing; whether it stands is judged when editing finishes.
    if (text.trimmed().isEmpty())
        return;
    if (const auto value = GpioParamTable::parseFrequency(text)) {
        // Only a value different from the held one is sent, so typing the same number again emits
        // nothing.
        if (*value != m_freq) {
            m_freq = *value;
            emit paramChanged(m_name, m_pin, m_mode_box->currentIndex(), m_freq);
        }
        return;
    }
    // Taking the last character back runs this check again on the shorter text.
    m_freq_edit->setText(text.left(text.size() - 1));
}

void GpioWidget::onFreqEditingFinished() {
    // On leaving the field, text that does not parse is replaced by the held frequency, with
    // signals blocked.
    if (!GpioParamTable::parseFrequency(m_freq_edit->text()))
        showFrequency();
}
