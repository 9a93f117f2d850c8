/*
 * Replaces the toolkit's accessible interfaces for widgets that the Mark functions flag through
 * dynamic properties, and for non-editable combo boxes. Install puts Factory into the toolkit's
 * list, and only Factory reads those properties. Each Mark function sets its property and then
 * drops any interface already made, so the next query runs Factory again. Announce speaks text
 * through a hidden 1×1 child of the top window, whose accessible name is the last announcement.
 * For marked item views, Factory wraps the toolkit's own table interface, and the wrapper creates
 * cell wrappers on demand and keeps them in a cache keyed by interface ids.
 */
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

// Each of these property names carries one mark from a Mark function to Factory. Factory reads the
// property again every time it is asked.
constexpr const char *kKindProperty = "trelvaneAccessibleKind";
constexpr const char *kDecorativeProperty = "trelvaneDecorative";
constexpr const char *kValueOfProperty = "trelvaneValueOf";
constexpr const char *kCheckableCellsProperty = "trelvaneCheckableCells";
// Factory recognises the announcer widget by this object name, and Announcer finds it by the same
// name.
constexpr const char *kAnnouncerName = "trelvaneAnnouncer";
// This property holds the text of the last announcement, which AnnouncerAccessible returns as its
// name.
constexpr const char *kAnnouncementProperty = "trelvaneAnnouncement";
// Set while the toolkit's own interface of a view is made (to be wrapped).
bool g_makingInner = false;

// Turns a label's text into a name. It removes every '&', trims, drops one trailing colon and
// trims again. Example: "&Language: " becomes "Language: ", then "Language:", then "Language".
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
    // The match is on the object name alone. Any other selector gets an empty string, so the
    // caller's name stays empty.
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
    // Every query below rebuilds its answer from this string, so the text follows the widget as it
    // changes. With no selection and a cursor fixed at 0, the text is read-only.
    virtual QString shown() const = 0;

    void selection(int, int *start, int *end) const override { *start = *end = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override { }
    void removeSelection(int) override { }
    void setSelection(int, int, int) override { }
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override { }
    // Start is clamped to [0, size]. A negative end means up to the end, and any other end is
    // clamped to [start, size]. Example with "Monday": (2, -1) gives "nday", (4, 100) gives "ay",
    // and (5, 2) clamps end to 5 and gives "".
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
    // There are no attributes, so the range reported is empty at the offset asked for.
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

    // The text interface is answered by the ShownText base, and every other interface is answered
    // as for a plain widget.
    void *interface_cast(QAccessible::InterfaceType t) override
    {
        if (t == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    QString text(QAccessible::Text t) const override
    {
        switch (t) {
        // The name is looked up in order: the box's own accessible name, then a label whose buddy
        // is the box, then the names for Qt's file dialog selectors. If none applies, the name is
        // empty.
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
    // The only child is the popup's view, at index 0. Its interface comes from a normal query, so
    // the factories, Factory among them, also decide what the list reports.
    QAccessibleInterface *child(int index) const override
    {
        return index == 0 && box()->view() ? QAccessible::queryAccessibleInterface(box()->view())
                                           : nullptr;
    }
    // Returns 0 only for the interface of the popup's view, and -1 for null or anything else.
    int indexOfChild(const QAccessibleInterface *c) const override
    {
        return c && box()->view() && c->object() == box()->view() ? 0 : -1;
    }
    // Hit testing never reaches the list through the selector.
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }

    // While the box is enabled, the show-menu action comes first, ahead of the widget's own
    // actions.
    QStringList actionNames() const override
    {
        QStringList names = QAccessibleWidget::actionNames();
        if (box()->isEnabled())
            names.prepend(showMenuAction());
        return names;
    }

    // Both the show-menu and press actions open the popup. Any other action goes to the base.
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
            // The name joins the marked "what" with the label's text. Example: "Time" and "10:30"
            // give "Time: 10:30", and an empty label gives just "Time".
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
    // Factory picks the role from the widget's Kind mark: ButtonMenu for a menu button and
    // PushButton otherwise.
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
        // Only an enabled widget lists its main action: show-menu for a menu button, press for any
        // other.
        if (widget()->isEnabled())
            names.prepend(role() == QAccessible::ButtonMenu ? showMenuAction() : pressAction());
        return names;
    }

    void doAction(const QString &action) override
    {
        // Any action other than press or show-menu keeps the default behaviour.
        if (action != pressAction() && action != showMenuAction()) {
            QAccessibleWidget::doAction(action);
            return;
        }
        // A disabled widget ignores press and show-menu.
        if (!widget()->isEnabled())
            return;
        // The press is a matching Space press and release, sent at once to the widget, so the
        // widget's own key handling does the work. A widget that ignores Space does nothing.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        QCoreApplication::sendEvent(widget(), &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        QCoreApplication::sendEvent(widget(), &release);
    }
};

// The announcer: a notification whose name is the last announcement.
class AnnouncerAccessible : public QAccessibleWidget
{
public:
    explicit AnnouncerAccessible(QWidget *w)
        : QAccessibleWidget(w, QAccessible::Notification)
    {
    }
    QString text(QAccessible::Text t) const override
    {
        // The announcement is given both as name and as description, and every other text is
        // empty.
        if (t == QAccessible::Name || t == QAccessible::Description)
            return widget()->property(kAnnouncementProperty).toString();
        return {};
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        // The announcer is not focusable, so a screen reader does not treat it as a place to move
        // to.
        s.focusable = false;
        return s;
    }
    QStringList actionNames() const override { return {}; }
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
        // Reported as invisible and not focusable, so a screen reader skips the picture entirely.
        s.invisible = true;
        s.focusable = false;
        return s;
    }
    QStringList actionNames() const override { return {}; }
};


// A cell of an item view, as the toolkit reports it, with one correction: a cell with a check
// box is "checkable" (the toolkit says only whether it is checked, and a screen reader then
// never speaks the state).
class CheckableCell : public QAccessibleInterface,
                      public QAccessibleTableCellInterface,
                      public QAccessibleActionInterface
{
public:
    // The toolkit's cell is held by id, not by pointer. Once that cell is deleted, inner() returns
    // null and every forwarded call falls back to an empty default. The table is the
    // CheckableCellsView that created this cell, and it deletes this cell when it is destroyed.
    CheckableCell(QAccessibleInterface *inner, QAccessibleInterface *table)
        : m_innerId(QAccessible::uniqueId(inner))
        , m_table(table)
    {
    }

    QAccessibleInterface *inner() const { return QAccessible::accessibleInterface(m_innerId); }

    bool isValid() const override { return inner() && inner()->isValid(); }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return inner() ? inner()->window() : nullptr; }
    QAccessibleInterface *focusChild() const override { return nullptr; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    // The parent is the wrapping view, not the toolkit's table, so moving up from a cell stays
    // inside the wrapped tree.
    QAccessibleInterface *parent() const override { return m_table; }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QString text(QAccessible::Text t) const override { return inner() ? inner()->text(t) : QString(); }
    void setText(QAccessible::Text t, const QString &text) override
    {
        if (inner())
            inner()->setText(t, text);
    }
    QRect rect() const override { return inner() ? inner()->rect() : QRect(); }
    QAccessible::Role role() const override
    {
        return inner() ? inner()->role() : QAccessible::NoRole;
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = inner() ? inner()->state() : QAccessible::State();
        const QModelIndex index = modelIndex();
        // A cell is made checkable only when the item is user-checkable and has check state data.
        // Only Qt::Checked counts as checked, so a partly checked item reads as unchecked. With no
        // index found, the toolkit's state is kept as it is.
        if (index.isValid() && (index.flags() & Qt::ItemIsUserCheckable)
            && index.data(Qt::CheckStateRole).isValid()) {
            s.checkable = true;
            s.checked = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
        }
        return s;
    }
    // Only the table cell and action interfaces are offered. Any other interface the toolkit's
    // cell has is not reachable through this wrapper.
    void *interface_cast(QAccessible::InterfaceType t) override
    {
        if (t == QAccessible::TableCellInterface)
            return static_cast<QAccessibleTableCellInterface *>(this);
        if (t == QAccessible::ActionInterface)
            return static_cast<QAccessibleActionInterface *>(this);
        return nullptr;
    }

    // The table cell.
    bool isSelected() const override { return innerCell() && innerCell()->isSelected(); }
    QList<QAccessibleInterface *> columnHeaderCells() const override
    {
        return innerCell() ? innerCell()->columnHeaderCells() : QList<QAccessibleInterface *>();
    }
    QList<QAccessibleInterface *> rowHeaderCells() const override
    {
        return innerCell() ? innerCell()->rowHeaderCells() : QList<QAccessibleInterface *>();
    }
    int columnIndex() const override { return innerCell() ? innerCell()->columnIndex() : -1; }
    int rowIndex() const override { return innerCell() ? innerCell()->rowIndex() : -1; }
    // Every cell reports a span of one row and one column.
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface *table() const override { return m_table; }

    // The actions (select, and the toolkit's others).
    QStringList actionNames() const override
    {
        return innerAction() ? innerAction()->actionNames() : QStringList();
    }
    void doAction(const QString &name) override
    {
        if (innerAction())
            innerAction()->doAction(name);
    }
    QStringList keyBindingsForAction(const QString &name) const override
    {
        return innerAction() ? innerAction()->keyBindingsForAction(name) : QStringList();
    }

private:
    QAccessibleTableCellInterface *innerCell() const
    {
        return inner() ? inner()->tableCellInterface() : nullptr;
    }
    QAccessibleActionInterface *innerAction() const
    {
        return inner() ? inner()->actionInterface() : nullptr;
    }
    // The model index under the cell: the view's index at the cell's centre.
    QModelIndex modelIndex() const
    {
        // The cell's rect is in global coordinates, so its centre is mapped into the viewport
        // before asking the view which index lies there. If the view or the toolkit's cell is
        // gone, the index is invalid.
        auto *view = qobject_cast<QAbstractItemView *>(m_table ? m_table->object() : nullptr);
        if (!view || !inner())
            return {};
        const QPoint centre = view->viewport()->mapFromGlobal(inner()->rect().center());
        return view->indexAt(centre);
    }

    QAccessible::Id m_innerId;
    QAccessibleInterface *m_table;
};

// An item view as the toolkit reports it, with its cells reported by CheckableCell.
class CheckableCellsView : public QAccessibleInterface, public QAccessibleTableInterface
{
public:
    // The toolkit's interface for the view is held by id. That interface is deleted together with
    // this wrapper.
    explicit CheckableCellsView(QAccessibleInterface *inner)
        : m_innerId(QAccessible::uniqueId(inner))
    {
    }
    ~CheckableCellsView() override
    {
        // Deletes every cell wrapper registered by wrap.
        for (QAccessible::Id id : std::as_const(m_cells))
            QAccessible::deleteAccessibleInterface(id);
        // The toolkit's interface lives as long as this one.
        QAccessible::deleteAccessibleInterface(m_innerId);
    }

    QAccessibleInterface *inner() const { return QAccessible::accessibleInterface(m_innerId); }

    // The cell for the toolkit's cell interface (made once, kept as long as the view).
    QAccessibleInterface *wrap(QAccessibleInterface *cell) const
    {
        // A null result, or anything that is not a table cell, passes through unchanged. A cached
        // wrapper is reused only while it still exists, so the same toolkit cell keeps giving the
        // same object. Otherwise a new wrapper is registered, and it replaces any stale entry.
        if (!cell || !cell->tableCellInterface())
            return cell;
        const QAccessible::Id innerId = QAccessible::uniqueId(cell);
        auto it = m_cells.constFind(innerId);
        if (it != m_cells.cend())
            if (QAccessibleInterface *known = QAccessible::accessibleInterface(*it))
                return known;
        // The const_cast is needed because wrap is const while the cell needs a non-const table
        // pointer. For the same reason the cache is mutable.
        auto *mine = new CheckableCell(cell, const_cast<CheckableCellsView *>(this));
        m_cells.insert(innerId, QAccessible::registerAccessibleInterface(mine));
        return mine;
    }

    bool isValid() const override { return inner() && inner()->isValid(); }
    QObject *object() const override { return inner() ? inner()->object() : nullptr; }
    QWindow *window() const override { return inner() ? inner()->window() : nullptr; }
    QList<QPair<QAccessibleInterface *, QAccessible::Relation>>
    relations(QAccessible::Relation match) const override
    {
        return inner() ? inner()->relations(match)
                       : QList<QPair<QAccessibleInterface *, QAccessible::Relation>>();
    }
    QAccessibleInterface *focusChild() const override
    {
        // Children, the focused child and hit-test results all come from the toolkit and are then
        // passed through wrap.
        return inner() ? wrap(inner()->focusChild()) : nullptr;
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        return inner() ? wrap(inner()->childAt(x, y)) : nullptr;
    }
    QAccessibleInterface *parent() const override { return inner() ? inner()->parent() : nullptr; }
    QAccessibleInterface *child(int index) const override
    {
        return inner() ? wrap(inner()->child(index)) : nullptr;
    }
    int childCount() const override { return inner() ? inner()->childCount() : 0; }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        if (!inner())
            return -1;
        // One of our wrappers is mapped back to the toolkit's cell it wraps before the toolkit is
        // asked. This is a linear scan of the cache. Anything that is not a wrapper goes straight
        // to the toolkit.
        for (auto it = m_cells.cbegin(); it != m_cells.cend(); ++it)
            if (QAccessible::accessibleInterface(it.value()) == child)
                return inner()->indexOfChild(QAccessible::accessibleInterface(it.key()));
        return inner()->indexOfChild(child);
    }
    QString text(QAccessible::Text t) const override { return inner() ? inner()->text(t) : QString(); }
    void setText(QAccessible::Text t, const QString &text) override
    {
        if (inner())
            inner()->setText(t, text);
    }
    QRect rect() const override { return inner() ? inner()->rect() : QRect(); }
    QAccessible::Role role() const override
    {
        return inner() ? inner()->role() : QAccessible::NoRole;
    }
    QAccessible::State state() const override
    {
        return inner() ? inner()->state() : QAccessible::State();
    }
    void *interface_cast(QAccessible::InterfaceType t) override
    {
        // Only the table interface is this object. Every other interface is the toolkit's own, so
        // calls made through it go past this wrapper.
        if (t == QAccessible::TableInterface)
            return static_cast<QAccessibleTableInterface *>(this);
        return inner() ? inner()->interface_cast(t) : nullptr;
    }

    // The table.
    QAccessibleInterface *caption() const override { return table() ? table()->caption() : nullptr; }
    QAccessibleInterface *summary() const override { return table() ? table()->summary() : nullptr; }
    QAccessibleInterface *cellAt(int row, int column) const override
    {
        // Cells reached by position, and each selected cell, are wrapped the same way as children.
        return table() ? wrap(table()->cellAt(row, column)) : nullptr;
    }
    int selectedCellCount() const override { return table() ? table()->selectedCellCount() : 0; }
    QList<QAccessibleInterface *> selectedCells() const override
    {
        QList<QAccessibleInterface *> out;
        if (table())
            for (QAccessibleInterface *cell : table()->selectedCells())
                out << wrap(cell);
        return out;
    }
    QString columnDescription(int column) const override
    {
        return table() ? table()->columnDescription(column) : QString();
    }
    QString rowDescription(int row) const override
    {
        return table() ? table()->rowDescription(row) : QString();
    }
    int selectedColumnCount() const override { return table() ? table()->selectedColumnCount() : 0; }
    int selectedRowCount() const override { return table() ? table()->selectedRowCount() : 0; }
    int columnCount() const override { return table() ? table()->columnCount() : 0; }
    int rowCount() const override { return table() ? table()->rowCount() : 0; }
    QList<int> selectedColumns() const override
    {
        return table() ? table()->selectedColumns() : QList<int>();
    }
    QList<int> selectedRows() const override { return table() ? table()->selectedRows() : QList<int>(); }
    bool isColumnSelected(int column) const override
    {
        return table() && table()->isColumnSelected(column);
    }
    bool isRowSelected(int row) const override { return table() && table()->isRowSelected(row); }
    bool selectRow(int row) override { return table() && table()->selectRow(row); }
    bool selectColumn(int column) override { return table() && table()->selectColumn(column); }
    bool unselectRow(int row) override { return table() && table()->unselectRow(row); }
    bool unselectColumn(int column) override { return table() && table()->unselectColumn(column); }
    void modelChange(QAccessibleTableModelChangeEvent *event) override
    {
        // Model change notices are passed on to the toolkit's table.
        if (table())
            table()->modelChange(event);
    }

private:
    QAccessibleTableInterface *table() const
    {
        return inner() ? inner()->tableInterface() : nullptr;
    }

    QAccessible::Id m_innerId;
    mutable QHash<QAccessible::Id, QAccessible::Id> m_cells; // the toolkit's cell -> ours
};

// A choice changed with the arrow keys (the list closed) is told to a screen reader as the
// selector's new value. The toolkit says only that the name changed (to the same name: the
// label's) and that the closed list's selection changed, and nothing is spoken.
void SpeakChoices(QComboBox *box)
{
    // The property makes sure the box is connected only once, even when Factory is asked again
    // after Renew or after the interface is deleted.
    if (box->property("trelvaneSpeaksChoices").toBool())
        return;
    box->setProperty("trelvaneSpeaksChoices", true);
    QObject::connect(box, &QComboBox::currentIndexChanged, box, [box] {
        // Announces only while the box has focus and its list is closed, meaning the choice
        // changed by arrow keys. Changes made inside the open list, or while focus is elsewhere,
        // are not spoken.
        if (box->hasFocus() && !box->view()->isVisible())
            Announce(box, box->currentText());
    });
}

QAccessibleInterface *Factory(const QString &className, QObject *object)
{
    // The checks below run in order and the first one that matches wins. A null return leaves the
    // widget to the toolkit's other factories.
    auto *w = qobject_cast<QWidget *>(object);
    if (!w)
        return nullptr;
    // The toolkit asks the factories once per class name, walking up from the widget's own class.
    // Comparing with the widget's most derived class name lets the wrapping happen only on the
    // first of those asks.
    if (!g_makingInner && w->property(kCheckableCellsProperty).toBool()
        && className == QLatin1String(w->metaObject()->className())) {
        // The toolkit's own interface first (this factory stays out of the way meanwhile),
        // then the wrapper that replaces it for the view.
        g_makingInner = true;
        // During this nested query every call to Factory returns null, so the toolkit builds its
        // own interface for the view.
        QAccessibleInterface *inner = QAccessible::queryAccessibleInterface(w);
        g_makingInner = false;
        // Without a table interface there is nothing to wrap, and null lets the outer query go on.
        if (inner && inner->tableInterface())
            return new CheckableCellsView(inner);
        return nullptr;
    }
    // During the nested query, no other mark applies either.
    if (g_makingInner)
        return nullptr;
    if (w->property(kDecorativeProperty).toBool())
        return new DecorativeAccessible(w);
    if (w->objectName() == QLatin1String(kAnnouncerName))
        return new AnnouncerAccessible(w);
    // The value mark is honoured only on a QLabel. On any other widget it is ignored.
    if (w->property(kValueOfProperty).isValid())
        if (auto *label = qobject_cast<QLabel *>(w))
            return new ValueLabelAccessible(label);
    const QVariant kind = w->property(kKindProperty);
    // Any Kind other than MenuButton becomes a push button.
    if (kind.isValid())
        return new ButtonAccessible(w,
                                    Kind(kind.toInt()) == Kind::MenuButton
                                        ? QAccessible::ButtonMenu
                                        : QAccessible::PushButton);
    // Because of the walk up the class names, a subclass of QComboBox also matches when the query
    // reaches "QComboBox". Editable boxes keep the toolkit's interface.
    if (className == QLatin1String("QComboBox"))
        if (auto *box = qobject_cast<QComboBox *>(w); box && !box->isEditable()) {
            SpeakChoices(box);
            return new SelectorAccessible(box);
        }
    return nullptr;
}

} // namespace

void Install()
{
    // The static flag makes further calls do nothing, so Factory is installed once.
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
    // If no interface exists yet, the query builds one and it is deleted straight away. Either
    // way, the next query goes through Factory with the new mark in place.
    if (QAccessibleInterface *old = QAccessible::queryAccessibleInterface(widget))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(old));
}
} // namespace

void MarkAs(QWidget *widget, Kind kind)
{
    // The property must be set before Renew, because Renew's query may already build an interface.
    widget->setProperty(kKindProperty, int(kind));
    Renew(widget);
}

void MarkDecorative(QWidget *widget)
{
    widget->setProperty(kDecorativeProperty, true);
    // With no focus, the keyboard also skips a decorative widget.
    widget->setFocusPolicy(Qt::NoFocus);
    Renew(widget);
}

void MarkValueLabel(QLabel *label, const QString &what)
{
    // Any accessible name set earlier is cleared, and the name now comes from ValueLabelName.
    label->setAccessibleName(QString());
    label->setProperty(kValueOfProperty, what);
    Renew(label);
}

QString ValueLabelName(const QString &what, const QString &value)
{
    // Example: "Time" and "10:30" give "Time: 10:30". An empty value gives "Time".
    return value.isEmpty() ? what : what + QStringLiteral(": ") + value;
}

QWidget *Announcer(QWidget *window)
{
    // Only direct children of the given widget's top-level window are searched, by object name. A
    // null window gives null.
    return window ? window->window()->findChild<QWidget *>(QLatin1String(kAnnouncerName),
                                                           Qt::FindDirectChildrenOnly)
                  : nullptr;
}

void Announce(QWidget *window, const QString &text)
{
    // A null window or empty text does nothing, and no announcer is created.
    if (!window || text.isEmpty())
        return;
    QWidget *top = window->window();
    QWidget *announcer = Announcer(top);
    if (!announcer) {
        // The announcer is created the first time it is needed. It is a hidden 1×1 child that
        // never takes focus or mouse input, so it stays out of the window's layout and use.
        announcer = new QWidget(top);
        announcer->setObjectName(QLatin1String(kAnnouncerName));
        announcer->setFocusPolicy(Qt::NoFocus);
        announcer->setAttribute(Qt::WA_TransparentForMouseEvents);
        announcer->setGeometry(0, 0, 1, 1);
        announcer->hide();
    }
    // The text is stored even when accessibility is off, so the announcer's name is always the
    // latest text.
    announcer->setProperty(kAnnouncementProperty, text);
    if (!QAccessible::isActive())
        return;
    // A name change is followed by a show event on the announcer, even though the widget itself
    // stays hidden.
    QAccessibleEvent name(announcer, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&name);
    QAccessibleEvent shown(announcer, QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&shown);
}

void MarkCheckableCells(QAbstractItemView *view)
{
    // The property is set before Renew, so the rebuilt interface is the wrapper. The connection is
    // to the model the view has at this moment, and it ends when the view is destroyed.
    view->setProperty(kCheckableCellsProperty, true);
    Renew(view);
    // A check box changed: the cell's "checked" state changed (only cells on the screen: a
    // screen reader only speaks the cell it is on).
    QObject::connect(view->model(),
                     &QAbstractItemModel::dataChanged,
                     view,
                     [view](const QModelIndex &first, const QModelIndex &last, const QList<int> &roles) {
                         // An empty role list means any role may have changed, including the check
                         // state.
                         if (!QAccessible::isActive() || (!roles.isEmpty() && !roles.contains(Qt::CheckStateRole)))
                             return;
                         // With Factory installed, this is the wrapper, so childAt below gives a
                         // CheckableCell.
                         QAccessibleInterface *table = QAccessible::queryAccessibleInterface(view);
                         if (!table)
                             return;
                         // Walks every index in the rectangle from first to last. Taking siblings
                         // of first keeps the same parent.
                         for (int row = first.row(); row <= last.row(); ++row)
                             for (int column = first.column(); column <= last.column(); ++column) {
                                 const QModelIndex index = first.siblingAtRow(row).siblingAtColumn(column);
                                 if (!index.data(Qt::CheckStateRole).isValid())
                                     continue;
                                 // Cells with no rect, or outside the viewport, are skipped.
                                 const QRect r = view->visualRect(index);
                                 if (!r.isValid() || !view->viewport()->rect().intersects(r))
                                     continue;
                                 // The cell is found by a hit test at its centre in global
                                 // coordinates, the same point CheckableCell::modelIndex maps back
                                 // to an index.
                                 const QPoint at = view->viewport()->mapToGlobal(r.center());
                                 QAccessibleInterface *cell = table->childAt(at.x(), at.y());
                                 if (!cell)
                                     continue;
                                 // Only the "checked" flag is marked as changed. The reader then
                                 // asks the cell's state again.
                                 QAccessible::State changed;
                                 changed.checked = true;
                                 QAccessibleStateChangeEvent event(cell, changed);
                                 QAccessible::updateAccessibility(&event);
                             }
                     });
}

void TabToCheckedChoice(const QList<QAbstractButton *> &choices)
{
    if (choices.isEmpty())
        return;
    // Only one choice is given Tab focus: the last checked one, or the first choice if none is
    // checked. All other focus policy bits are kept. This runs again whenever any choice toggles.
    auto update = [choices] {
        QAbstractButton *stop = choices.front();
        for (QAbstractButton *b : choices)
            if (b->isChecked())
                stop = b;
        for (QAbstractButton *b : choices)
            b->setFocusPolicy(b == stop ? Qt::FocusPolicy(b->focusPolicy() | Qt::TabFocus)
                                        : Qt::FocusPolicy(b->focusPolicy() & ~Qt::TabFocus));
        // The choice put back by the program (Cancel, Escape) while the focus stays on another
        // one: the window would give the focus back to that unchecked choice when it next
        // opens, and a screen reader would say "not selected". The focus goes to the checked one.
        QWidget *focus = stop->window()->focusWidget();
        // Focus moves only when it sits on an unchecked choice of this group and some choice is
        // checked.
        for (QAbstractButton *b : choices)
            if (b == focus && b != stop && !b->isChecked() && stop->isChecked())
                stop->setFocus(Qt::OtherFocusReason);
    };
    for (QAbstractButton *b : choices)
        QObject::connect(b, &QAbstractButton::toggled, b, update);
    // Sets the Tab stop once at the start, before any toggle happens.
    update();
}

bool IsDecorative(const QWidget *widget)
{
    // A null widget is not decorative.
    return widget && widget->property(kDecorativeProperty).toBool();
}

QString LabelName(const QWidget *widget)
{
    // Searches every QLabel below the parent, not just direct children, for one whose buddy is
    // this widget. The first one found gives the name, with its text passed through Plain. A
    // widget with no parent gets an empty name.
    if (!widget || !widget->parentWidget())
        return {};
    for (const QLabel *label : widget->parentWidget()->findChildren<QLabel *>())
        if (label->buddy() == widget)
            return Plain(label->text());
    return {};
}

} // namespace accessibility
