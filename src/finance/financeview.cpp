/*
 * Puts the finance page together and keeps the month tile, the ledger and the report centre on one
 * fiscal month. Month requests from the tile and choices in the report centre meet in
 * setCurrentMonth(), which stores the month and passes it to the other parts. The tiles are filled
 * by refresh() from the finance model's monthly summary, again at each change of the finance data
 * or the team. Clicks on the tiles open or close the help panel through a request kept in the
 * session.
 */
#include "finance/financeview.h"

#include "finance/data/financedata.h"
#include "finance/data/financerules.h"
#include "finance/financetiles.h"
#include "finance/ledgerview.h"
#include "model/dates.h"
#include "store/navigator.h"
#include "store/navigatorcontrols.h"
#include "store/session.h"
#include "store/teammodel.h"
#include "ui/arrayediting.h"
#include "ui/buttons.h"
#include "ui/colors.h"
#include "ui/style.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {

// One figure tile as fixed data. The title is also the key that FinanceView::tile() searches by,
// so it has to be unique, and the place in the table decides which amount refresh() writes to the
// tile.
struct TileSpec {
    const char16_t *title;
    const char *background;
    Helptype help;
};

// Tiles 2 to 9, in page order.
const TileSpec kTiles[] = {
    {u"订单收入", "green", Helptype::orderIncome},
    {u"记账收入", "green", Helptype::orderIncome},
    {u"利润", "green", Helptype::profitNet},
    {u"净值", "green", Helptype::profitNet},
    {u"订单支出", "yellow", Helptype::orderExpense},
    {u"记账支出", "yellow", Helptype::orderExpense},
    {u"采购支出", "yellow", Helptype::purchaseShipping},
    {u"运费支出", "yellow", Helptype::purchaseShipping},
};

} // namespace

// The month is taken from the session's clock in the initialiser list, so it is ready when
// reportColumn() hands it to the report centre and when the ledger receives it at the end.
FinanceView::FinanceView(Session &session, FinanceData &data, Navigator &navigator, QWidget *parent)
    : QWidget(parent)
    , m_session(session)
    , m_data(data)
    , m_navigator(navigator)
    , m_currentMonth(fiscalMonthString(session.now()))
    , m_monthTile(new FinanceMonthlyPickerView(QStringLiteral("本月总入/总出")))
    , m_ledger(new AllTransactionView(session, data, navigator))
{
    setObjectName(QStringLiteral("FinanceView"));
    auto *page = new QVBoxLayout(this);
    auto *tiles = new QHBoxLayout;
    m_monthTile->setObjectName(QStringLiteral("monthTile"));
    tiles->addWidget(m_monthTile);
    connect(m_monthTile, &FinanceSummaryView::clicked, this, [this] { showHelp(Helptype::financeTotal); });
    // The tile's request comes back to it by way of setCurrentMonth() and refresh(), which calls
    // its setMonth().
    connect(m_monthTile, &FinanceMonthlyPickerView::monthRequested, this, &FinanceView::setCurrentMonth);
    connect(m_monthTile, &FinanceMonthlyPickerView::todayRequested, this,
        [this] { setCurrentMonth(fiscalMonthString(m_session.now())); });
    // Tiles 2 to 9 stand in one row, not in two groups of four: a narrow window then takes the same
    // width from each figure, instead of squeezing the smaller group's figures alone.
    for (const TileSpec &spec : kTiles) {
        auto *tile
            = new FinanceSummaryView(QString::fromUtf16(spec.title), QString::fromLatin1(spec.background));
        tiles->addWidget(tile);
        // The list keeps the order of kTiles, which refresh() needs to match tiles and amounts by
        // index.
        m_tiles.append(tile);
        // Copied to a local so that the lambda holds the topic itself and not the loop's
        // reference.
        const Helptype help = spec.help;
        connect(tile, &FinanceSummaryView::clicked, this, [this, help] { showHelp(help); });
    }
    tiles->addStretch();
    page->addLayout(tiles);

    auto *lower = new QHBoxLayout;
    auto *ledgerColumn = new QVBoxLayout;
    ledgerColumn->addWidget(
        new ui::SubheaderTitleView(QStringLiteral("费用"), ui::textFont(ui::TextStyle::title3)));
    auto *ledgerFrame = new QWidget;
    ledgerFrame->setObjectName(QStringLiteral("ledgerFrame"));
    ledgerFrame->setFixedWidth(400);
    // A plain child widget does not paint its palette's window colour by itself; filling has to be
    // switched on for the colour below to show.
    ledgerFrame->setAutoFillBackground(true);
    QPalette palette = ledgerFrame->palette();
    palette.setColor(QPalette::Window, ui::namedColor(u"bg"));
    ledgerFrame->setPalette(palette);
    auto *framed = new QVBoxLayout(ledgerFrame);
    framed->addWidget(m_ledger);
    ledgerColumn->addWidget(ledgerFrame, 1);
    lower->addLayout(ledgerColumn);
    lower->addLayout(reportColumn(navigator));
    auto *taxColumn = new QVBoxLayout;
    taxColumn->addWidget(
        new ui::SubheaderTitleView(QStringLiteral("财税"), ui::textFont(ui::TextStyle::title3)));
    auto *documentCentre = new ui::Button1(
        QStringLiteral("票据中心"), ui::ColorRef::named(QStringLiteral("orange")), QFont::Normal);
    documentCentre->setObjectName(QStringLiteral("documentCentreButton"));
    documentCentre->setFixedHeight(80);
    connect(documentCentre, &ui::Tappable::clicked, this, &FinanceView::openDocumentCentre);
    taxColumn->addWidget(documentCentre);
    taxColumn->addStretch();
    lower->addLayout(taxColumn);
    lower->addStretch();
    // The stretch leaves the tiles at their own height and gives the rest of the page to the
    // columns below.
    page->addLayout(lower, 1);

    // The figures follow the aggregate and the team's currency wherever they change.
    connect(data.model(), &FinanceModel::financeDataChanged, this, &FinanceView::refresh);
    connect(session.team(), &TeamModel::teamChanged, this, &FinanceView::refresh);
    // This asks for the month's entries after the connections above are made, so a change in the
    // data reaches refresh(). The direct call below fills the tiles with what the model holds
    // already.
    m_ledger->setMonth(m_currentMonth);
    refresh();
}

void FinanceView::setCurrentMonth(const QString &fiscalMonth)
{
    // The report centre both receives the month from here and reports its own changes back. Since
    // m_currentMonth is stored before the others are told, an echo of the same month ends at this
    // line instead of going round again.
    if (fiscalMonth == m_currentMonth) return;
    m_currentMonth = fiscalMonth;
    refresh();
    m_ledger->setMonth(fiscalMonth);
    // The pointer is null until reportColumn() has run.
    if (m_reports) m_reports->setFhysicalMonth(fiscalMonth);
}

// Returns a layout without a parent; the constructor adds it to the lower row, which takes it
// over. It also sets m_reports, which setCurrentMonth() uses from then on.
QVBoxLayout *FinanceView::reportColumn(Navigator &navigator)
{
    auto *column = new QVBoxLayout;
    column->addWidget(
        new ui::SubheaderTitleView(QStringLiteral("报表中心"), ui::textFont(ui::TextStyle::title3)));
    auto *frame = new QWidget;
    frame->setObjectName(QStringLiteral("reportFrame"));
    frame->setFixedWidth(400);
    frame->setAutoFillBackground(true);
    QPalette palette = frame->palette();
    palette.setColor(QPalette::Window, ui::namedColor(u"bg"));
    frame->setPalette(palette);
    auto *framed = new QVBoxLayout(frame);
    // The report centre starts on the page's month; later changes reach it through
    // setCurrentMonth().
    m_reports = navigator.reportCentre(m_currentMonth, frame);
    framed->addWidget(m_reports);
    // The report centre's own month choice moves the whole page.
    connect(m_reports, &ReportCentre::fhysicalMonthChanged, this, &FinanceView::setCurrentMonth);
    column->addWidget(frame, 1);
    return column;
}

// Searches the figure tiles first and then the month tile, which is not in m_tiles. The title must
// match exactly; an unknown one gives nullptr.
FinanceSummaryView *FinanceView::tile(const QString &title) const
{
    for (FinanceSummaryView *tile : m_tiles)
        if (tile->title() == title) return tile;
    return title == m_monthTile->title() ? m_monthTile : nullptr;
}

void FinanceView::refresh()
{
    const MonthlyFisycalSummary month = m_data.model()->monthlySummary(m_currentMonth);
    const FinanceFigures figures = financeFigures(month);
    const AppCurrency &currency = m_session.team()->team().preference.CurrencySymbol;
    // Formats an amount with the team's precision and currency symbol, read anew at each refresh
    // so that a changed currency shows at once.
    const auto text = [&](const Decimal &amount) {
        return financeAmountText(amount, currency.percition, currency.balance);
    };
    m_monthTile->setMonth(m_currentMonth);
    m_monthTile->setAmounts(text(figures.totalIn), text(figures.totalOut));
    // The order must be that of kTiles: index 4, for example, is 订单支出 and takes
    // figures.orderExpense. The loop runs over the tiles and indexes this array, so a tile added
    // to the table needs its amount here at the same place.
    const Decimal amounts[] = {month.orderSale, month.income, figures.profit, figures.net,
        figures.orderExpense, month.expense, month.purchaseCost, month.shippingCost};
    for (int i = 0; i < m_tiles.size(); ++i)
        m_tiles.at(i)->setAmounts(text(amounts[i]));
}

QWidget *FinanceView::openDocumentCentre()
{
    return m_navigator.openDocumentCentre(this);
}

void FinanceView::showHelp(Helptype topic)
{
    // A tap while the panel is open closes it, whichever tile it was.
    if (m_session.showHelp().shown) {
        // The request is copied and just its flag changed, so closing keeps the topic and figures
        // as they were.
        ui::HelpRequest hidden = m_session.showHelp();
        hidden.shown = false;
        m_session.setShowHelp(hidden);
        return;
    }
    ui::HelpRequest request;
    request.shown = true;
    request.type = topic;
    // Read for the shown month from the same summary that refresh() uses, so the help explains the
    // figures on the tiles.
    request.financeData = m_data.model()->monthlySummary(m_currentMonth);
    m_session.setShowHelp(request);
}

#include "moc_financeview.cpp"
