#include "widgets/ui/accessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>

namespace accessibility {

namespace {

constexpr const char *kKindProperty = "trelvaneAccessibleKind";
constexpr const char *kDecorativeProperty = "trelvaneDecorative";

QString Plain(QString text)
{
    text.remove(QLatin1Char('&'));
    text = text.trimmed();
    if (text.endsWith(QLatin1Char(':')))
        text.chop(1);
    return text.trimmed();
}

// A selector: named by its label, its choice as the value. Qt names a combo box on Linux by
// its current text, which leaves a screen reader nothing to say which selector it is.
class SelectorAccessible : public QAccessibleWidget
{
public:
    explicit SelectorAccessible(QComboBox *box)
        : QAccessibleWidget(box, QAccessible::ComboBox)
    {
    }

    QComboBox *box() const { return static_cast<QComboBox *>(widget()); }

    QString text(QAccessible::Text t) const override
    {
        switch (t) {
        case QAccessible::Name: {
            const QString own = box()->accessibleName();
            return own.isEmpty() ? LabelName(box()) : own;
        }
        case QAccessible::Value:
            return box()->currentText();
        default:
            return QAccessibleWidget::text(t);
        }
    }

    QStringList actionNames() const override
    {
        QStringList names = QAccessibleWidget::actionNames();
        if (box()->isEnabled())
            names.prepend(showMenuAction());
        return names;
    }

    void doAction(const QString &action) override
    {
        if (action == showMenuAction() || action == pressAction())
            box()->showPopup();
        else
            QAccessibleWidget::doAction(action);
    }
};

// A widget the program draws that behaves as a button: Space presses it.
class ButtonAccessible : public QAccessibleWidget
{
public:
    ButtonAccessible(QWidget *w, QAccessible::Role role)
        : QAccessibleWidget(w, role)
    {
    }

    QString text(QAccessible::Text t) const override
    {
        // The value of a button that shows a choice (the profile bar: the current profile).
        if (t == QAccessible::Value)
            return widget()->accessibleDescription();
        return QAccessibleWidget::text(t);
    }

    QStringList actionNames() const override
    {
        QStringList names = QAccessibleWidget::actionNames();
        if (widget()->isEnabled())
            names.prepend(role() == QAccessible::ButtonMenu ? showMenuAction() : pressAction());
        return names;
    }

    void doAction(const QString &action) override
    {
        if (action != pressAction() && action != showMenuAction()) {
            QAccessibleWidget::doAction(action);
            return;
        }
        if (!widget()->isEnabled())
            return;
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        QCoreApplication::sendEvent(widget(), &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        QCoreApplication::sendEvent(widget(), &release);
    }
};

// A picture that only decorates: no name, not showing, nothing to do.
class DecorativeAccessible : public QAccessibleWidget
{
public:
    explicit DecorativeAccessible(QWidget *w)
        : QAccessibleWidget(w, QAccessible::Graphic)
    {
    }
    QString text(QAccessible::Text) const override { return {}; }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.invisible = true;
        s.focusable = false;
        return s;
    }
    QStringList actionNames() const override { return {}; }
};

QAccessibleInterface *Factory(const QString &className, QObject *object)
{
    auto *w = qobject_cast<QWidget *>(object);
    if (!w)
        return nullptr;
    if (w->property(kDecorativeProperty).toBool())
        return new DecorativeAccessible(w);
    const QVariant kind = w->property(kKindProperty);
    if (kind.isValid())
        return new ButtonAccessible(w,
                                    Kind(kind.toInt()) == Kind::MenuButton
                                        ? QAccessible::ButtonMenu
                                        : QAccessible::PushButton);
    if (className == QLatin1String("QComboBox"))
        if (auto *box = qobject_cast<QComboBox *>(w); box && !box->isEditable())
            return new SelectorAccessible(box);
    return nullptr;
}

} // namespace

void Install()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    QAccessible::installFactory(&Factory);
}

namespace {
// An interface made before the mark (setting a name makes one) is dropped, so that the next
// question gets one made for the mark.
void Renew(QWidget *widget)
{
    if (QAccessibleInterface *old = QAccessible::queryAccessibleInterface(widget))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(old));
}
} // namespace

void MarkAs(QWidget *widget, Kind kind)
{
    widget->setProperty(kKindProperty, int(kind));
    Renew(widget);
}

void MarkDecorative(QWidget *widget)
{
    widget->setProperty(kDecorativeProperty, true);
    widget->setFocusPolicy(Qt::NoFocus);
    Renew(widget);
}

bool IsDecorative(const QWidget *widget)
{
    return widget && widget->property(kDecorativeProperty).toBool();
}

QString LabelName(const QWidget *widget)
{
    if (!widget || !widget->parentWidget())
        return {};
    for (const QLabel *label : widget->parentWidget()->findChildren<QLabel *>())
        if (label->buddy() == widget)
            return Plain(label->text());
    return {};
}

} // namespace accessibility
