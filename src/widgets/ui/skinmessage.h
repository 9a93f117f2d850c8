// The program's message box: a fixed text, a kind and a set of buttons; returns the button
// pressed. Every user-facing warning, error, information and question goes through here.
#pragma once

#include <QMessageBox>
#include <QString>

class QWidget;

enum class MsgKind { Warning, Error, Information, Confirmation };

// Shows the box modally and returns the button pressed.
// With the environment variable TRELVANE_MESSAGE_LOG set to a file path (used by scripted runs
// and tests), the box is not shown: the kind and text are appended to that file as one line
// "<kind>: <text>" and the default button (the first of Ok, Yes, the lowest set bit) is returned.
QMessageBox::StandardButton SkinMessage(QWidget *parent, const QString &text, MsgKind kind,
                                        QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                        QMessageBox::StandardButton defaultButton
                                        = QMessageBox::NoButton);
