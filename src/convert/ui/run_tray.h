// The tray icon of a run: eleven progress pictures (one per tenth of the total progress), the
// hint, and the menu "Open Window", "Pause"/"Resume", "Exit". Hidden until the program is sent
// to the tray. The menu's actions are handled by the progress dialog.
#pragma once

#include <QIcon>
#include <QObject>
#include <QString>

class QAction;
class QMenu;
class QSystemTrayIcon;

class RunTray : public QObject
{
    Q_OBJECT
public:
    static constexpr int kPictures = 11;

    explicit RunTray(QObject *parent = nullptr);
    ~RunTray() override;

    // Picture 0..10: a ring filled to index tenths, drawn in code.
    static QIcon Picture(int index);

    void SetPicture(int index);
    int PictureIndex() const { return m_picture; }
    // The hint keeps the run's "\r" line breaks; the tooltip shows them as lines.
    void SetHint(const QString &hint);
    QString Hint() const { return m_hint; }
    void Show();
    void Hide();
    bool IsVisible() const;

    QSystemTrayIcon *TrayIcon1 = nullptr;
    QMenu *TrayPopupMenu2 = nullptr;
    QAction *OpenWindow1 = nullptr;
    QAction *Pause1 = nullptr;
    QAction *Exit2 = nullptr;

signals:
    void doubleClicked();
    // A press or release on the icon: the main window comes to the foreground.
    void bringToFront();

private:
    int m_picture = 0;
    QString m_hint;
};
