#include "widgets/ui/accessibility.h"

#include <QAbstractButton>
#include <QAbstractItemView>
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
constexpr const char *kValueOfProperty = "trelvaneValueOf";

QString Plain(QString text)
{
    text.remove(QLatin1Char('&'));
    text = text.trimmed();
    if (text.endsWith(QLatin1Char(':')))
        text.chop(1);
    return text.trimmed();
}

// Selectors of Qt's own dialogs (the file dialog) whose labels are not tied to them.
QString QtDialogSelectorName(const QWidget *box)
{
    const QString name = box->objectName();
    if (name == QLatin1String("lookInCombo"))
        return QStringLiteral("Look in");
    if (name == QLatin1String("fileTypeCombo"))
        return QStringLiteral("Files of type");
    return {};
}

// Read-only text for an interface whose widget shows a value (a selector's choice, a time):
// a screen reader reads it through the text interface, word by word or whole.
class ShownText : public QAccessibleTextInterface
{
public:
    virtual QString shown() const = 0;

    void selection(int, int *start, int *end) const override { *start = *end = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override { }
    void removeSelection(int) override { }
    void setSelection(int, int, int) override { }
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override { }
    QString text(int start, int end) const override
    {
        const QString all = shown();
        start = qBound(0, start, int(all.size()));
        end = end < 0 ? int(all.size()) : qBound(start, end, int(all.size()));
        return all.mid(start, end - start);
    }
    int characterCount() const override { return int(shown().size()); }
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint &) const override { return -1; }
    void scrollToSubstring(int, int) override { }
    QString attributes(int offset, int *start, int *end) const override
    {
        *start = *end = offset;
        return {};
    }
};

// A selector: named by its label, its choice as the value and as its text, the list of choices
// as its child. Qt names a combo box on Linux by its current text, which leaves a screen reader
// nothing to say which selector it is.
class SelectorAccessible : public QAccessibleWidget, public ShownText
{
public:
    explicit SelectorAccessible(QComboBox *box)
        : QAccessibleWidget(box, QAccessible::ComboBox)
    {
    }

    QComboBox *box() const { return static_cast<QComboBox *>(widget()); }
    QString shown() const override { return box()->currentText(); }

    void *interface_cast(QAccessible::InterfaceType t) override
    {
        if (t == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    QString text(QAccessible::Text t) const override
    {
        switch (t) {
        case QAccessible::Name: {
            QString name = box()->accessibleName();
            if (name.isEmpty())
                name = LabelName(box());
            return name.isEmpty() ? QtDialogSelectorName(box()) : name;
        }
        case QAccessible::Value:
            return shown();
        default:
            return QAccessibleWidget::text(t);
        }
    }

    // The choices: the list the selector opens.
    int childCount() const override { return box()->view() ? 1 : 0; }
    QAccessibleInterface *child(int index) const override
    {
        return index == 0 && box()->view() ? QAccessible::queryAccessibleInterface(box()->view())
                                           : nullptr;
    }
    int indexOfChild(const QAccessibleInterface *c) const override
    {
        return c && box()->view() && c->object() == box()->view() ? 0 : -1;
    }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }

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

// A label that shows a value (a time, the version): named by what it is together with the
// value, so that a reader that speaks only the name still speaks the value; the value alone is
// its value and its text.
class ValueLabelAccessible : public QAccessibleWidget, public ShownText
{
public:
    explicit ValueLabelAccessible(QLabel *label)
        : QAccessibleWidget(label, QAccessible::StaticText)
    {
    }

    QLabel *label() const { return static_cast<QLabel *>(widget()); }
    QString shown() const override { return label()->text(); }

    void *interface_cast(QAccessible::InterfaceType t) override
    {
        if (t == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    QString text(QAccessible::Text t) const override
    {
        switch (t) {
        case QAccessible::Name:
            return ValueLabelName(label()->property(kValueOfProperty).toString(), shown());
        case QAccessible::Value:
            return shown();
        default:
            return QAccessibleWidget::text(t);
        }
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
    if (w->property(kValueOfProperty).isValid())
        if (auto *label = qobject_cast<QLabel *>(w))
            return new ValueLabelAccessible(label);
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

void MarkValueLabel(QLabel *label, const QString &what)
{
    label->setAccessibleName(QString());
    label->setProperty(kValueOfProperty, what);
    Renew(label);
}

QString ValueLabelName(const QString &what, const QString &value)
{
    return value.isEmpty() ? what : what + QStringLiteral(": ") + value;
}

void TabToCheckedChoice(const QList<QAbstractButton *> &choices)
{
    if (choices.isEmpty())
        return;
    auto update = [choices] {
        QAbstractButton *stop = choices.front();
        for (QAbstractButton *b : choices)
            if (b->isChecked())
                stop = b;
        for (QAbstractButton *b : choices)
            b->setFocusPolicy(b == stop ? Qt::FocusPolicy(b->focusPolicy() | Qt::TabFocus)
                                        : Qt::FocusPolicy(b->focusPolicy() & ~Qt::TabFocus));
    };
    for (QAbstractButton *b : choices)
        QObject::connect(b, &QAbstractButton::toggled, b, update);
    update();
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
