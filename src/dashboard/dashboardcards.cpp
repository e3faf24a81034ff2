/*
 * Draws the cards of the home overview and opens a sheet when one of their tiles is clicked. The
 * base card owns the layout and the refresh cycle, while its subclasses supply the tiles and name
 * the data signal that makes them stale. A refresh runs on each showing, and through a zero timer
 * when the signal arrives while the card is visible. Widgets are replaced only if the computed
 * tiles differ from those shown. A click hands the tile's own description to the sheet, along with
 * the sales records the subclass gives for it.
 */
#include "dashboard/dashboardcards.h"

#include "dashboard/data/dashboarddata.h"
#include "dashboard/featuremoduelsingleview.h"
#include "store/session.h"
#include "store/storetoasts.h"
#include "store/teammodel.h"
#include "ui/arrayediting.h"
#include "ui/colors.h"
#include "ui/symbols.h"
#include "ui/textfit.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

IndexModuelCardView::IndexModuelCardView(const ModuleTile &tile, QWidget *parent)
    : ui::Tappable(parent)
    , m_tile(tile)
{
    setObjectName(QStringLiteral("IndexModuelCardView"));
    setFixedSize(250, 80);
    setToolTip(tile.title);
    if (tile.opens) setCursor(Qt::PointingHandCursor);
}

// Everything is placed by hand in the fixed 250 by 80 tile: the ring's box spans x 12 to 57, the
// text starts at 67 and has 173 pixels, which leaves a margin of 10 on the right.
void IndexModuelCardView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 15, 15);
    painter.fillPath(shape, ui::namedColor(m_tile.complete ? u"green" : u"bg"));

    const QColor ink = m_tile.complete ? ui::systemColor(ui::SystemColor::black) : ui::namedColor(u"black");
    const QRectF icon(12, (height() - 45) / 2.0, 45, 45);
    const qreal dpr = devicePixelRatioF();
    const QPixmap symbol = ui::symbolPixmap(m_tile.iconName, 25, ink, dpr);
    painter.drawPixmap(QPointF(icon.center().x() - 12.5, icon.center().y() - 12.5), symbol);
    const QColor ring = m_tile.circleColor.isEmpty() ? ui::systemColor(ui::SystemColor::black)
                                                     : ui::namedColor(m_tile.circleColor);
    painter.setPen(QPen(ring, 3.5));
    // The pen is centred on the outline, so moving the ellipse in by half of its 3.5 width keeps
    // the whole ring inside the 45 pixel box.
    painter.drawEllipse(icon.adjusted(1.75, 1.75, -1.75, -1.75));

    const qreal left = icon.right() + 10;
    const QRectF text(left, 0, width() - left - 10, height());
    painter.setPen(ink);
    painter.setFont(ui::textFont(ui::TextStyle::headline, true));
    const QFontMetricsF titleMetrics(painter.font());
    const QFont footnote = ui::textFont(ui::TextStyle::footnote);
    const QFontMetricsF lineMetrics(footnote);
    // The title, a gap of 3 and the second line are centred together as one block. The second
    // line's rectangle below uses the same gap, so the two must change together.
    const qreal top = (height() - titleMetrics.height() - 3 - lineMetrics.height()) / 2;
    painter.drawText(QRectF(text.left(), top, text.width(), titleMetrics.height()), Qt::AlignLeft,
        titleMetrics.elidedText(m_tile.title, Qt::ElideRight, text.width()));
    painter.setFont(footnote);
    // Gray reads poorly on the finished tile's green.
    painter.setPen(m_tile.complete ? ink : ui::systemColor(ui::SystemColor::gray));
    QString line = m_tile.msg;
    if (!m_tile.secondMsg.isEmpty()) line += QStringLiteral("  ") + m_tile.secondMsg;
    const QRectF lineRect(text.left(), top + titleMetrics.height() + 3, text.width(), lineMetrics.height());
    // A line of figures (the stored value and its clients) is set smaller, never cut; a name is cut.
    const bool figures
        = ui::isFigureText(m_tile.msg) && (m_tile.secondMsg.isEmpty() || ui::isFigureText(m_tile.secondMsg));
    if (figures) {
        painter.setFont(ui::fittedFont(footnote, line, lineRect.width()));
        painter.drawText(lineRect, Qt::AlignLeft, line);
    } else {
        painter.drawText(lineRect, Qt::AlignLeft, lineMetrics.elidedText(line, Qt::ElideRight, text.width()));
    }
}

// No tiles are made here, because computeTiles() is pure virtual in this class and the subclass is
// not built yet. The first showing fills the row.
DashboardCard::DashboardCard(Session &session, DashboardData &data, Navigator &navigator,
    const QString &title, const QString &subtitle, void (DashboardData::*follows)(), QWidget *parent)
    : QWidget(parent)
    , m_session(session)
    , m_data(data)
    , m_navigator(navigator)
    , m_tiles(new QHBoxLayout)
{
    auto *heading = new ui::SubheaderTitleView(title, ui::textFont(ui::TextStyle::title3, true));
    auto *under = new QLabel(subtitle);
    under->setFont(ui::textFont(ui::TextStyle::footnote));
    under->setStyleSheet(QStringLiteral("color: gray"));
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("tileRow"));
    auto *rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->addLayout(m_tiles);
    rowLayout->addStretch();
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Leaves 4 pixels beyond the tile height of 80. A taller tile needs a taller area, as the
    // vertical scroll bar is switched off.
    scroll->setFixedHeight(84);
    scroll->setWidget(row);
    scroll->viewport()->setAutoFillBackground(false);
    // Must come after setWidget(), which turns the widget's background filling on.
    row->setAutoFillBackground(false);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(heading);
    column->addWidget(under);
    column->addWidget(scroll);
    column->addStretch();
    connect(&data, follows, this, &DashboardCard::scheduleRefresh);
}

// Views come back in layout order, which is the order the tiles were added in. refresh() relies on
// this when it compares them by position.
QList<IndexModuelCardView *> DashboardCard::tileViews() const
{
    QList<IndexModuelCardView *> views;
    for (int i = 0; i < m_tiles->count(); ++i) {
        if (auto *view = qobject_cast<IndexModuelCardView *>(m_tiles->itemAt(i)->widget()))
            views.append(view);
    }
    return views;
}

void DashboardCard::refresh()
{
    // Cleared first, so a refresh made directly, as on showing, also settles a queued one: its
    // timer then finds the flag down and does nothing.
    m_refreshQueued = false;
    ++m_computations;
    const QList<ModuleTile> tiles = computeTiles();
    const QList<IndexModuelCardView *> shown = tileViews();
    // A different number of tiles settles the matter before any is compared, which also keeps the
    // index within both lists. Unchanged tiles keep their widgets.
    bool same = shown.size() == tiles.size();
    for (qsizetype i = 0; same && i < tiles.size(); ++i)
        same = shown.at(i)->tile() == tiles.at(i);
    if (same) return;
    // Deleting a widget also takes it out of the layout, so the new tiles start from an empty row.
    // The list is a copy and is not disturbed by this.
    for (IndexModuelCardView *view : shown)
        delete view;
    for (const ModuleTile &tile : tiles) {
        auto *view = new IndexModuelCardView(tile);
        m_tiles->addWidget(view);
        // The connection ends with the view, so the captured pointer cannot be used after a
        // refresh has deleted it.
        if (tile.opens)
            connect(view, &ui::Tappable::clicked, this, [this, view] { openModuleSheet(view->tile()); });
    }
}

// The check at the top guards the dereference of the optional below. The sheet is opened without
// blocking, so the caller gets it back while it is still on screen.
QWidget *DashboardCard::openModuleSheet(const ModuleTile &tile)
{
    if (!tile.opens) return nullptr;
    auto *page = new FeatureModuelSingleView(m_session, m_data, m_navigator, *tile.opens, clientDataFor(tile),
        tile.iconName, tile.sheetTitle, tile.sheetSubtitle);
    QDialog *sheet = makeSheet(m_session, window(), page, QSize(500, 650), QStringLiteral("moduleSheet"));
    connect(page, &FeatureModuelSingleView::dismissRequested, sheet, &QDialog::close);
    sheet->open();
    return sheet;
}

void DashboardCard::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    refresh();
}

void DashboardCard::scheduleRefresh()
{
    // Work is done only on screen, once for a burst of changes; the next showing catches up.
    if (!isVisible() || m_refreshQueued) return;
    m_refreshQueued = true;
    // Runs once control is back in the event loop, so three signals sent in a row cost one
    // computation. Passing the card as context drops the call if the card is destroyed first.
    QTimer::singleShot(0, this, [this] {
        if (m_refreshQueued) refresh();
    });
}

IndexProductiveView::IndexProductiveView(
    Session &session, DashboardData &data, Navigator &navigator, QWidget *parent)
    : DashboardCard(session, data, navigator, QStringLiteral("效率&准确度"), QStringLiteral("增加业务效能"),
        &DashboardData::alertsChanged, parent)
{
    setObjectName(QStringLiteral("IndexProductiveView"));
}

QList<ModuleTile> IndexProductiveView::computeTiles()
{
    return productiveTiles(m_data.productiveAlertCounts());
}

ClientInsightView::ClientInsightView(
    Session &session, DashboardData &data, Navigator &navigator, QWidget *parent)
    : DashboardCard(session, data, navigator, QStringLiteral("客户洞见"), QStringLiteral("深入了解客户"),
        &DashboardData::clientInsightsChanged, parent)
{
    setObjectName(QStringLiteral("ClientInsightView"));
}

// The insights are kept as well as turned into tiles, so the sheet opened later starts from the
// same client list the tile was made from. They are renewed even when the tiles turn out equal.
QList<ModuleTile> ClientInsightView::computeTiles()
{
    m_insights = m_data.clientInsights();
    return insightTiles(m_insights, m_data.preference().depositOn, m_data.currency());
}

// Only the best client tile brings records along. A tile that opens nothing compares unequal here
// and gets the empty list.
QList<ClientFinance> ClientInsightView::clientDataFor(const ModuleTile &tile) const
{
    return tile.opens == indexModuleType::MVC ? m_insights.topClient : QList<ClientFinance>();
}

#include "moc_dashboardcards.cpp"
