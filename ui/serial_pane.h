#pragma once

#include "serial_line.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class ExtendedComboBox;
class MyQComboBox;
class QComboBox;
class QLabel;
class Texts;

/// The port, baud, parity, data bits and stop bits of a serial link, with their labels, as every face
/// that opens a serial port shows them. It holds the line it was given and says when the user changed it;
/// the face stores it under its own keys.
///
/// Baud: a rate from the list, or Customize and a typed rate in SerialLine's range (110 to 1 000 000). A
/// keystroke that makes the text no rate is handled by the face's BaudRule; a typed rate below 110 may be
/// the start of a longer one and is shown but not taken; when typing ends the box shows the rate in use. A
/// held value that none of the choices shows (a hand-edited settings file) shows the first choice, and
/// stays held until the user picks one.
class SerialPane : public QWidget {
    Q_OBJECT
public:
    /// One port as the port finder lists it: the name the link opens, and the text shown.
    struct PortItem {
        QString com;
        QString name;
    };
    using FindPorts = std::function<std::vector<PortItem>()>;
    /// The four lists as the serial link names its choices; the baud list ends with its Customize entry.
    struct Choices {
        QStringList bauds;
        QStringList parities;
        QStringList data_bits;
        QStringList stop_bits;
    };
    /// How the hosting face sets out its labels and boxes.
    struct Look {
        Qt::Alignment label_alignment = Qt::AlignLeft | Qt::AlignVCenter;
        int min_contents_length = 0; ///< of the boxes; 0 keeps the style's
    };
    enum Field { Port, Baud, Parity, DataBits, StopBits };
    /// What a keystroke that makes the typed rate no rate does. PutBack: the rate in use is put back (the
    /// collection face). TakeBack: characters are taken from the end until the rest is a number of at most
    /// the highest rate, or empty, and that stays shown (the RF test face).
    enum class BaudRule { PutBack, TakeBack };

    /// The choices of a serial link class (SerialPortCtrl), which this library does not reach.
    template <class Link> static Choices choicesOf() {
        return {Link::getBaudRates(), Link::getParitys(), Link::getDataBits(), Link::getStopBits()};
    }
    /// The ports `finder` (a SerialPortFind, which outlives the pane) lists.
    template <class Finder> static FindPorts portsOf(Finder& finder) {
        return [&finder] {
            std::vector<PortItem> ports;
            for (const auto& p : finder.findPortList())
                ports.push_back({p.com, p.name});
            return ports;
        };
    }

    /// Fills `host` (a placeholder of the face's form) edge to edge.
    SerialPane(QWidget* host, Choices choices, FindPorts find_ports, const Look& look,
               BaudRule baud_rule = BaudRule::PutBack);

    /// Holds and shows `line`; the port is selected by the next refreshPorts.
    void setLine(const SerialLine& line);
    SerialLine line() const { return m_line; }
    /// Reads the port list again; unless `force`, an unchanged list is left as it is. The held port is
    /// selected, else the first one, which is then held (and reported); an empty list holds the port as it
    /// was.
    void refreshPorts(bool force = false);
    /// Whether the last refresh found a port.
    bool hasPorts() const { return !m_ports.empty(); }
    /// The boxes (not their labels) take input or not.
    void setBoxesEnabled(bool on);
    void setTexts(const Texts& texts);

    MyQComboBox* portBox() const { return m_port_cbx; }
    ExtendedComboBox* baudBox() const { return m_baud_cbx; }
    QComboBox* parityBox() const { return m_parity_cbx; }
    QComboBox* dataBitsBox() const { return m_dbit_cbx; }
    QComboBox* stopBitsBox() const { return m_stop_cbx; }
    QLabel* label(Field field) const { return m_labels[field]; }

signals:
    /// The user changed the line, or a refresh chose another port.
    void lineEdited(const SerialLine& line);

private:
    void showChoices();
    void take(SerialLine line);
    /// Takes what `apply` makes of the held line with the position chosen in `box`.
    void onChoice(QComboBox* box, void (*apply)(SerialLine& line, const Choices& choices, int index));
    void onBaudChosen(int index);
    void onBaudEdited(const QString& text);
    /// The rate `text` leaves to take, after putting the rate in use back or taking characters back.
    std::optional<qint64> typedRate(const QString& text);
    void onBaudFinished();
    int baudIndex(int rate) const;
    int customizeIndex() const { return m_choices.bauds.size() - 1; }

    const Choices m_choices;
    const BaudRule m_baud_rule;
    const FindPorts m_find_ports;
    SerialLine m_line;
    std::vector<PortItem> m_ports;
    bool m_ports_read = false;
    QLabel* m_labels[5] = {};
    MyQComboBox* m_port_cbx = nullptr;
    ExtendedComboBox* m_baud_cbx = nullptr;
    QComboBox* m_parity_cbx = nullptr;
    QComboBox* m_dbit_cbx = nullptr;
    QComboBox* m_stop_cbx = nullptr;
};
