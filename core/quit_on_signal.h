#pragma once

#include <QObject>

class QSocketNotifier;

/// Turns SIGINT and SIGTERM into a signal on the thread that made the watcher, so the program ends its
/// work as it would on a user's request (the window closes as through File > Exit; the command line stops
/// its devices cleanly) instead of the process dying mid-work.
class QuitOnSignal : public QObject {
    Q_OBJECT
public:
    explicit QuitOnSignal(QObject* parent = nullptr);
    ~QuitOnSignal() override;

signals:
    void quitRequested(int signal);

private:
    QSocketNotifier* m_notifier = nullptr;
    int m_fds[2] = {-1, -1}; ///< [0] written by the signal handler, [1] watched by the notifier
};
