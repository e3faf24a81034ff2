/*
 * Shows the records behind one dashboard tile: a header with figures, a list of painted rows and a
 * sheet for the record behind a row. Each time the page is shown it asks the dashboard data for
 * one drill-down, which fills the row model and the header's cells and decides whether the list or
 * the empty note is up. The delegate reads a row's texts and picture addresses through the model's
 * roles and lays them out by the model's row kind. The same kind tells a clicked row which
 * navigator page to put in its sheet, so painting and opening have to agree on it.
 */
#include "dashboard/featuremoduelsingleview.h"

#include "dashboard/data/dashboarddata.h"
#include "store/navigator.h"
#include "store/session.h"
#include "store/storetoasts.h"
#include "ui/buttons.h"
#include "ui/colors.h"
#include "ui/elidedlabel.h"
#include "ui/rowpictures.h"
#include "ui/smallviews.h"
#include "ui/style.h"
#include "ui/symbols.h"
#include "ui/textfit.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// The side of a row picture in logical pixels. Pictures are requested at this size times the
// painter's device pixel ratio, so 80 by 80 on a display with ratio 2.
constexpr int kPicture = 40;

// Two lines centred in a column: the caption over the value.
void drawStack(QPainter &painter, const QRectF &column, const QString &top, const QString &bottom,
    const QFont &topFont, const QColor &topColor, const QFont &bottomFont, const QColor &bottomColor,
    Qt::Alignment align = Qt::AlignHCenter)
{
    const QFontMetricsF upper(topFont);
    const QFontMetricsF lower(bottomFont);
    const qreal height = upper.height() + 2 + lower.height();
    // The two lines and the 2 pixel gap are centred as one block. With fonts 14 high in a row of
    // 56 that starts at 0, the block is 30 high, starts at 13 and its second line at 29.
    const qreal y = column.center().y() - height / 2;
    painter.setPen(topColor);
    // The caller's alignment carries the horizontal part; the vertical centring within each line
    // is added here.
    ui::drawTextLine(painter, QRectF(column.left(), y, column.width(), upper.height()),
        align | Qt::AlignVCenter, top, topFont);
    painter.setPen(bottomColor);
    ui::drawTextLine(painter, QRectF(column.left(), y + upper.height() + 2, column.width(), lower.height()),
        align | Qt::AlignVCenter, bottom, bottomFont);
}

void drawDivider(QPainter &painter, qreal x, const QRect &rect)
{
    painter.setPen(QPen(ui::systemColor(ui::SystemColor::gray).lighter(140), 1));
    // The line stops 6 short at both ends. A QRect's bottom is its last pixel, so a row of 56
    // starting at 0 gets a line from 6 to 49.
    painter.drawLine(QPointF(x, rect.top() + 6), QPointF(x, rect.bottom() - 6));
}

QColor ink()
{
    return ui::namedColor(u"black");
}

QColor gray()
{
    return ui::systemColor(ui::SystemColor::gray);
}

} // namespace

SpecViewPart::SpecViewPart(const SpecCell &spec, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("SpecViewPart"));
    auto *label = new QLabel(spec.label);
    label->setObjectName(QStringLiteral("specLabel"));
    label->setFont(ui::textFont(ui::TextStyle::footnote));
    label->setStyleSheet(QStringLiteral("color: gray"));
    auto *value = new ui::ElidedLabel(spec.value);
    value->setObjectName(QStringLiteral("specValue"));
    value->setFont(ui::textFont(ui::TextStyle::subheadline));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(30, 5, 30, 5);
    column->setSpacing(2);
    // The layout was installed on this widget above, so adding the labels also makes them its
    // children and they are deleted with it.
    column->addWidget(label, 0, Qt::AlignHCenter);
    column->addWidget(value, 0, Qt::AlignHCenter);
}

void SpecViewPart::paintEvent(QPaintEvent *)
{
    // The rounded face is painted by hand and the labels, being children, are drawn over it.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 7, 7);
    painter.fillPath(shape, ui::namedColor(u"bg1"));
}

ModuelSingleSummaryView::ModuelSingleSummaryView(const QString &image, const QString &title,
    const QString &subtitle, const QString &circleColor, QWidget *parent)
    : QWidget(parent)
    , m_cells(new QWidget)
{
    setObjectName(QStringLiteral("ModuelSingleSummaryView"));
    auto *icon = new QLabel;
    icon->setObjectName(QStringLiteral("summaryIcon"));
    icon->setFixedSize(80, 80);
    const qreal dpr = devicePixelRatioF();
    // The pixmap is allocated in device pixels and then told its ratio, so the painting below can
    // use logical coordinates from 0 to 80. At ratio 2 it holds 160 by 160 pixels. The ratio is
    // read once, when the header is built.
    QPixmap ringed(QSize(80, 80) * dpr);
    ringed.setDevicePixelRatio(dpr);
    // A new pixmap's contents are undefined until it is filled, and the area around the ring has
    // to stay see-through.
    ringed.fill(Qt::transparent);
    {
        // The painter lives in its own block so that it has finished with the pixmap before the
        // label receives it.
        QPainter painter(&ringed);
        painter.setRenderHint(QPainter::Antialiasing);
        // A symbol of 45 in a square of 80 leaves 35 over, half of it, 17.5, on each side.
        painter.drawPixmap(QPointF(17.5, 17.5), ui::symbolPixmap(image, 45, ink(), dpr));
        painter.setPen(QPen(ui::namedColor(circleColor), 6));
        // The pen is 6 wide and lies half outside the ellipse. Running the ellipse from 3 to 77
        // makes the ring reach exactly from 0 to 80, with nothing cut off at the edge.
        painter.drawEllipse(QRectF(3, 3, 74, 74));
    }
    icon->setPixmap(ringed);
    // A top client's number and name can be longer than the sheet is wide.
    auto *heading = new ui::ElidedLabel(title);
    heading->setObjectName(QStringLiteral("summaryTitle"));
    heading->setFont(ui::textFont(ui::TextStyle::title, true));
    auto *under = new QLabel(subtitle);
    under->setObjectName(QStringLiteral("summarySubtitle"));
    under->setFont(ui::textFont(ui::TextStyle::subheadline));
    under->setStyleSheet(QStringLiteral("color: gray"));
    auto *cells = new QHBoxLayout(m_cells);
    cells->setContentsMargins(0, 0, 0, 0);
    cells->setSpacing(25);
    auto *column = new QVBoxLayout(this);
    column->addWidget(icon, 0, Qt::AlignHCenter);
    column->addWidget(heading, 0, Qt::AlignHCenter);
    column->addWidget(under, 0, Qt::AlignHCenter);
    column->addWidget(m_cells, 0, Qt::AlignHCenter);
}

void ModuelSingleSummaryView::setSpec(const QList<SpecCell> &spec)
{
    // The page sets its figures at each show; equal ones leave the existing cells alone instead of
    // rebuilding them.
    if (spec == m_spec) return;
    m_spec = spec;
    // The previous cells are replaced, not extended.
    for (QWidget *cell : m_cells->findChildren<SpecViewPart *>(Qt::FindDirectChildrenOnly))
        delete cell;
    for (const SpecCell &cell : spec)
        m_cells->layout()->addWidget(new SpecViewPart(cell));
}

// The picture source is borrowed, not owned, and may be null: rows then paint with an empty image.
// It has to outlive the delegate's last paint.
DrillDownRowDelegate::DrillDownRowDelegate(ui::RowPictures *pictures, QObject *parent)
    : QStyledItemDelegate(parent)
    , m_pictures(pictures)
{
}

// One fixed height for the three row kinds. The list is set to uniform item sizes and relies on
// it.
QSize DrillDownRowDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    // The list gives each row its own width; asking for the view's (the option's rectangle here) made
    // rows wider than a list with a scroll bar, cut at its edge.
    return {0, 56};
}

void DrillDownRowDelegate::paint(
    QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The view uses one painter for its rows, so the pen and render hints set here are put back at
    // the end.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (option.state & QStyle::State_MouseOver) painter->fillRect(option.rect, ui::namedColor(u"bg1"));
    // The kind belongs to the whole model, not to a row. The cast needs the index to come straight
    // from a DrillDownModel; with a proxy model in between it would give null and the rows would
    // be painted as line items.
    const auto *model = qobject_cast<const DrillDownModel *>(index.model());
    // Only the contents are inset by 8; the hover fill and the bottom line use the full width of
    // the row.
    const QRect rect = option.rect.adjusted(8, 0, -8, 0);
    switch (model ? model->rowKind() : DrillDownModel::RowKind::LineItem) {
    case DrillDownModel::RowKind::LineItem:
        paintLineItem(*painter, rect, index);
        break;
    case DrillDownModel::RowKind::Shipment:
        paintShipment(*painter, rect, index);
        break;
    case DrillDownModel::RowKind::Client:
        paintClient(*painter, rect, index);
        break;
    }
    // Every row is followed by a divider.
    painter->setPen(QPen(gray().lighter(150), 1));
    painter->drawLine(QPointF(option.rect.left(), option.rect.bottom() + 0.5),
        QPointF(option.rect.right(), option.rect.bottom() + 0.5));
    painter->restore();
}

void DrillDownRowDelegate::paintLineItem(QPainter &painter, const QRect &rect, const QModelIndex &index) const
{
    const QFont footnote = ui::textFont(ui::TextStyle::footnote);
    const QFont bold = ui::textFont(ui::TextStyle::footnote, true);
    const QRectF picture(rect.left(), rect.center().y() - kPicture / 2.0, kPicture, kPicture);
    const QString address = index.data(DrillDownModel::ImageRole).toString();
    // An empty address is not looked up; the null image goes on to the same paint call as a loaded
    // one, so the columns beside it keep their places.
    const QImage image = m_pictures && !address.isEmpty()
        ? m_pictures->picture(address, QSize(kPicture, kPicture) * painter.device()->devicePixelRatioF())
        : QImage();
    ui::RowPictures::paint(painter, picture, image, 5);
    qreal x = picture.right() + 8;
    drawStack(painter, QRectF(x, rect.top(), 80, rect.height()),
        index.data(DrillDownModel::DateRole).toString(), index.data(DrillDownModel::StatusRole).toString(),
        footnote, ink(), footnote, gray(), Qt::AlignLeft);
    // The date column's 80 and a gap of 6.
    x += 86;
    const qreal ageWidth = 50;
    const qreal moneyWidth = 90;
    const qreal right = rect.right() - ageWidth - 8;
    // The age and money columns are placed from the right edge and the title takes what is left,
    // so it is the one column that follows the list's width. In a row 1000 wide the contents run
    // from 8 to 991: the title starts at 142, the divider side begins at 933, and 933 - 90 - 142 -
    // 6 leaves 695 for the title.
    const qreal textWidth = right - moneyWidth - x - 6;
    drawStack(painter, QRectF(x, rect.top(), textWidth, rect.height()),
        index.data(DrillDownModel::TitleRole).toString(), index.data(DrillDownModel::DetailRole).toString(),
        bold, ink(), footnote, ink(), Qt::AlignLeft);
    drawStack(painter, QRectF(right - moneyWidth, rect.top(), moneyWidth, rect.height()),
        index.data(DrillDownModel::CostRole).toString(), index.data(DrillDownModel::PriceRole).toString(),
        footnote, ink(), footnote, ink(), Qt::AlignRight);
    drawDivider(painter, right + 4, rect);
    drawStack(painter, QRectF(rect.right() - ageWidth, rect.top(), ageWidth, rect.height()),
        QStringLiteral("用时"), index.data(DrillDownModel::DaysRole).toString(), footnote, ink(), footnote,
        ui::systemColor(ui::SystemColor::red));
}

void DrillDownRowDelegate::paintShipment(QPainter &painter, const QRect &rect, const QModelIndex &index) const
{
    const QFont footnote = ui::textFont(ui::TextStyle::footnote);
    drawStack(painter, QRectF(rect.left(), rect.top(), 80, rect.height()),
        index.data(DrillDownModel::DateRole).toString(), index.data(DrillDownModel::StatusRole).toString(),
        footnote, ink(), footnote, ink());
    drawDivider(painter, rect.left() + 84, rect);
    // Room for the two figure columns after the divider. They start 4 and 86 past it and are 80
    // wide, so the second ends at 166 of these 168.
    const qreal columns = 2 * 80 + 8;
    const qreal right = rect.right() - columns;
    qreal x = rect.left() + 90;
    for (const QString &address : index.data(DrillDownModel::ImagesRole).toStringList()) {
        // Stops at the first picture that would come within 8 of the divider; the rest are neither
        // drawn nor requested. In a row 1000 wide the divider stands at 823 and pictures start at
        // 98 in steps of 46, so 15 fit: the last ends at 782 and the next would end at 828.
        if (x + kPicture > right - 8) break;
        const QImage image = m_pictures && !address.isEmpty()
            ? m_pictures->picture(address, QSize(kPicture, kPicture) * painter.device()->devicePixelRatioF())
            : QImage();
        ui::RowPictures::paint(
            painter, QRectF(x, rect.center().y() - kPicture / 2.0, kPicture, kPicture), image, 5);
        x += kPicture + 6;
    }
    drawDivider(painter, right, rect);
    drawStack(painter, QRectF(right + 4, rect.top(), 80, rect.height()), QStringLiteral("前序运费"),
        index.data(DrillDownModel::FreightRole).toString(), footnote, ink(), footnote, ink());
    drawStack(painter, QRectF(right + 86, rect.top(), 80, rect.height()), QStringLiteral("未分摊"),
        index.data(DrillDownModel::UnapportionedRole).toString(), footnote, ink(), footnote, ink());
}

void DrillDownRowDelegate::paintClient(QPainter &painter, const QRect &rect, const QModelIndex &index) const
{
    const QFont subheadline = ui::textFont(ui::TextStyle::subheadline);
    const QFont bold = ui::textFont(ui::TextStyle::subheadline, true);
    const qreal dpr = painter.device()->devicePixelRatioF();
    // Half of the symbol's 22 above the centre of the row.
    painter.drawPixmap(QPointF(rect.left(), rect.center().y() - 11),
        ui::symbolPixmap(QStringLiteral("person.fill"), 22, ink(), dpr));
    qreal x = rect.left() + 30;
    drawStack(painter, QRectF(x, rect.top(), 130, rect.height()),
        index.data(DrillDownModel::TitleRole).toString(), index.data(DrillDownModel::DetailRole).toString(),
        bold, ink(), subheadline, gray(), Qt::AlignLeft);
    x += 134;
    drawDivider(painter, x, rect);
    x += 6;
    drawStack(painter, QRectF(x, rect.top(), 50, rect.height()), QStringLiteral("订单"),
        index.data(DrillDownModel::OrdersRole).toString(), subheadline, ink(), subheadline, ink(),
        Qt::AlignLeft);
    x += 54;
    drawStack(painter, QRectF(x, rect.top(), 90, rect.height()), QStringLiteral("总购"),
        index.data(DrillDownModel::TotalRole).toString(), subheadline, ink(), subheadline, ink(),
        Qt::AlignLeft);
    // An invalid value means the model has no last month's figure for this list, and the last
    // column then shows cash over store credit. The test is on validity, not on the text, so an
    // empty string would still take the last month's branch.
    const QVariant lastMonth = index.data(DrillDownModel::LastMonthRole);
    const qreal trailing = 110;
    // This column hangs on the right edge while the ones before it are placed from the left, so
    // extra width opens up between them.
    const QRectF column(rect.right() - trailing, rect.top(), trailing, rect.height());
    drawDivider(painter, column.left() - 4, rect);
    if (lastMonth.isValid()) {
        drawStack(painter, column, QStringLiteral("上月"), lastMonth.toString(), subheadline, ink(),
            subheadline, ink(), Qt::AlignLeft);
    } else {
        drawStack(painter, column, index.data(DrillDownModel::CashRole).toString(),
            index.data(DrillDownModel::CreditRole).toString(), subheadline, ink(), subheadline, ink(),
            Qt::AlignLeft);
    }
}

// Builds the widgets without any figures; those come with the first show. The session, data and
// navigator are kept as references and must outlive the page, while the client list is kept as the
// page's own copy and used again at each load.
FeatureModuelSingleView::FeatureModuelSingleView(Session &session, DashboardData &data, Navigator &navigator,
    indexModuleType type, const QList<ClientFinance> &clientData, const QString &image, const QString &title,
    const QString &subtitle, QWidget *parent)
    : QWidget(parent)
    , m_session(session)
    , m_data(data)
    , m_navigator(navigator)
    , m_type(type)
    , m_clientData(clientData)
    , m_summary(new ModuelSingleSummaryView(image, title, subtitle, QStringLiteral("red")))
    , m_rows(new DrillDownModel(this))
    , m_list(new QListView)
    , m_body(new QStackedWidget)
{
    setObjectName(QStringLiteral("FeatureModuelSingleView"));
    setFont(ui::textFont(ui::TextStyle::footnote));
    auto *header = new QWidget;
    header->setObjectName(QStringLiteral("drillDownHeader"));
    header->setFixedHeight(300);
    // A plain child widget paints no background of its own; with this flag it fills itself with
    // the palette's window colour set below.
    header->setAutoFillBackground(true);
    QPalette palette = header->palette();
    palette.setColor(QPalette::Window, ui::namedColor(u"bg4"));
    header->setPalette(palette);
    auto *close = new ui::ClosebuttonView(ui::textFont(ui::TextStyle::title));
    close->setObjectName(QStringLiteral("drillDownClose"));
    // The page doesn't close itself: it passes the wish on, and whoever put it on screen takes it
    // down.
    connect(close, &ui::Tappable::clicked, this, &FeatureModuelSingleView::dismissRequested);
    auto *headerColumn = new QVBoxLayout(header);
    headerColumn->addWidget(close);
    headerColumn->addStretch();
    m_summary->setFixedHeight(250);
    headerColumn->addWidget(m_summary);

    auto *section = new QLabel(subtitle);
    section->setObjectName(QStringLiteral("sectionHeader"));
    section->setFont(ui::textFont(ui::TextStyle::headline, true));
    section->setContentsMargins(12, 8, 12, 4);
    auto *pictures = new ui::RowPictures(session.imageCache(), this);
    m_list->setObjectName(QStringLiteral("drillDownRows"));
    m_list->setModel(m_rows);
    // A view does not take ownership of its delegate, so the list is given as its parent.
    m_list->setItemDelegate(new DrillDownRowDelegate(pictures, m_list));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setMouseTracking(true);
    m_list->setUniformItemSizes(true);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    // Pictures can arrive after their rows were painted. The signal is not matched to a row, so
    // the visible area is repainted as a whole and the delegate asks for its pictures again.
    connect(pictures, &ui::RowPictures::pictureReady, m_list->viewport(),
        [this] { m_list->viewport()->update(); });
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex &index) { openRow(index.row()); });

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(header);
    column->addWidget(section);
    auto *nothing = new ui::EmptyListView(subtitle, false, session.teamId());
    nothing->setObjectName(QStringLiteral("drillDownEmpty"));
    auto *nothingPage = new QWidget;
    auto *nothingColumn = new QVBoxLayout(nothingPage);
    nothingColumn->addWidget(nothing);
    nothingColumn->addStretch();
    // The order matters: loadModuleFigures() picks the list as page 0 and the empty note as page
    // 1.
    m_body->addWidget(m_list);
    m_body->addWidget(nothingPage);
    column->addWidget(m_body, 1);
}

void FeatureModuelSingleView::loadModuleFigures()
{
    // Rows and header figures come from the same result, so they cannot disagree with each other.
    const DrillDown page = m_data.drillDown(m_type, m_clientData);
    m_rows->setDrillDown(page);
    m_summary->setSpec(page.spec);
    // Reads the row count, so it has to come after the model received the new rows.
    m_body->setCurrentIndex(m_rows->rowCount() > 0 ? 0 : 1);
}

QWidget *FeatureModuelSingleView::openRow(int row)
{
    // A row outside the list opens nothing and returns null. That covers -1, the row of an invalid
    // index, and a row number kept from a longer list.
    if (row < 0 || row >= m_rows->rowCount()) return nullptr;
    // The id is copied out before the sheet is built, so the sheet doesn't depend on the row
    // staying where it is.
    const QString id = m_rows->index(row).data(DrillDownModel::OpenIdRole).toString();
    auto *content = new QWidget;
    auto *close = new ui::ClosebuttonView(ui::textFont(ui::TextStyle::title));
    close->setObjectName(QStringLiteral("recordClose"));
    QWidget *page = nullptr;
    switch (m_rows->rowKind()) {
    case DrillDownModel::RowKind::LineItem:
        page = m_navigator.orderPage(id, nullptr);
        break;
    case DrillDownModel::RowKind::Shipment:
        page = m_navigator.shipmentPage(id, nullptr);
        break;
    case DrillDownModel::RowKind::Client:
        page = m_navigator.clientPage(id, nullptr);
        break;
    }
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(close);
    // The stretch gives the record's page the height the close button leaves.
    column->addWidget(page, 1);
    QDialog *sheet = makeSheet(m_session, window(), content, QSize(1000, 700), QStringLiteral("recordSheet"));
    // The button is inside the sheet it closes; the sheet stands as the receiver, so the
    // connection ends with it.
    connect(close, &ui::Tappable::clicked, sheet, &QDialog::close);
    // open() makes the dialog modal to its window and returns at once, so the caller gets the
    // sheet while it is still up.
    sheet->open();
    return sheet;
}

void FeatureModuelSingleView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Coming back to the page loads it afresh. In between, the rows stay as they were worked out
    // unless loadModuleFigures() is called directly.
    loadModuleFigures();
}

#include "moc_featuremoduelsingleview.cpp"
