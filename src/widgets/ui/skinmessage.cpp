/*
 * Shows the program's message box, or, when TRELVANE_MESSAGE_LOG names a file, appends one line to
 * that file and returns a button without showing anything. KindWord gives the word that starts the
 * log line, and FirstButton picks the button returned in that mode.
 */
#include "skinmessage.h"

#include <QApplication>
#include <QFile>

namespace {

const char *KindWord(MsgKind kind)
{
    switch (kind) {
    case MsgKind::Warning:
        return "warning";
    case MsgKind::Error:
        return "error";
    case MsgKind::Information:
        return "information";
    case MsgKind::Confirmation:
        return "confirmation";
    }
    // Reached only for a value outside the four named kinds.
    return "message";
}

// An explicit default wins, then Ok, then Yes, then the lowest set bit. For example, No|Cancel
// gives No, because No (0x10000) is below Cancel (0x400000). An empty set gives Ok.
QMessageBox::StandardButton FirstButton(QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton defaultButton)
{
    if (defaultButton != QMessageBox::NoButton)
        return defaultButton;
    for (auto b : {QMessageBox::Ok, QMessageBox::Yes})
        if (buttons.testFlag(b))
            return b;
    // The shift takes bit past the top of the uint to 0, which ends the loop after all 32 bits are
    // tried.
    for (uint bit = 1; bit; bit <<= 1)
        if (buttons.toInt() & bit)
            return static_cast<QMessageBox::StandardButton>(bit);
    return QMessageBox::Ok;
}

} // namespace

QMessageBox::StandardButton SkinMessage(QWidget *parent, const QString &text, MsgKind kind,
                                        QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton defaultButton)
{
    const QByteArray log = qgetenv("TRELVANE_MESSAGE_LOG");
    if (!log.isEmpty()) {
        QFile f(QString::fromLocal8Bit(log));
        if (f.open(QIODevice::Append | QIODevice::Text))
            f.write(QByteArray(KindWord(kind)) + ": " + text.toUtf8() + "\n");
        // Returns before any QMessageBox is built, so a scripted run never blocks on a modal box.
        // A log file that fails to open is skipped silently, and the button is still returned.
        return FirstButton(buttons, defaultButton);
    }
    QMessageBox box(parent);
    box.setObjectName(QStringLiteral("SkinMessage1"));
    // An unset application name falls back to the fixed title.
    box.setWindowTitle(QApplication::applicationName().isEmpty() ? QStringLiteral("Trelvane")
                                                                 : QApplication::applicationName());
    box.setText(text);
    switch (kind) {
    case MsgKind::Warning:
        box.setIcon(QMessageBox::Warning);
        break;
    case MsgKind::Error:
        box.setIcon(QMessageBox::Critical);
        break;
    case MsgKind::Information:
        box.setIcon(QMessageBox::Information);
        break;
    case MsgKind::Confirmation:
        box.setIcon(QMessageBox::Question);
        break;
    }
    box.setStandardButtons(buttons);
    if (defaultButton != QMessageBox::NoButton)
        box.setDefaultButton(defaultButton);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}
