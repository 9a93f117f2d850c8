/*
 * Builds the About box and the clickable link label it uses. TLinkLabel looks like a link, changes
 * colour on hover, and emits activated with its stored target on a left click or on Return, Enter
 * or Space. TForm_About connects both link labels to the openUrl callback it was given, so opening
 * a link is left to the caller. When that callback is empty, the links do nothing.
 */
#include "aboutdialog.h"

#include "settings/buildinfo.h"
#include "widgets/ui/accessibility.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QUrl>
#include <QVBoxLayout>

TLinkLabel::TLinkLabel(const QString &text, const QUrl &target, QWidget *parent)
    : QLabel(text, parent)
    , m_target(target.toString())
{
    QFont f = font();
    f.setUnderline(true);
    setFont(f);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(text);
    // Screen readers get the target as the description; the target itself is held as text and
    // parsed again by target().
    setAccessibleDescription(m_target);
    setColor(kNormal);
}

QUrl TLinkLabel::target() const
{
    return QUrl(m_target);
}

QColor TLinkLabel::textColor() const
{
    return palette().color(QPalette::WindowText);
}

// The colour goes into the label's own palette as WindowText, which textColor reads back.
void TLinkLabel::setColor(QRgb rgb)
{
    QPalette p = palette();
    p.setColor(QPalette::WindowText, QColor(rgb));
    setPalette(p);
}

void TLinkLabel::enterEvent(QEnterEvent *e)
{
    setColor(kHover);
    QLabel::enterEvent(e);
}

void TLinkLabel::leaveEvent(QEvent *e)
{
    setColor(kNormal);
    QLabel::leaveEvent(e);
}

void TLinkLabel::mouseReleaseEvent(QMouseEvent *e)
{
    // The release must land inside the label, so pressing and then dragging off it cancels the
    // click.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()))
        emit activated(target());
    QLabel::mouseReleaseEvent(e);
}

void TLinkLabel::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Space) {
        emit activated(target());
        // Activation keys are consumed here and are not passed on to QLabel.
        return;
    }
    QLabel::keyPressEvent(e);
}

TForm_About::TForm_About(std::function<void(const QUrl &)> openUrl, QWidget *parent)
    : QDialog(parent)
    , m_openUrl(std::move(openUrl))
{
    setObjectName(QStringLiteral("Form_About"));
    setWindowTitle(QStringLiteral("About"));
    setModal(true);

    auto *root = new QVBoxLayout(this);
    auto *name = new QLabel(QStringLiteral("Trelvane"));
    QFont big = name->font();
    // The title font is 1.6 times the default size, so 10 points becomes 16, and it is bold.
    big.setPointSizeF(big.pointSizeF() * 1.6);
    big.setBold(true);
    name->setFont(big);
    root->addWidget(name, 0, Qt::AlignHCenter);
    auto *what = new QLabel(QStringLiteral("Batch video and audio converter"));
    root->addWidget(what, 0, Qt::AlignHCenter);

    auto *version = new QHBoxLayout;
    // Stretches on both sides keep the version row centred.
    version->addStretch(1);
    version->addWidget(new QLabel(QStringLiteral("Version")));
    m_ver = new QLabel(buildinfo::Version());
    m_ver->setObjectName(QStringLiteral("ver"));
    accessibility::MarkValueLabel(m_ver, QStringLiteral("Version"));
    version->addWidget(m_ver);
    version->addStretch(1);
    root->addLayout(version);

    m_mail = new TLinkLabel(buildinfo::SupportEmail(),
                            QUrl(QStringLiteral("mailto:") + buildinfo::SupportEmail()));
    m_mail->setObjectName(QStringLiteral("LabelMail"));
    m_web = new TLinkLabel(buildinfo::HomePage(), QUrl(buildinfo::HomePage()));
    m_web->setObjectName(QStringLiteral("LabelWeb"));
    for (TLinkLabel *l : { m_mail, m_web }) {
        // Both labels share one handler, and the callback is checked at each activation, not when
        // the connection is made.
        connect(l, &TLinkLabel::activated, this, [this](const QUrl &u) {
            if (m_openUrl)
                m_openUrl(u);
        });
        root->addWidget(l, 0, Qt::AlignHCenter);
    }

    auto *ok = new QPushButton(QStringLiteral("OK"));
    ok->setObjectName(QStringLiteral("Button_OK"));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addStretch(1);
    root->addSpacing(8);
    root->addLayout(buttons);
    setMinimumWidth(320);
    // OK has the focus when the box opens, so Enter closes it; the links come after it with
    // Tab (Enter on the mail link would start the mail program).
    setTabOrder(ok, m_mail);
    setTabOrder(m_mail, m_web);
    ok->setFocus();
}

void TForm_About::showEvent(QShowEvent *e)
{
    // Focus is set again after the base class has shown the dialog, so OK holds it when the box
    // appears; the button is found by its object name.
    QDialog::showEvent(e);
    if (auto *ok = findChild<QPushButton *>(QStringLiteral("Button_OK")))
        ok->setFocus(Qt::OtherFocusReason);
}
