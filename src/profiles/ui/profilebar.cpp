/*
 * Draws the profile bar as a gradient strip whose look (Normal, Hover, Pressed) follows the mouse,
 * with the category picture and the profile name, and opens the profile menu just above itself. A
 * mouse press and the keys both go through openMenu, which shows a message instead of the menu
 * when no top-level task is selected. The mouse path also hands the press timestamp to the menu,
 * so the menu can tell the opening press from a click on one of its entries. When the menu reports
 * a chosen profile, the bar goes back to the Normal look, shows the new name and category and
 * announces them.
 */
#include "profilebar.h"

#include "profiles/ui/profile_icons.h"
#include "profiles/ui/profilemenu.h"
#include "widgets/ui/accessibility.h"
#include "widgets/ui/skinmessage.h"

#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>

ProfileBar::ProfileBar(ProfileMenu &menu, TaskAccess &tasks, QWidget *parent)
    : QWidget(parent)
    , m_menu(menu)
    , m_tasks(tasks)
{
    setObjectName(QStringLiteral("profile_bar"));
    setFixedHeight(21);
    setMinimumWidth(489);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(QStringLiteral("Profile"));
    accessibility::MarkAs(this, accessibility::Kind::MenuButton);
    // The chosen index is not used here; the bar keeps only the name and category. The look is
    // reset here as well as on release, so after a choice the bar shows Normal whichever mouse
    // events it received while the menu was open.
    connect(&m_menu, &ProfileMenu::profileChosen, this, [this](int, const QString &name, int cat) {
        setLook(Normal);
        setProfile(name, cat);
        // The menu has closed and the focus is back where it was: say what was chosen.
        accessibility::Announce(this, QStringLiteral("Profile: %1").arg(name));
    });
}

void ProfileBar::setProfile(const QString &name, int category)
{
    m_name = name;
    m_category = category;
    // Read as a button named "Profile" whose value is the current profile.
    setAccessibleDescription(name);
    update();
}

void ProfileBar::setLook(Look look)
{
    m_look = look;
    update();
}

void ProfileBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The three looks, in the window's slate and teal: a slate strip, teal-tinted under the
    // mouse, deep teal while pressed.
    static const QColor tops[]
        = { QColor(0x34, 0x40, 0x4e), QColor(0x2c, 0x6e, 0x6c), QColor(0x1e, 0x5a, 0x56) };
    static const QColor bottoms[]
        = { QColor(0x2a, 0x34, 0x40), QColor(0x23, 0x5a, 0x59), QColor(0x17, 0x46, 0x43) };
    QLinearGradient g(0, 0, 0, height());
    // m_look holds 0, 1 or 2, which index the two colour arrays in the order Normal, Hover,
    // Pressed.
    g.setColorAt(0, tops[m_look]);
    g.setColorAt(1, bottoms[m_look]);
    p.fillRect(rect(), g);
    // A faint white line along the top edge, alpha 30 of 255.
    p.setPen(QColor(255, 255, 255, 30));
    p.drawLine(0, 0, width(), 0);
    p.fillRect(QRect(0, 0, 3, height()), QColor(0x2f, 0xb5, 0xa3)); // the accent edge
    // A small arrow on the right tells that the bar opens a menu.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(248, 248, 248));
    // The arrow sits 14 pixels from the right edge. At the minimum width of 489 it spans x 475 to
    // 483 and y 8 to 13, inside the 21-pixel height.
    const int x = width() - 14;
    p.drawPolygon(QPolygon({ QPoint(x, 8), QPoint(x + 8, 8), QPoint(x + 4, 13) }));

    // Category 0 ("Recent"), and the initial m_category of 0 before any profile is set, draw no
    // picture.
    if (m_category >= 1)
        p.drawPixmap(5, 2, CategoryPixmap(m_category));
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(12);
    p.setFont(f);
    p.setPen(QColor(248, 248, 248));
    // The text starts at x 25, clear of the 16-pixel picture drawn at x 5, and leaves 20 pixels on
    // the right for the arrow. At a width of 489 the text box is 444 pixels wide.
    p.drawText(QRect(25, 3, width() - 25 - 20, height() - 3),
               Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
               m_name);
}

void ProfileBar::enterEvent(QEnterEvent *)
{
    setLook(Hover);
}

void ProfileBar::leaveEvent(QEvent *)
{
    setLook(Normal);
}

void ProfileBar::mousePressEvent(QMouseEvent *e)
{
    // A right press changes neither the look nor the menu; the matching release is ignored the
    // same way.
    if (e->button() == Qt::RightButton)
        return;
    setLook(Pressed);
    openMenu(e->timestamp());
}

void ProfileBar::openMenu(quint64 pressTimestamp)
{
    if (m_tasks.selectedTopLevelTasks().isEmpty()) {
        SkinMessage(this,
                    QStringLiteral("Please select files which you want to make changes."),
                    MsgKind::Information);
        return;
    }
    // A timestamp of 0 comes from the keyboard and uses the overload that marks the menu as not
    // opened by a press, so no entry press is refused because of timing.
    if (pressTimestamp)
        m_menu.openAbove(mapToGlobal(QPoint(0, 0)), true, pressTimestamp);
    else
        m_menu.openAbove(mapToGlobal(QPoint(0, 0)), true);
}

void ProfileBar::keyPressEvent(QKeyEvent *e)
{
    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
    case Qt::Key_Down:
        // Any modifier other than the keypad one leaves the key to the base handler. Keypad Enter
        // therefore still opens the menu, while Shift+Enter does not.
        if (e->modifiers() & ~Qt::KeypadModifier)
            break;
        e->accept();
        // An auto-repeated key is accepted but does not open the menu again.
        if (!e->isAutoRepeat())
            openMenu();
        return;
    default:
        break;
    }
    QWidget::keyPressEvent(e);
}

void ProfileBar::mouseReleaseEvent(QMouseEvent *e)
{
    if (e->button() == Qt::RightButton)
        return;
    setLook(Normal);
}
