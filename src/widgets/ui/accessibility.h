// What assistive technology (a screen reader over AT-SPI) is told about the program's own
// controls, beyond what Qt says by itself:
// - a selector (combo box) is named by its label ("Resolution") and has its choice as value and
//   as its text, and the list of choices as its child;
// - a label that shows a value (a time, the version) says what it is and the value;
// - widgets drawn by the program that act as buttons (the profile bar, the speaker pictures)
//   are buttons with a press action;
// - purely decorative pictures are marked as such and reported as not showing.
//
// Install() once, before the first window is shown (it is idempotent).
#pragma once

#include <QList>
#include <QString>

class QAbstractButton;
class QAbstractItemView;
class QLabel;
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
// A label that shows a value, as "what" ("Elapsed time"): named "Elapsed time: 00:01:05" as
// the value changes, with the value alone as its value and text.
void MarkValueLabel(QLabel *label, const QString &what);
QString ValueLabelName(const QString &what, const QString &value);

// An item view whose cells have check boxes (the task list): such a cell is reported as
// checkable as well as checked or not, and a change of its check box is announced as a state
// change of the cell, so that a screen reader says "checked" / "not checked" when Space
// toggles it. Call before the view is first shown.
void MarkCheckableCells(QAbstractItemView *view);

// Says text to a screen reader without moving the focus (a notice above the list, the profile
// just chosen): a notification object of the window, out of sight, takes the text as its name
// and is reported as shown, as a desktop notification is.
void Announce(QWidget *window, const QString &text);
// The object Announce() speaks through (nullptr before the first announcement).
QWidget *Announcer(QWidget *window);

// Tab into a set of exclusive choices (radio buttons) lands on the checked one (the first when
// none is), as it stays when the choice changes; the arrow keys move between them.
void TabToCheckedChoice(const QList<QAbstractButton *> &choices);

// A control's name from its label: the text of the QLabel whose buddy it is, without "&" and
// without a trailing ":". Empty when there is no such label.
QString LabelName(const QWidget *widget);

} // namespace accessibility
