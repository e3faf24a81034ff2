/*
 * Builds three choosers whose state is plain text: a drop-down, a year and month pair, and a
 * single fiscal month. A click or menu choice runs the same setter that callers use; the setter
 * returns early on an equal text, otherwise stores it, updates the label and then emits the change
 * signal. MonthPicker keeps only the year and leaves the month to its drop-down, whose signal it
 * passes on. Year and month move independently, so stepping the year never alters the month.
 */
#include "ui/monthpickers.h"

#include "model/appset.h"
#include "model/dates.h"
#include "ui/monthstep.h"
#include "ui/symbols.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>

namespace ui {

namespace {

// A rectangle of line width 3 drawn inside the bounds, over the month chooser.
class InsetBorder : public QWidget {
public:
    explicit InsetBorder(QWidget *parent)
        : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // Not in any layout, so it follows the parent's resizes through this filter and raises
        // itself above the label each time.
        parent->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Resize) {
            setGeometry(parentWidget()->rect());
            raise();
        }
        return false;
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setPen(QPen(namedColor(u"black"), 3));
        // Inset by half the line width of 3 on each side, so the stroke stays within the bounds.
        painter.drawRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5));
    }
};

} // namespace

GenericPickerField::GenericPickerField(const QStringList &array, const QString &selection, QWidget *parent)
    : Tappable(parent)
    , m_array(array)
    , m_selection(selection)
    , m_label(new QLabel)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_label, 0, Qt::AlignCenter);
    m_label->setText(labelText());
    applyColor();
    connect(colorSchemeNotifier(), &ColorSchemeNotifier::colorSchemeChanged, this,
        &GenericPickerField::applyColor);
    setCursor(Qt::PointingHandCursor);
    // Opens at the field's lower left corner; popup() returns at once and the choice arrives later
    // through the action.
    connect(this, &Tappable::clicked, this, [this] { menu()->popup(mapToGlobal(QPoint(0, height()))); });
}

void GenericPickerField::applyColor()
{
    QPalette pal = m_label->palette();
    pal.setColor(QPalette::WindowText, namedColor(u"black"));
    m_label->setPalette(pal);
}

QString GenericPickerField::labelText() const
{
    return m_selection.isEmpty() ? QStringLiteral("选择") : m_selection;
}

void GenericPickerField::setSelection(const QString &selection)
{
    // An equal text ends here without a signal, which keeps two objects that follow each other
    // from looping. The text is not checked against m_array.
    if (m_selection == selection) return;
    m_selection = selection;
    m_label->setText(labelText());
    Q_EMIT selectionChanged(selection);
}

void GenericPickerField::setArray(const QStringList &array)
{
    // The selection stays even when the new list lacks it; the menu picks the list up on its next
    // rebuild.
    m_array = array;
}

QMenu *GenericPickerField::menu()
{
    if (!m_menu) m_menu = new QMenu(this);
    // One menu is reused, and clear() deletes the actions it owns, so entries do not pile up from
    // click to click.
    m_menu->clear();
    // Each action captures its own copy of the text, so a later setArray() cannot change what it
    // selects.
    for (const QString &text : m_array)
        m_menu->addAction(text, this, [this, text] { setSelection(text); });
    return m_menu;
}

MonthPicker::MonthPicker(const QString &year, const QString &month, QWidget *parent)
    : QWidget(parent)
    , m_year(year)
    , m_yearLabel(new QLabel(year))
    , m_monthField(new GenericPickerField(AppSet::months(), month))
{
    auto *row = new QHBoxLayout(this);
    auto *back = new SymbolView(QStringLiteral("chevron.compact.left"), 40);
    auto *forward = new SymbolView(QStringLiteral("chevron.compact.right"), 40);
    back->setCursor(Qt::PointingHandCursor);
    forward->setCursor(Qt::PointingHandCursor);
    m_yearLabel->setFont(textFont(TextStyle::title3, true));
    m_monthField->setFont(textFont(TextStyle::title3, true));
    m_monthField->setContentsMargins(12, 8, 12, 8);
    // The border becomes a child of the month field, which then owns it.
    new InsetBorder(m_monthField);
    row->addStretch(1);
    row->addWidget(back);
    row->addWidget(m_yearLabel);
    row->addWidget(forward);
    row->addStretch(1);
    row->addWidget(m_monthField);
    row->addStretch(1);
    connect(back, &Tappable::clicked, this, &MonthPicker::stepBack);
    connect(forward, &Tappable::clicked, this, &MonthPicker::stepForward);
    // Covers both a choice in the menu and setMonth(), since each goes through the field's setter.
    connect(m_monthField, &GenericPickerField::selectionChanged, this, &MonthPicker::monthChanged);
}

void MonthPicker::setYear(const QString &year)
{
    if (m_year == year) return;
    m_year = year;
    m_yearLabel->setText(year);
    Q_EMIT yearChanged(year);
}

QString MonthPicker::month() const
{
    return m_monthField->selection();
}

void MonthPicker::setMonth(const QString &month)
{
    m_monthField->setSelection(month);
}

void MonthPicker::stepBack()
{
    // "2024" becomes "2023". A text that stepYear() hands back unchanged stops in setYear(), so
    // yearChanged stays silent.
    setYear(stepYear(m_year, -1));
}

void MonthPicker::stepForward()
{
    setYear(stepYear(m_year, 1));
}

GenericMonthPickerView::GenericMonthPickerView(const QString &currentMonth, QWidget *parent)
    : QWidget(parent)
    , m_currentMonth(currentMonth)
    , m_label(new QLabel)
{
    setFont(systemFont(18));
    auto *row = new QHBoxLayout(this);
    row->setSpacing(10);
    row->setContentsMargins(0, 0, 0, 0);
    auto *back = new SymbolView(QStringLiteral("arrowtriangle.backward.fill"), 18);
    auto *forward = new SymbolView(QStringLiteral("arrowtriangle.forward.fill"), 18);
    auto *resetButton = new SymbolView(QStringLiteral("arrow.clockwise.circle.fill"), 18);
    for (SymbolView *symbol : {back, forward, resetButton})
        symbol->setCursor(Qt::PointingHandCursor);
    m_label->setFont(textFont(TextStyle::title2, true));
    // Set directly, as setCurrentMonth() would return early on the month already stored.
    m_label->setText(displayText());
    row->addStretch(1);
    row->addWidget(back);
    row->addWidget(m_label);
    row->addWidget(forward);
    row->addWidget(resetButton);
    row->addStretch(1);
    setFixedWidth(180);
    connect(back, &Tappable::clicked, this, &GenericMonthPickerView::stepBack);
    connect(forward, &Tappable::clicked, this, &GenericMonthPickerView::stepForward);
    connect(resetButton, &Tappable::clicked, this, &GenericMonthPickerView::reset);
}

QString GenericMonthPickerView::displayText() const
{
    return fiscalMonthDisplay(m_currentMonth);
}

void GenericMonthPickerView::setCurrentMonth(const QString &month)
{
    if (m_currentMonth == month) return;
    m_currentMonth = month;
    m_label->setText(displayText());
    Q_EMIT currentMonthChanged(month);
}

void GenericMonthPickerView::stepBack()
{
    setCurrentMonth(shiftFiscalMonth(MonthDirection::back, m_currentMonth));
}

void GenericMonthPickerView::stepForward()
{
    setCurrentMonth(shiftFiscalMonth(MonthDirection::forward, m_currentMonth));
}

void GenericMonthPickerView::reset()
{
    // Emits nothing when the current month is already shown.
    setCurrentMonth(currentFiscalMonthString());
}

} // namespace ui

#include "moc_monthpickers.cpp"
