#pragma once

#include <QString>
#include <QStringList>

#include <optional>

/// One serial line: the port and the four settings it is opened with. The ranges of the settings live here
/// and only here: the link opens with them, the serial pane edits them, the command line and a station
/// plan read them.
struct SerialLine {
    QString port;
    int baud = 115200;
    int parity = 0; ///< position in parities(): none, odd, even, mark, space
    int dbit = 8;
    double stop = 1.0;

    static constexpr int kMinBaud = 110;
    static constexpr int kMaxBaud = 1000000;
    static constexpr int kMinDataBits = 5;
    static constexpr int kMaxDataBits = 8;
    static constexpr double kMinStopBits = 1.0;
    static constexpr double kMaxStopBits = 2.0;

    /// 1 inside kMinBaud..kMaxBaud, 0 below (a rate being typed may still grow into it), -1 above.
    static int checkBaud(long long rate);
    static bool checkParity(int position);
    static bool checkDataBits(int bits);
    /// 1 to 2, 1.5 counting as one and a half.
    static bool checkStopBits(double bits);

    /// The choices as the link names them: "NONE", "ODD", "EVEN", "MARK", "SPACE"; "5" to "8"; "1", "1.5", "2".
    static const QStringList& parities();
    static const QStringList& dataBitsChoices();
    static const QStringList& stopBitsChoices();
    /// The position of a parity named in any case ("even" gives 2); empty for none of them.
    static std::optional<int> parityOf(const QString& name);
    /// A stop-bit count as its choice names it: 1.0 gives "1", 1.50 gives "1.5"; empty when not finite.
    static QString stopText(double bits);

    /// The ranges as messages and help texts say them: "110 to 1000000", "none, odd, even, mark or space",
    /// "5 to 8", "1, 1.5 or 2".
    static QString baudRange();
    static QString parityRange();
    static QString dataBitsRange();
    static QString stopBitsRange();

    /// Whether the four settings are inside their ranges; the port's name is for the link to judge.
    bool settingsValid() const;
    /// "115200 8E1", "9600 7O1.5".
    QString settingsText() const;

    bool operator==(const SerialLine& o) const {
        return port == o.port && baud == o.baud && parity == o.parity && dbit == o.dbit && stop == o.stop;
    }
    bool operator!=(const SerialLine& o) const { return !(*this == o); }
};

/// Some of a serial line's settings, as SerialPortCtrl::setPort, the command line and a plan give them:
/// an unset one is left as it is.
struct SerialPortParams {
    std::optional<QString> port;
    std::optional<long long> baud;
    std::optional<int> parity; ///< position in the parities
    std::optional<int> dbit;
    std::optional<double> stop;

    /// All five settings of `line`.
    static SerialPortParams of(const SerialLine& line);

    /// The settings as people write them ("921600", "even", "7", "1.5"); an unset one stays unset.
    struct Texts {
        std::optional<QString> baud;
        std::optional<QString> parity;
        std::optional<QString> data_bits;
        std::optional<QString> stop_bits;
    };
    /// A setting that is refused: which ("baud", "parity", "data-bits", "stop-bits"), as given, and its values.
    struct Problem {
        QString key;
        QString value;
        QString range;
    };
    /// Reads the settings from their texts into this line; the first refused one is the problem.
    std::optional<Problem> read(const Texts& texts);
};
