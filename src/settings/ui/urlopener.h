// Opens an address (the manual, a web page, a mail address) with the desktop's opener,
// xdg-open, and reports what really happened. Starting the opener is not enough: xdg-open
// ends with status 3 when no program for the address is found and 4 when the program failed,
// and only then is it known whether anything opened.
#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

class UrlOpener : public QObject
{
    Q_OBJECT
public:
    explicit UrlOpener(QObject *parent = nullptr);

    // The opener run with the address as its one argument.
    QString program = QStringLiteral("xdg-open");

    // Runs the opener without waiting for it; done(ok, detail) is called on this thread when
    // it has ended (ok: status 0) or could not be started (detail says why). An opener that
    // keeps running (a browser started in the foreground) reports when it ends.
    void open(const QUrl &url, std::function<void(bool ok, const QString &detail)> done);

    // What an exit status of xdg-open means.
    static QString StatusText(int status);
};
