/*
 * Builds and paints the coloured figure tiles and the wider month tile that extends them. The base
 * class stacks a title, a divider and two amount lines in a horizontal row and paints the rounded
 * background itself; the month tile then puts its year, month and controls in front within that
 * same row. The labels hold the shown texts, so the getters read back what is on screen. A click
 * on a month control emits a request and changes nothing in the tile: the new month appears when
 * the owner answers with setMonth().
 */
#include "finance/financetiles.h"

#include "model/fiscalmonth.h"
#include "ui/colors.h"
#include "ui/figurelabel.h"
#include "ui/style.h"
#include "ui/symbols.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {

QFrame *tileDivider(Qt::Orientation orientation)
{
    auto *line = new QFrame;
    line->setFrameShape(orientation == Qt::Horizontal ? QFrame::HLine : QFrame::VLine);
    return line;
}

// The label type is a parameter so that the amounts can use ui::FigureLabel with the same look.
// The widget is made without a parent and gets one when it is added to a layout.
template<class Label = QLabel> Label *label(const QString &text, ui::TextStyle style, bool bold)
{
    auto *shown = new Label(text);
    shown->setFont(ui::textFont(style, bold));
    shown->setAlignment(Qt::AlignCenter);
    // The tiles' colours are light in both schemes: their text stays plain black.
    shown->setStyleSheet(QStringLiteral("color: black"));
    return shown;
}

} // namespace

FinanceSummaryView::FinanceSummaryView(const QString &title, const QString &background, QWidget *parent)
    : ui::Tappable(parent)
    , m_background(background)
    , m_title(label(title, ui::TextStyle::title3, true))
    , m_value(label<ui::FigureLabel>(QString(), ui::TextStyle::title, true))
    , m_second(label<ui::FigureLabel>(QString(), ui::TextStyle::title, true))
{
    // The height is the same with or without a second amount, so the tiles stay level in their
    // row.
    setFixedHeight(110);
    m_title->setObjectName(QStringLiteral("tileTitle"));
    m_value->setObjectName(QStringLiteral("tileValue"));
    m_second->setObjectName(QStringLiteral("tileSecondValue"));
    auto *amounts = new QWidget;
    auto *column = new QVBoxLayout(amounts);
    column->setContentsMargins(4, 0, 4, 0);
    column->addWidget(m_title);
    column->addWidget(tileDivider(Qt::Horizontal));
    column->addWidget(m_value);
    column->addWidget(m_second);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(6, 6, 6, 6);
    // The stretch gives spare width to the amounts; the month block inserted later has none.
    row->addWidget(amounts, 1);
}

QString FinanceSummaryView::title() const
{
    return m_title->text();
}

// Both lines are written at each call, so leaving out the second amount clears one set earlier.
void FinanceSummaryView::setAmounts(const QString &value, const QString &secondValue)
{
    m_value->setText(value);
    m_second->setText(secondValue);
}

QString FinanceSummaryView::value() const
{
    return m_value->text();
}

QString FinanceSummaryView::secondValue() const
{
    return m_second->text();
}

void FinanceSummaryView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A pen 1.5 wide is centred on its path, so 0.75 of it falls outside. Moving each edge in by
    // 0.75 keeps the whole border inside the widget.
    const QRectF frame = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
    QColor fill = ui::namedColor(m_background);
    // Only the fill is made translucent; the border's pen takes its colour separately.
    fill.setAlphaF(0.8);
    painter.setBrush(fill);
    painter.setPen(QPen(ui::namedColor(u"black"), 1.5));
    painter.drawRoundedRect(frame, 5, 5);
}

FinanceMonthlyPickerView::FinanceMonthlyPickerView(const QString &title, QWidget *parent)
    : FinanceSummaryView(title, QStringLiteral("blue"), parent)
    , m_year(label(QString(), ui::TextStyle::largeTitle, true))
    , m_monthLabel(label(QString(), ui::TextStyle::largeTitle, true))
{
    setFixedWidth(280);
    m_year->setObjectName(QStringLiteral("tileYear"));
    m_monthLabel->setObjectName(QStringLiteral("tileMonth"));
    // label() centres its text, so the alignment is set again here for the large year and month.
    m_year->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_monthLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    auto *block = new QWidget;
    block->setMaximumWidth(135);
    auto *blockRow = new QHBoxLayout(block);
    blockRow->setContentsMargins(4, 0, 4, 0);
    auto *date = new QVBoxLayout;
    date->addWidget(m_year);
    date->addWidget(m_monthLabel);
    blockRow->addLayout(date);
    blockRow->addStretch();
    auto *controls = new QVBoxLayout;
    controls->setSpacing(10);
    const struct {
        const char *symbol;
        const char *name;
        void (FinanceMonthlyPickerView::*action)();
    } buttons[] = {{"arrowtriangle.backward.fill", "monthBack", &FinanceMonthlyPickerView::stepBack},
        {"arrowtriangle.forward.fill", "monthForward", &FinanceMonthlyPickerView::stepForward},
        {"arrow.clockwise.circle.fill", "monthToday", &FinanceMonthlyPickerView::backToToday}};
    // Each table row ties a symbol and an object name to the method its click runs; a further
    // control needs just another row.
    for (const auto &button : buttons) {
        auto *icon = new ui::SymbolView(QString::fromLatin1(button.symbol), 20);
        icon->setObjectName(QString::fromLatin1(button.name));
        icon->setColor(ui::ColorRef::system(ui::SystemColor::black));
        controls->addWidget(icon);
        connect(icon, &ui::SymbolView::clicked, this, button.action);
    }
    blockRow->addLayout(controls);
    // The month block goes before the amounts the base laid out.
    auto *row = static_cast<QHBoxLayout *>(layout());
    // The base constructor has already installed a QHBoxLayout, which is what makes the unchecked
    // cast valid. Inserting at 0 and 1 moves the amounts to place 2.
    row->insertWidget(0, block);
    row->insertWidget(1, tileDivider(Qt::Vertical));
}

// The parts are cut by position: "202403" shows 2024 and 03. The whole string is kept as the
// starting point for the next step. No signal is emitted, so the owner can call this while
// handling a request.
void FinanceMonthlyPickerView::setMonth(const QString &fiscalMonth)
{
    m_month = fiscalMonth;
    m_year->setText(fiscalMonth.left(4));
    m_monthLabel->setText(fiscalMonth.right(2));
}

QString FinanceMonthlyPickerView::shownYear() const
{
    return m_year->text();
}

QString FinanceMonthlyPickerView::shownMonth() const
{
    return m_monthLabel->text();
}

void FinanceMonthlyPickerView::stepBack()
{
    // The step counts from the month last set and leaves m_month alone. If the owner does not
    // follow the request, the next click asks for the same month again.
    Q_EMIT monthRequested(shiftFiscalMonth(MonthDirection::back, m_month));
}

void FinanceMonthlyPickerView::stepForward()
{
    Q_EMIT monthRequested(shiftFiscalMonth(MonthDirection::forward, m_month));
}

void FinanceMonthlyPickerView::backToToday()
{
    Q_EMIT todayRequested();
}

#include "moc_financetiles.cpp"
