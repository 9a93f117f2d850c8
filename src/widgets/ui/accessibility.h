// What assistive technology (a screen reader over AT-SPI) is told about the program's own
// controls, beyond what Qt says by itself:
// - a selector (combo box) is named by its label ("Resolution") and has its choice as value;
// - widgets drawn by the program that act as buttons (the profile bar, the speaker pictures)
//   are buttons with a press action;
// - purely decorative pictures are marked as such and reported as not showing.
//
// Install() once, before the first window is shown (it is idempotent).
#pragma once

#include <QString>

class QWidget;

namespace accessibility {

void Install();

// The role a program-drawn widget plays.
enum class Kind {
    Button, // pressed with Space or Enter
    MenuButton, // a button that opens a menu
};
void MarkAs(QWidget *widget, Kind kind);
// Hidden from screen readers: a picture or strip that only decorates.
void MarkDecorative(QWidget *widget);
bool IsDecorative(const QWidget *widget);

// A control's name from its label: the text of the QLabel whose buddy it is, without "&" and
// without a trailing ":". Empty when there is no such label.
QString LabelName(const QWidget *widget);

} // namespace accessibility
