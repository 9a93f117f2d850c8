// The profile menu: twelve category entries ("R0" .. "R11"), each with its profile entries
// ("C" + catalogue index; "H" + index under "Recent"; "U" + index under "User Defined" after a
// save). Profile entries are drawn by ProfileEntryWidget: icon, bold underlined name and the
// wrapped description; the entry chosen last is drawn highlighted.
#pragma once

#include "profiles/catalogue.h"
#include "profiles/ui/task_access.h"

#include <QMenu>
#include <QWidgetAction>

class ParameterPanel;

class ProfileMenu : public QMenu
{
    Q_OBJECT
public:
    // setupIni and userIni are the settings files ("Setup.ini", "User.ini").
    ProfileMenu(Catalogue &catalogue,
                ParameterPanel &panel,
                TaskAccess &tasks,
                QString setupIni,
                QString userIni,
                QWidget *parent = nullptr);

    // Removes every item and builds the twelve categories from the catalogue and "Setup.ini".
    void BuildMenu();
    // Rebuilds the "Recent" entries from "Recent_1" .. "Recent_10".
    void RebuildRecent();
    // Rebuilds "User Defined" from the slots of "User.ini" as "U" + index entries.
    void RebuildUserDefined();

    // The click handler of every profile entry.
    void PROMENUClick(QAction *item);

    // Opens the menu with its bottom edge at bottomLeft (global). With autoOpen the category
    // chosen last ("Root" of "LastClick") unfolds by itself.
    void openAbove(const QPoint &bottomLeft, bool autoOpen);
    // The same, opened by a mouse press at pressTimestamp (the event's time in ms): a press on
    // an entry sooner than a double-click interval after it is the second half of a double
    // click on the bar, never a choice.
    void openAbove(const QPoint &bottomLeft, bool autoOpen, quint64 pressTimestamp);
    // Whether a press on an entry at timestamp may start a choice.
    bool acceptsEntryPress(quint64 timestamp) const;

    // The current profile ("Default" of "ProFiles"), read at construction.
    int currentProfile() const { return m_current; }

    QAction *categoryAction(int category) const;
    QMenu *categoryMenu(int category) const;

    const QString &setupIni() const { return m_setupIni; }

signals:
    // A choice reached at least one task: the bar shows name and category.
    void profileChosen(int index, const QString &name, int category);

private:
    void addProfileEntry(QMenu *menu, QChar kind, int index, const QString &caption);
    void unfoldLastCategory();

    Catalogue &m_catalogue;
    ParameterPanel &m_panel;
    TaskAccess &m_tasks;
    QString m_setupIni;
    QString m_userIni;
    int m_current = 0;
    bool m_autoOpen = false;
    quint64 m_openPressTime = 0;
    bool m_openedByPress = false;
    QVector<QMenu *> m_categories;
    QStyle *m_scrollingStyle = nullptr; // the categories' menus scroll (owned by this menu)
};

// One profile entry of the menu; its widget paints the entry.
class ProfileEntryAction : public QWidgetAction
{
    Q_OBJECT
public:
    ProfileEntryAction(ProfileMenu *owner,
                       QMenu *menu,
                       const QString &name,
                       int index,
                       const QString &caption,
                       const Catalogue &catalogue);

    int profileIndex() const { return m_index; }
    ProfileMenu *owner() const { return m_owner; }
    QMenu *categoryMenu() const { return m_menu; }
    const Catalogue &catalogue() const { return m_catalogue; }

protected:
    QWidget *createWidget(QWidget *parent) override;

private:
    ProfileMenu *m_owner;
    QMenu *m_menu;
    int m_index;
    const Catalogue &m_catalogue;
};

// The height of a profile entry for a description of `length` characters:
// 10 + 17 x (1 + ceil(length / 63)).
int ProfileEntryHeight(int descriptionLength);
