/*
 * Builds the tray's menu and icon, draws the progress pictures in code at four sizes, and turns
 * icon activation into two signals. The menu has no parent, so the destructor deletes it, while
 * the icon is owned through this object.
 */
#include "run_tray.h"

#include <QAction>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>

RunTray::RunTray(QObject *parent)
    : QObject(parent)
{
    // A QMenu can only take a widget as its parent and this is a QObject, so the menu is owned
    // here and deleted in the destructor.
    TrayPopupMenu2 = new QMenu;
    TrayPopupMenu2->setAccessibleName(QStringLiteral("Tray menu"));
    TrayPopupMenu2->setObjectName(QStringLiteral("TrayPopupMenu2"));
    OpenWindow1 = TrayPopupMenu2->addAction(QStringLiteral("Open Window"));
    OpenWindow1->setObjectName(QStringLiteral("OpenWindow1"));
    Pause1 = TrayPopupMenu2->addAction(QStringLiteral("Pause"));
    Pause1->setObjectName(QStringLiteral("Pause1"));
    Exit2 = TrayPopupMenu2->addAction(QStringLiteral("Exit"));
    Exit2->setObjectName(QStringLiteral("Exit2"));

    TrayIcon1 = new QSystemTrayIcon(this);
    TrayIcon1->setObjectName(QStringLiteral("TrayIcon1"));
    TrayIcon1->setContextMenu(TrayPopupMenu2);
    SetPicture(0);
    // A double click emits doubleClicked; any other activation reason (single click, context or
    // middle click) emits bringToFront.
    connect(TrayIcon1, &QSystemTrayIcon::activated, this, [this](auto reason) {
        if (reason == QSystemTrayIcon::DoubleClick)
            emit doubleClicked();
        else
            emit bringToFront();
    });
}

RunTray::~RunTray()
{
    delete TrayPopupMenu2;
}

QIcon RunTray::Picture(int index)
{
    // Indices out of range are clamped, so -3 draws picture 0 and 14 draws picture 10.
    index = qBound(0, index, kPictures - 1);
    QIcon icon;
    for (int size : { 16, 22, 32, 48 }) {
        QPixmap pm(size, size);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r(1, 1, size - 2, size - 2);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(40, 44, 52));
        p.drawEllipse(r);
        if (index > 0) {
            p.setBrush(index == 10 ? QColor(70, 190, 90) : QColor(60, 150, 230));
            // Qt angles are in sixteenths of a degree, and a negative span sweeps clockwise. Each
            // tenth is 36 degrees, so index 4 fills 144 degrees, and index 10 fills the whole ring
            // in green instead of blue.
            p.drawPie(r, 90 * 16, -index * 36 * 16); // clockwise from twelve o'clock
        }
        const double inset = size / 4.0;
        p.setBrush(QColor(235, 235, 235));
        // The inner disc is inset by a quarter of the pixmap size; at size 32 the 30-pixel ring is
        // inset 8 on each side, leaving a 14-pixel centre.
        p.drawEllipse(r.adjusted(inset, inset, -inset, -inset));
        p.end();
        icon.addPixmap(pm);
    }
    return icon;
}

void RunTray::SetPicture(int index)
{
    // The clamped index is stored, so PictureIndex reports the picture actually shown.
    m_picture = qBound(0, index, kPictures - 1);
    TrayIcon1->setIcon(Picture(m_picture));
}

void RunTray::SetHint(const QString &hint)
{
    m_hint = hint;
    QString shown = hint;
    // Only the tooltip copy gets "\n"; m_hint keeps the "\r" breaks for Hint().
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    TrayIcon1->setToolTip(shown);
}

void RunTray::Show()
{
    TrayIcon1->show();
}

void RunTray::Hide()
{
    TrayIcon1->hide();
}

bool RunTray::IsVisible() const
{
    return TrayIcon1->isVisible();
}
