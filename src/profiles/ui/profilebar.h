// The profile bar under the task list: the current profile's name and category icon on a strip
// with three looks (normal, hover, pressed). Pressing it opens the profile menu just above it.
// From the keyboard the bar takes focus with Tab and opens the menu with Enter, Space or Down,
// with the same check for a selection as a press of the mouse.
#pragma once

#include "profiles/ui/task_access.h"

#include <QWidget>

class ProfileMenu;

class ProfileBar : public QWidget
{
    Q_OBJECT
public:
    enum Look { Normal = 0, Hover = 1, Pressed = 2 };

    ProfileBar(ProfileMenu &menu, TaskAccess &tasks, QWidget *parent = nullptr);

    // Shows a profile: its name and the icon of its category (1 .. 11).
    void setProfile(const QString &name, int category);
    QString profileName() const { return m_name; }
    int category() const { return m_category; }
    Look look() const { return m_look; }

    QSize sizeHint() const override { return { 489, 21 }; }

protected:
    void paintEvent(QPaintEvent *) override;
    void enterEvent(QEnterEvent *) override;
    void leaveEvent(QEvent *) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;

private:
    void setLook(Look look);
    // The press of the bar: the message when nothing is selected, else the menu above it.
    // pressTimestamp is the time of the mouse press that opened it (0 from the keyboard).
    void openMenu(quint64 pressTimestamp = 0);

    ProfileMenu &m_menu;
    TaskAccess &m_tasks;
    QString m_name;
    int m_category = 0;
    Look m_look = Normal;
};
