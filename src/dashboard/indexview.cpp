/*
 * Lays out the home page, with four figure tiles above a table of recent months, two groups of
 * cards and a welcome note for a new team. Figures reach the tiles and the table through
 * refresh(), which runs at each show and, while the page is visible, once for a burst of change
 * signals. A flag shared by the signal handler, its timer and refresh() keeps that to one run.
 * Tiles are filled by position, so the order they are created in has to match the order of the
 * values in refresh().
 */
#include "dashboard/indexview.h"

#include "dashboard/dashboardcards.h"
#include "dashboard/data/dashboarddata.h"
#include "ui/arrayediting.h"
#include "ui/buttons.h"
#include "ui/colors.h"
#include "ui/figurelabel.h"
#include "ui/style.h"
#include "ui/textlinedelegate.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Shared by the table and the column that holds it. The table's column widths add up to 338, which
// leaves 12 for the border.
constexpr int kTableWidth = 350;

} // namespace

OverviewFigureTile::OverviewFigureTile(const QString &title, QWidget *parent)
    : QWidget(parent)
    , m_title(new QLabel(title))
    , m_amount(new ui::FigureLabel)
{
    setObjectName(QStringLiteral("OverviewFigureTile"));
    setFixedHeight(130);
    setMinimumWidth(150);
    m_title->setObjectName(QStringLiteral("tileTitle"));
    m_title->setFont(ui::textFont(ui::TextStyle::title3, true));
    m_amount->setObjectName(QStringLiteral("tileValue"));
    m_amount->setFont(ui::textFont(ui::TextStyle::title, true));
    // The tiles are light in both schemes: their text stays black.
    for (QLabel *label : {m_title, static_cast<QLabel *>(m_amount)}) {
        label->setAlignment(Qt::AlignCenter);
        label->setStyleSheet(QStringLiteral("color: black"));
    }
    auto *line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(10, 10, 10, 10);
    column->addWidget(m_title);
    column->addWidget(line);
    column->addWidget(m_amount);
    column->addStretch();
}

void OverviewFigureTile::setAmount(const QString &text, bool negative)
{
    m_amount->setText(text);
    // The label repaints itself for a new text; the tile's own face depends only on the sign, so
    // it is repainted only when that flips.
    if (m_negative == negative) return;
    m_negative = negative;
    update();
}

QString OverviewFigureTile::title() const
{
    return m_title->text();
}

QString OverviewFigureTile::amount() const
{
    return m_amount->text();
}

void OverviewFigureTile::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // Half of the 1.5 wide outline falls outside the path. The inset of 0.75 keeps that half
    // within the widget, where it would otherwise be cut.
    const QRectF face = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
    shape.addRoundedRect(face, 10, 10);
    QColor wash = ui::systemColor(m_negative ? ui::SystemColor::red : ui::SystemColor::green);
    wash.setAlphaF(0.3);
    painter.fillPath(shape, ui::namedColor(u"bg"));
    // The wash is 30 percent opaque, so it goes over the solid face painted just before; in the
    // other order the face would cover it.
    painter.fillPath(shape, wash);
    painter.setPen(QPen(Qt::black, 1.5));
    painter.drawPath(shape);
}

IndexView::IndexView(Session &session, DashboardData &data, Navigator &navigator, QWidget *parent)
    : QWidget(parent)
    , m_session(session)
    , m_data(data)
    , m_months(new MonthlyFinanceModel(this))
    , m_table(new QTableView)
    , m_productive(new IndexProductiveView(session, data, navigator))
    , m_insight(new ClientInsightView(session, data, navigator))
    , m_welcome(new QFrame)
{
    setObjectName(QStringLiteral("IndexView"));
    setWindowTitle(QStringLiteral("纵览"));
    setAutoFillBackground(true);
    QPalette background = palette();
    background.setColor(QPalette::Window, ui::namedColor(u"bg6"));
    setPalette(background);
    buildWelcome();

    auto *tileRow = new QHBoxLayout;
    for (const char *title : {"本月总入", "本月总盈", "上月总入", "上月总盈"}) {
        auto *tile = new OverviewFigureTile(QString::fromUtf8(title));
        // This order is what refresh() counts on: this month's total in and profit, then last
        // month's.
        m_tiles.append(tile);
        tileRow->addWidget(tile, 1);
    }

    m_table->setObjectName(QStringLiteral("monthlyFinance"));
    m_table->setModel(m_months);
    // A busy month's figures are set smaller in their fixed columns, never cut.
    m_table->setItemDelegate(new ui::TextLineDelegate(m_table));
    m_table->verticalHeader()->hide();
    m_table->setShowGrid(false);
    m_table->setFocusPolicy(Qt::NoFocus);
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The table never scrolls by itself: refresh() sets its height to fit its rows, and the page's
    // scroll area moves it along with the rest.
    m_table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_table->setFont(ui::textFont(ui::TextStyle::subheadline));
    m_table->horizontalHeader()->setFont(ui::textFont(ui::TextStyle::subheadline, true));
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_table->verticalHeader()->setDefaultSectionSize(28);
    // One width for each model column. The loop below runs to the model's column count, so a
    // column added there needs a width here too.
    const int widths[] = {40, 40, 86, 86, 86};
    for (int column = 0; column < MonthlyFinanceModel::ColumnCount; ++column)
        m_table->setColumnWidth(column, widths[column]);
    m_table->setFixedWidth(kTableWidth);
    m_table->setStyleSheet(
        QStringLiteral("QTableView { background: %1; border: 1.5px solid %2; border-radius: 5px; }"
                       "QTableView::item { border-bottom: 1px solid #d0d0d0; }")
            .arg(ui::namedColor(u"bg").name(), ui::namedColor(u"black").name()));

    auto *left = new QVBoxLayout;
    left->addWidget(
        new ui::SubheaderTitleView(QStringLiteral("过去12个月"), ui::textFont(ui::TextStyle::title3, true)));
    left->addWidget(m_table);
    left->addStretch();
    auto *leftColumn = new QWidget;
    leftColumn->setFixedWidth(kTableWidth);
    leftColumn->setLayout(left);
    // Without this the layout's default margins would leave less than the table's fixed width
    // inside a column of that same width.
    left->setContentsMargins(0, 0, 0, 0);

    m_productive->setFixedHeight(150);
    m_insight->setFixedHeight(150);
    auto *right = new QVBoxLayout;
    right->setContentsMargins(0, 0, 0, 0);
    right->addWidget(m_productive);
    right->addWidget(m_insight);
    right->addWidget(m_welcome, 0, Qt::AlignLeft);
    right->addStretch();

    auto *tableRow = new QHBoxLayout;
    tableRow->addWidget(leftColumn, 0, Qt::AlignTop);
    tableRow->addSpacing(20);
    tableRow->addLayout(right, 1);

    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("overviewContent"));
    auto *column = new QVBoxLayout(content);
    column->addLayout(tileRow);
    column->addSpacing(8);
    column->addLayout(tableRow);
    column->addStretch();
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setWidget(content);
    // The viewport and the content are left unfilled so that the page's own background shows
    // through.
    scroll->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);

    connect(&data, &DashboardData::changed, this, [this] {
        // A hidden page skips the signal because showEvent() refreshes anyway, and a refresh
        // already waiting covers this change too.
        if (!isVisible() || m_refreshQueued) return;
        m_refreshQueued = true;
        // A zero timer fires once control is back in the event loop, so several changes made in
        // one go end in a single refresh.
        QTimer::singleShot(0, this, [this] {
            // If the page was refreshed in the meantime, by a show for instance, the flag is
            // already down and there is nothing left to do.
            if (m_refreshQueued) refresh();
        });
    });
}

void IndexView::refresh()
{
    // Lowered before the data is read, so a waiting timer finds its work done and a later change
    // can queue again.
    m_refreshQueued = false;
    const qint64 precision = m_data.currency().percition;
    const QString symbol = m_data.currency().balance;
    const OverviewTiles figures = m_data.tiles();
    // Same order as the tiles were created in.
    const Decimal values[]
        = {figures.thisMonthIn, figures.thisMonthProfit, figures.lastMonthIn, figures.lastMonthProfit};
    for (int i = 0; i < 4; ++i)
        m_tiles.at(i)->setAmount(symbol + overviewAmountText(values[i], precision), values[i].isNegative());

    m_months->setMonths(m_data.recentMonths(), precision);
    // Also guards the look at the first month below, which an empty list doesn't have.
    const bool any = m_months->rowCount() > 0;
    m_table->setVisible(any);
    // The column titles stand over the current month's row, which leads a list counted from today.
    m_table->horizontalHeader()->setVisible(
        any && m_months->months().first().fisycalMonth == m_data.currentMonth());
    // Twelve months give 4 + 28 * 12 = 340, before the column titles are added.
    int height = 4 + m_table->verticalHeader()->defaultSectionSize() * m_months->rowCount();
    // Asks whether the titles are shown within the table, whether or not the table or the page is
    // on screen at this moment.
    if (m_table->horizontalHeader()->isVisibleTo(m_table))
        height += m_table->horizontalHeader()->sizeHint().height();
    m_table->setFixedHeight(height);

    const IndexMoudulePref pref = m_data.preference();
    // A group goes only when all of its cards are switched off.
    m_productive->setVisible(pref.shareShipFeeOn || pref.overdueOrderOn || pref.overdueOrderPurchaseOn);
    m_insight->setVisible(pref.mvcOn || pref.depositOn);

    // A new team's creation ends after this page first shows (its starter records arrive last): the
    // welcome comes with them, once the tiles it points at are in place.
    if (isVisible() && m_data.takeNewTeamWelcome())
        QTimer::singleShot(0, this, [this] {
            // Checked again because the page may have been left before the timer fired.
            if (isVisible()) showWelcome();
        });
}

void IndexView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Makes up for the changes skipped while the page was hidden.
    refresh();
    m_data.checkTeamSchemaVersion();
}

void IndexView::buildWelcome()
{
    // In the page beside the months, under the cards: it covers none of the figures it speaks of.
    m_welcome->setObjectName(QStringLiteral("newTeamWelcome"));
    // The selector names this frame, so the background and corners don't spread to the labels
    // inside it.
    m_welcome->setStyleSheet(QStringLiteral("#newTeamWelcome { background: %1; border-radius: 10px; }")
                                 .arg(ui::namedColor(u"bg").name()));
    auto *column = new QVBoxLayout(m_welcome);
    column->setContentsMargins(12, 10, 12, 12);
    auto *header = new QHBoxLayout;
    auto *title = new QLabel(QStringLiteral("新团队已创建"));
    title->setFont(ui::textFont(ui::TextStyle::headline, true));
    header->addWidget(title);
    header->addStretch();
    auto *close = new ui::ClosebuttonView(ui::textFont(ui::TextStyle::title3));
    close->setObjectName(QStringLiteral("closeWelcome"));
    // Closing only hides the note; the widget stays and can be shown again.
    connect(close, &ui::Tappable::clicked, m_welcome, &QWidget::hide);
    header->addWidget(close);
    column->addLayout(header);
    for (const char *line : {"在「客户」页添加客户，或在设置中从CSV导入", "在「订单」页录入第一笔订单",
             "本页汇总每月收支，并提醒超时订单与待摊运费"}) {
        auto *text = new QLabel(QString::fromUtf8(line));
        text->setFont(ui::textFont(ui::TextStyle::subheadline));
        column->addWidget(text);
    }
    // An explicit hide holds when the parent is shown; without it the note would appear together
    // with the page.
    m_welcome->hide();
}

void IndexView::showWelcome()
{
    // A hidden widget takes no room in its layout, so the note's space under the cards opens up
    // here.
    m_welcome->show();
}

#include "moc_indexview.cpp"
