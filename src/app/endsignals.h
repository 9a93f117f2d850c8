// SIGTERM, SIGHUP and SIGINT (a logout, a closed terminal, a system shut-down, Ctrl+C) as a
// request to close the program: the handler only writes the signal's number into a pipe, and
// a socket notifier turns it into endRequested() on the UI thread. A second signal of the same
// kind while the program is still closing ends it at once, as the signal would have done.
// kill -9 and crashes cannot be caught: the next start still finds an unfinished journal.
#pragma once

#include <QObject>

class QSocketNotifier;

class EndSignals : public QObject
{
    Q_OBJECT
public:
    explicit EndSignals(QObject *parent = nullptr);
    ~EndSignals() override; // the signals get their earlier handling back

    // The name of a signal this object handles ("SIGTERM").
    static const char *Name(int sig);

signals:
    void endRequested(int sig);

private:
    void OnReadable();

    int m_read = -1;
    int m_write = -1;
    QSocketNotifier *m_notifier = nullptr;
};
