#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>

class QSocketNotifier;

/// The standard input's lines as they come (a barcode scanner types a label, then Enter), delivered on the
/// thread that made the reader without ever blocking it. The end of the input ends the lines quietly.
class StdinLines : public QObject {
    Q_OBJECT
public:
    explicit StdinLines(QObject* parent = nullptr);
    ~StdinLines() override;

signals:
    /// One line, without its line break (and a carriage return before it).
    void line(const QString& text);

private:
    void readAvailable();
    void deliver(const QByteArray& bytes);

    QByteArray m_pending;
    QSocketNotifier* m_notifier = nullptr;
    struct Reader;
    std::shared_ptr<Reader> m_reader;
};
