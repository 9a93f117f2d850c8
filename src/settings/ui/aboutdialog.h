// The about box: the version and the maker's addresses, which open in the mail program and
// the browser.
#pragma once

#include <QDialog>
#include <QLabel>

#include <functional>

class QUrl;

// A label that reads as a link: underlined, lighter while the mouse is over it, and opens its
// address when clicked (or activated with Enter or Space when it has the focus).
class TLinkLabel : public QLabel
{
    Q_OBJECT
public:
    static constexpr QRgb kNormal = qRgb(115, 137, 202);
    static constexpr QRgb kHover = qRgb(185, 207, 252);

    TLinkLabel(const QString &text, const QUrl &target, QWidget *parent = nullptr);
    QUrl target() const;
    QColor textColor() const;

signals:
    void activated(const QUrl &target);

protected:
    void enterEvent(QEnterEvent *e) override;
    void leaveEvent(QEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;

private:
    void setColor(QRgb rgb);
    QString m_target;
};

class TForm_About : public QDialog
{
    Q_OBJECT
public:
    // openUrl opens a mailto: or https: address with the desktop's programs.
    explicit TForm_About(std::function<void(const QUrl &)> openUrl, QWidget *parent = nullptr);

    QLabel *ver() const { return m_ver; }
    TLinkLabel *mailLabel() const { return m_mail; }
    TLinkLabel *webLabel() const { return m_web; }

protected:
    void showEvent(QShowEvent *e) override;

private:
    std::function<void(const QUrl &)> m_openUrl;
    QLabel *m_ver = nullptr;
    TLinkLabel *m_mail = nullptr;
    TLinkLabel *m_web = nullptr;
};
