/*
 * Builds the profile menu: one submenu per category, filled with custom-drawn entries for the
 * catalogue profiles of that category, plus Recent from the setup ini's history and User Defined
 * from the user ini. Each entry's object name is a kind letter followed by its catalogue index. A
 * click on an entry closes the menus and triggers its action, and PROMENUClick reads the index
 * back, applies the profile through the panel, records the last click and the current profile, and
 * rebuilds Recent. openAbove puts the menu's bottom edge at the given point and can unfold the
 * last clicked category once the event loop runs again. A press timestamp lets entries ignore a
 * press that follows the opening press within the double-click interval.
 */
#include "profilemenu.h"

#include "profiles/profile_settings.h"
#include "profiles/ui/parameterpanel.h"
#include "profiles/ui/profile_icons.h"
#include "profiles/user_profiles.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOptionMenuItem>
#include <QTimer>

#include <utility>

// The line count rounds up per 63 characters. For example, a 100-character description gives
// (162)/63 = 2 lines, so the height is 10 + 17*3 = 61. An empty description gives 0 lines and a
// height of 27, the title line only.
int ProfileEntryHeight(int descriptionLength)
{
    const int lines = (descriptionLength + 62) / 63;
    return 10 + 17 * (1 + lines);
}

namespace {

constexpr int kEntryWidth = 400;
// The window's dark slate with its teal accent.
const QColor kBack(0x22, 0x2a, 0x34);
const QColor kText(0xdc, 0xe3, 0xea);
const QColor kDimText(0x9a, 0xa7, 0xb4);
const QColor kHoverBack(0x2f, 0x3b, 0x4a);
const QColor kChosenBack(0x2f, 0xb5, 0xa3);
const QColor kChosenText(0x0d, 0x14, 0x18);

// The entries draw their text themselves, so the & mnemonic marks in captions are dropped rather
// than shown.
QString WithoutAmpersands(QString text)
{
    return text.remove(QLatin1Char('&'));
}

// Draws the twelve category entries: 130 x 25, a white strip with the category picture on the
// left, the caption 25 pixels in; blue with white text while highlighted.
class CategoryEntryStyle : public QProxyStyle
{
public:
    QSize sizeFromContents(ContentsType type,
                           const QStyleOption *option,
                           const QSize &size,
                           const QWidget *widget) const override
    {
        // Every menu item drawn with this style is 130 x 25, whatever its content.
        if (type == CT_MenuItem)
            return { 130, 25 };
        return QProxyStyle::sizeFromContents(type, option, size, widget);
    }

    void drawControl(ControlElement element,
                     const QStyleOption *option,
                     QPainter *painter,
                     const QWidget *widget) const override
    {
        const auto *item = qstyleoption_cast<const QStyleOptionMenuItem *>(option);
        if (element != CE_MenuItem || !item) {
            QProxyStyle::drawControl(element, option, painter, widget);
            return;
        }
        const bool highlighted = item->state & State_Selected;
        const QRect r = item->rect;
        painter->save();
        painter->fillRect(r, highlighted ? kChosenBack : kBack);
        // The left 22 pixels always keep the background, so the picture column never takes the
        // highlight colour.
        painter->fillRect(QRect(r.left(), r.top(), 22, r.height()), kBack);
        item->icon.paint(painter, QRect(r.left() + 4, r.top() + 4, 16, 16));
        QFont font(QStringLiteral("Tahoma"));
        font.setPixelSize(12);
        painter->setFont(font);
        painter->setPen(highlighted ? kChosenText : kText);
        // The text box stops 40 pixels short of the right edge, leaving room for the submenu arrow
        // drawn 10 pixels from it.
        painter->drawText(QRect(r.left() + 25, r.top() + 6, r.width() - 40, r.height() - 6),
                          Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                          WithoutAmpersands(item->text));
        if (item->menuItemType == QStyleOptionMenuItem::SubMenu) {
            const int x = r.right() - 10;
            const int y = r.center().y();
            painter->setPen(Qt::NoPen);
            painter->setBrush(highlighted ? kChosenText : kText);
            painter->drawPolygon(
                QPolygon({ QPoint(x, y - 4), QPoint(x + 4, y), QPoint(x, y + 4) }));
        }
        painter->restore();
    }
};

// The categories' own menus scroll when they are taller than the screen (Common Video):
// otherwise the toolkit lays the entries out in columns, the menu covers the screen from its
// top and the last entries stand alone in a second column.
class ScrollingMenuStyle : public QProxyStyle
{
public:
    int styleHint(StyleHint hint,
                  const QStyleOption *option,
                  const QWidget *widget,
                  QStyleHintReturn *ret) const override
    {
        if (hint == SH_Menu_Scrollable)
            return 1;
        return QProxyStyle::styleHint(hint, option, widget, ret);
    }
};

class ProfileEntryWidget : public QWidget
{
public:
    ProfileEntryWidget(ProfileEntryAction *action, QWidget *parent)
        : QWidget(parent)
        , m_action(action)
    {
        setAttribute(Qt::WA_Hover);
        setMouseTracking(true);
        setObjectName(action->objectName());
        setToolTip(action->toolTip());
        const int index = action->profileIndex();
        // An invalid index is sized as a profile with no description.
        const int length = action->catalogue().isValidIndex(index)
            ? action->catalogue().profiles[index].Description.size()
            : 0;
        setFixedSize(kEntryWidth, ProfileEntryHeight(length));
        // Keyboard moves change the menu's active entry: repaint the highlight.
        connect(action->categoryMenu(), &QMenu::hovered, this, [this] { update(); });
    }

    // Drawn as the entry chosen last: same position in the same category as "LastClick".
    bool isLastChosen() const
    {
        QMenu *menu = m_action->categoryMenu();
        const QString &ini = m_action->owner()->setupIni();
        // The match is by category name ("R" plus its number) and by position, not by profile. In
        // Recent, whose order changes on rebuild, the marked entry follows the position.
        return menu->menuAction()->objectName() == ProfileSetup::LastRoot(ini)
            && menu->actions().indexOf(m_action) == ProfileSetup::LastSubitem(ini);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const Catalogue &cat = m_action->catalogue();
        const int index = m_action->profileIndex();
        const TFormat empty;
        // An invalid index is drawn from a default TFormat.
        const TFormat &p = cat.isValidIndex(index) ? cat.profiles[index] : empty;
        const bool highlighted
            = underMouse() || m_action->categoryMenu()->activeAction() == m_action;

        QPainter painter(this);
        QColor back = kBack;
        QColor text = kText;
        QColor detail = kDimText;
        // The hover highlight takes precedence over the last-chosen colours.
        if (highlighted) {
            back = kHoverBack;
        } else if (isLastChosen()) {
            back = kChosenBack;
            text = detail = kChosenText;
        }
        painter.fillRect(rect(), back);
        // A 40-pixel picture column that keeps the background; the 34-pixel icon sits at x 4.
        painter.fillRect(QRect(0, 0, 40, height()), kBack);
        painter.drawPixmap(4, 0, ProfileIconPixmap(p.Icon));

        QFont font(QStringLiteral("Tahoma"));
        font.setPixelSize(11);
        QFont bold = font;
        bold.setBold(true);
        bold.setUnderline(true);
        painter.setPen(text);
        painter.setFont(bold);
        painter.drawText(QRect(43, 0, width() - 48, 16),
                         Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                         WithoutAmpersands(m_action->text()));
        // The description in a slightly smaller face, so that 63 characters fit one line.
        font.setPixelSize(10);
        painter.setFont(font);
        painter.setPen(detail);
        // The description starts at y 15 and is height minus 30 tall. For example, with 2 lines
        // the entry is 61 high and the box is 31 high.
        painter.drawText(QRect(43, 15, width() - 43 - 5, height() - 30),
                         Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                         WithoutAmpersands(p.Description));
    }
    void enterEvent(QEnterEvent *) override { update(); }
    void leaveEvent(QEvent *) override
    {
        // A press dragged off the entry is no click on it.
        m_pressed = false;
        update();
    }
    void hideEvent(QHideEvent *) override { m_pressed = false; }
    void mousePressEvent(QMouseEvent *e) override
    {
        // A press counts only when it is the left button and the owner does not refuse its
        // timestamp.
        m_pressed = e->button() == Qt::LeftButton
            && m_action->owner()->acceptsEntryPress(e->timestamp());
        e->accept();
    }
    void mouseDoubleClickEvent(QMouseEvent *e) override
    {
        // The second press of a double click (on the bar, or here) chooses nothing.
        m_pressed = false;
        e->accept();
    }
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        // Only a click on the entry chooses it. The release of the press that opened the
        // menu (on the profile bar) may land here when the last category unfolds under the
        // pointer: that release chooses nothing.
        const bool pressedHere = std::exchange(m_pressed, false);
        if (!pressedHere || e->button() != Qt::LeftButton
            || !rect().contains(e->position().toPoint()))
            return;
        // Close the menus first, as a plain menu item does, then run the choice.
        m_action->categoryMenu()->hide();
        m_action->owner()->hide();
        m_action->trigger();
    }

private:
    ProfileEntryAction *m_action;
    bool m_pressed = false; // a left press began on this entry while it was shown
};

} // namespace

ProfileEntryAction::ProfileEntryAction(ProfileMenu *owner,
                                       QMenu *menu,
                                       const QString &name,
                                       int index,
                                       const QString &caption,
                                       const Catalogue &catalogue)
    : QWidgetAction(menu)
    , m_owner(owner)
    , m_menu(menu)
    , m_index(index)
    , m_catalogue(catalogue)
{
    // The object name is the kind letter and the index, for example "C42"; PROMENUClick parses the
    // number after the first character.
    setObjectName(name);
    setText(caption);
    setToolTip(name);
    setStatusTip(name);
}

QWidget *ProfileEntryAction::createWidget(QWidget *parent)
{
    return new ProfileEntryWidget(this, parent);
}

ProfileMenu::ProfileMenu(Catalogue &catalogue,
                         ParameterPanel &panel,
                         TaskAccess &tasks,
                         QString setupIni,
                         QString userIni,
                         QWidget *parent)
    : QMenu(parent)
    , m_catalogue(catalogue)
    , m_panel(panel)
    , m_tasks(tasks)
    , m_setupIni(std::move(setupIni))
    , m_userIni(std::move(userIni))
{
    setObjectName(QStringLiteral("PROMenu"));
    setAccessibleName(QStringLiteral("Profiles"));
    auto *style = new CategoryEntryStyle;
    style->setParent(this);
    setStyle(style);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, kBack);
    setPalette(pal);
    m_current = ProfileSetup::CurrentProfile(m_setupIni);
}

QAction *ProfileMenu::categoryAction(int category) const
{
    QMenu *m = categoryMenu(category);
    return m ? m->menuAction() : nullptr;
}

QMenu *ProfileMenu::categoryMenu(int category) const
{
    return category >= 0 && category < m_categories.size() ? m_categories[category] : nullptr;
}

void ProfileMenu::addProfileEntry(QMenu *menu, QChar kind, int index, const QString &caption)
{
    // 'C' marks a catalogue entry in its category, 'H' a history entry in Recent and 'U' a user
    // entry.
    auto *a = new ProfileEntryAction(
        this, menu, kind + QString::number(index), index, caption, m_catalogue);
    connect(a, &QAction::triggered, this, [this, a] { PROMENUClick(a); });
    menu->addAction(a);
}

void ProfileMenu::BuildMenu()
{
    // clear removes the top-level actions; the old submenus are deleted later, outside any running
    // handler.
    clear();
    for (QMenu *m : std::as_const(m_categories))
        m->deleteLater();
    m_categories.clear();
    for (int n = 0; n < kCategoryCount; ++n) {
        QMenu *m = addMenu(QIcon(CategoryPixmap(n)), CategoryCaption(n));
        const QString name = QStringLiteral("R") + QString::number(n);
        m->setObjectName(name + QStringLiteral("Menu"));
        m->setAccessibleName(CategoryCaption(n));
        m->setPalette(palette());
        // A single scrolling style is created on the first build, parented to this menu and shared
        // by every submenu on every rebuild.
        if (!m_scrollingStyle) {
            m_scrollingStyle = new ScrollingMenuStyle;
            m_scrollingStyle->setParent(this);
        }
        m->setStyle(m_scrollingStyle);
        m->menuAction()->setObjectName(name);
        m->menuAction()->setToolTip(name);
        m->menuAction()->setStatusTip(name);
        m_categories << m;
        // Recent is filled by RebuildRecent, which also adds the catalogue profiles of that
        // category, so the general loop is skipped for it.
        if (n == kRecentCategory) {
            RebuildRecent();
            continue;
        }
        for (int i = 0; i < m_catalogue.profiles.size(); ++i)
            if (m_catalogue.profiles[i].categoryid == n)
                addProfileEntry(m, QLatin1Char('C'), i, m_catalogue.profiles[i].Name);
    }
}

namespace {
void RemoveEntries(QMenu *m)
{
    // The list is copied first because removing an action changes the menu's own list.
    const QList<QAction *> old = m->actions();
    for (QAction *a : old) {
        m->removeAction(a);
        // The entry being clicked may be among them: delete after its handler has returned.
        a->deleteLater();
    }
}
} // namespace

void ProfileMenu::RebuildRecent()
{
    QMenu *m = categoryMenu(kRecentCategory);
    if (!m)
        return;
    RemoveEntries(m);
    // History entries come first, skipping -1 and any invalid index; they are followed by the
    // catalogue profiles whose category is Recent.
    for (int i : ProfileSetup::RecentList(m_setupIni))
        if (i != -1 && m_catalogue.isValidIndex(i))
            addProfileEntry(m, QLatin1Char('H'), i, m_catalogue.profiles[i].Name);
    for (int i = 0; i < m_catalogue.profiles.size(); ++i)
        if (m_catalogue.profiles[i].categoryid == kRecentCategory)
            addProfileEntry(m, QLatin1Char('C'), i, m_catalogue.profiles[i].Name);
}

void ProfileMenu::RebuildUserDefined()
{
    QMenu *m = categoryMenu(kUserCategory);
    if (!m)
        return;
    // Every old entry goes, and the User Defined menu then holds only the entries listed for the
    // user ini.
    RemoveEntries(m);
    for (const auto &[index, name] : UserMenuEntries(m_userIni, m_catalogue))
        addProfileEntry(m, QLatin1Char('U'), index, name);
}

void ProfileMenu::PROMENUClick(QAction *item)
{
    // Filling stays on while ApplyProfile changes the selectors, so the change rule does not run.
    // It is switched off again on both ways out.
    m_panel.setFilling(true);
    bool ok = false;
    // For example, "C42" gives mid(1) = "42" and index 42. A null item or a name with no number
    // leaves ok false, and nothing is applied.
    const int i = item ? item->objectName().mid(1).toInt(&ok) : -1;
    if (!ok || !m_catalogue.isValidIndex(i) || m_tasks.selectedTopLevelTasks().isEmpty()) {
        m_panel.setFilling(false);
        return;
    }
    // The choice is recorded, reported and made current only when ApplyProfile returns a positive
    // value.
    const int changed = m_panel.ApplyProfile(i, false);
    if (changed > 0) {
        emit profileChosen(i, WithoutAmpersands(item->text()), m_catalogue.profiles[i].categoryid);
        QMenu *category = nullptr;
        // An entry action knows its category menu; any other action is looked for among the
        // category menus.
        if (auto *entry = qobject_cast<ProfileEntryAction *>(item))
            category = entry->categoryMenu();
        for (QMenu *m : std::as_const(m_categories))
            if (!category && m->actions().contains(item))
                category = m;
        if (category)
            ProfileSetup::WriteLastClick(m_setupIni,
                                         category->menuAction()->objectName(),
                                         category->actions().indexOf(item));
        // Choosing the current profile again leaves the current setting and Recent as they are.
        if (i != m_current) {
            m_current = i;
            ProfileSetup::MakeCurrent(m_setupIni, i);
            RebuildRecent();
        }
    }
    // The task list is refreshed even when nothing was applied.
    m_tasks.refreshTasks();
    m_panel.setFilling(false);
    if (m_panel.showsTask())
        m_panel.setAdvancedEnabled(true);
}

void ProfileMenu::openAbove(const QPoint &bottomLeft, bool autoOpen, quint64 pressTimestamp)
{
    m_openedByPress = true;
    m_openPressTime = pressTimestamp;
    m_autoOpen = autoOpen;
    // The menu's bottom edge lands on the given point. For example, a point at y 700 with a menu
    // 300 pixels tall opens the menu at y 400.
    popup(bottomLeft - QPoint(0, sizeHint().height()));
    if (m_autoOpen)
        QTimer::singleShot(0, this, &ProfileMenu::unfoldLastCategory);
}

bool ProfileMenu::acceptsEntryPress(quint64 timestamp) const
{
    // A menu not opened by a press, or a timestamp earlier than the opening press, accepts the
    // press.
    if (!m_openedByPress || timestamp < m_openPressTime)
        return true;
    // For example, opened at 1000 ms with a 400 ms double-click interval, a press at 1300 is
    // refused and one at 1400 is accepted.
    return timestamp - m_openPressTime >= quint64(QApplication::doubleClickInterval());
}

void ProfileMenu::openAbove(const QPoint &bottomLeft, bool autoOpen)
{
    m_openedByPress = false;
    m_autoOpen = autoOpen;
    popup(bottomLeft - QPoint(0, sizeHint().height()));
    if (m_autoOpen)
        QTimer::singleShot(0, this, &ProfileMenu::unfoldLastCategory);
}

void ProfileMenu::unfoldLastCategory()
{
    // It unfolds at most once per opening, and not at all if the menu closed before the timer
    // fired.
    if (!m_autoOpen || !isVisible())
        return;
    m_autoOpen = false;
    // When no category's name matches the recorded root, nothing unfolds.
    const QString root = ProfileSetup::LastRoot(m_setupIni);
    for (QMenu *m : std::as_const(m_categories))
        if (m->menuAction()->objectName() == root) {
            setActiveAction(m->menuAction());
            if (!m->isVisible())
                m->popup(pos() + actionGeometry(m->menuAction()).topRight());
            return;
        }
}
