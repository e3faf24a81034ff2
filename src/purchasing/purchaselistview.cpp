/*
 * Shows purchase orders as painted cards, with the page of the selected order beside them. The
 * product model holds both the chosen tab and the loaded orders: a tab change goes to it, its
 * signal triggers a load, and the list change that follows resets the cards, swaps in the empty
 * view if needed and brings the page into line. The selection is kept here as an order id, so it
 * survives a reload in which rows move. The same card delegate also serves a plain list that holds
 * its own copy of some orders.
 */
#include "purchasing/purchaselistview.h"

#include "model/dates.h"
#include "products/data/productmodel.h"
#include "purchasing/data/purchaseitemmodels.h"
#include "purchasing/data/purchaserules.h"
#include "purchasing/data/purchasingdata.h"
#include "purchasing/purchaserecordview.h"
#include "store/session.h"
#include "store/teammodel.h"
#include "ui/colors.h"
#include "ui/pagefiller.h"
#include "ui/pickers.h"
#include "ui/rowpictures.h"
#include "ui/smallviews.h"
#include "ui/style.h"
#include "ui/thumbnailview.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QShowEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

const QStringList kTabs {QStringLiteral("进行中"), QStringLiteral("已完成"), QStringLiteral("已取消")};
// Both heights are used by sizeHint and by paint; the card only fits its row while the two add
// them up in the same way.
constexpr int kHeaderHeight = 34;
constexpr int kCellHeight = 42;

// The cards of the team's balance currency, their pictures from the session's image cache.
PurchaseCardDelegate *cardDelegate(
    Session &session, std::function<const PurchaseOrder &(int row)> order, QListView *list)
{
    // The picture loader belongs to the list. A picture that arrives later must trigger a repaint
    // of the viewport, because the cards are painted and have no widget that could update itself.
    auto *pictures = new ui::RowPictures(session.imageCache(), list);
    QObject::connect(
        pictures, &ui::RowPictures::pictureReady, list->viewport(), qOverload<>(&QWidget::update));
    list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list->setFont(ui::textFont(ui::TextStyle::footnote));
    // Decimal places and currency symbol are passed as functions, so each paint uses the team's
    // present preference. They hold the session by reference, so it has to outlive the list.
    return new PurchaseCardDelegate(
        std::move(order),
        [&session] { return int(session.team()->team().preference.CurrencySymbol.percition); },
        [&session] { return session.team()->team().preference.CurrencySymbol.balance; }, pictures, list);
}

} // namespace

PurchaseCardDelegate::PurchaseCardDelegate(std::function<const PurchaseOrder &(int row)> order,
    std::function<int()> places, std::function<QString()> balance, ui::RowPictures *pictures, QObject *parent)
    : QStyledItemDelegate(parent)
    , m_order(std::move(order))
    , m_places(std::move(places))
    , m_balance(std::move(balance))
    , m_pictures(pictures)
{
}

QSize PurchaseCardDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const
{
    // Two cells share a grid row, rounded up. Three cells give 2 rows and a height of 68 + 20 + 84
    // + 8 = 180; the 8 is the inset of 4 above and below the card. An order without cells still
    // gets one row, which makes 138.
    const qsizetype cells = purchasing::purchaseCardCells(m_order(index.row())).size();
    const int gridRows = int((cells + 1) / 2);
    return QSize(280, kHeaderHeight * 2 + 20 + qMax(1, gridRows) * kCellHeight + 8);
}

void PurchaseCardDelegate::paint(
    QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const PurchaseOrder &order = m_order(index.row());
    const QRectF card = QRectF(option.rect).adjusted(4, 4, -4, -4);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(card, 5, 5);
    // The clip rounds the corners of everything drawn from here on, and it is undone by the
    // restore at the end.
    painter->setClipPath(clip);
    const bool selected = option.state & QStyle::State_Selected;
    painter->fillRect(
        card, selected ? option.palette.highlight().color().lighter(170) : option.palette.base().color());
    const QColor grey(128, 128, 128, 128);
    const QColor black = ui::ColorRef::named(QStringLiteral("black")).resolve();
    QFont footnote = ui::textFont(ui::TextStyle::footnote);
    QFont caption = ui::textFont(ui::TextStyle::caption);

    painter->setFont(footnote);
    painter->setPen(black);
    QRectF header(card.left() + 8, card.top(), card.width() - 16, kHeaderHeight);
    painter->drawText(header, Qt::AlignLeft | Qt::AlignVCenter,
        shortDateString(order.meta.timeStamp) + QStringLiteral("  PO# ") + order.meta.poNum);
    painter->drawText(
        header, Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("状态：") + order.meta.status);
    painter->setPen(grey);
    painter->drawLine(QPointF(card.left(), header.bottom()), QPointF(card.right(), header.bottom()));

    const QList<purchasing::PurchaseCardCell> cells = purchasing::purchaseCardCells(order);
    // Has to match the row count in sizeHint. For three cells the parts are 34 for the header, 104
    // for the grid and 34 for the footer, together 172, which is the 180 of the row less its
    // insets.
    const int gridRows = qMax(1, int((cells.size() + 1) / 2));
    QRectF grid(card.left(), header.bottom(), card.width(), gridRows * kCellHeight + 20);
    painter->fillRect(grid, ui::ColorRef::named(QStringLiteral("bg1")).resolve());
    const qreal cellWidth = (grid.width() - 20) / 2;
    painter->setFont(caption);
    for (qsizetype i = 0; i < cells.size(); ++i) {
        const purchasing::PurchaseCardCell &cell = cells[i];
        // Cells run left to right, then down: cell 3 lands in column 1 of row 1. On a card 272
        // wide, cellWidth is 126 and the frame 120, which leaves a gap of 6 to the next cell.
        const QRectF frame(grid.left() + 10 + (i % 2) * cellWidth, grid.top() + 10 + (i / 2) * kCellHeight,
            cellWidth - 6, kCellHeight - 6);
        const QImage picture = m_pictures && !cell.productMeta.image.isEmpty()
            ? m_pictures->picture(cell.productMeta.image, QSize(60, 60))
            : QImage();
        const QRectF thumb(frame.left(), frame.top() + (frame.height() - 30) / 2, 30, 30);
        ui::paintThumbnail(*painter, thumb, picture, true, 5);
        painter->setPen(black);
        // The text gives up 36 for the thumbnail and its gap and 28 for the line count on the
        // right, so a frame of 120 leaves 56 for the two elided lines.
        const QRectF text(thumb.right() + 6, frame.top(), frame.width() - 36 - 28, frame.height());
        const QFontMetrics metrics(caption);
        painter->drawText(text.adjusted(0, 2, 0, 0), Qt::AlignLeft | Qt::AlignTop,
            metrics.elidedText(
                cell.productMeta.brandName + cell.productMeta.season, Qt::ElideRight, int(text.width())));
        painter->drawText(text.adjusted(0, 0, 0, -2), Qt::AlignLeft | Qt::AlignBottom,
            metrics.elidedText(cell.productMeta.name, Qt::ElideRight, int(text.width())));
        painter->drawText(frame, Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("%1款").arg(cell.lines));
    }
    painter->setPen(grey);
    painter->drawLine(QPointF(card.left(), grid.bottom()), QPointF(card.right(), grid.bottom()));

    painter->setFont(footnote);
    painter->setPen(black);
    // The first two footer texts go to the left and the remaining ones to the right, so their
    // order in cardFooterTexts decides the side.
    const QStringList footer = purchasing::cardFooterTexts(order, m_places(), m_balance());
    QRectF foot(card.left() + 8, grid.bottom(), card.width() - 16, kHeaderHeight);
    painter->drawText(foot, Qt::AlignLeft | Qt::AlignVCenter, footer.mid(0, 2).join(QStringLiteral("  ")));
    painter->drawText(foot, Qt::AlignRight | Qt::AlignVCenter, footer.mid(2).join(QStringLiteral("  ")));
    painter->restore();
}

PurchaseCards::PurchaseCards(Session &session, QWidget *parent)
    : QListView(parent)
    , m_rows(new purchasing::RowTableModel(1, {}, this))
{
    setObjectName(QStringLiteral("PurchaseCards"));
    m_rows->rows = [this] { return int(m_purchases.size()); };
    // The id under UserRole lets a click handler find the order; the other roles stay empty
    // because the delegate draws the card straight from m_purchases.
    m_rows->value = [this](int row, int, int role) {
        return role == Qt::UserRole ? QVariant(m_purchases.at(row).id) : QVariant();
    };
    setModel(m_rows);
    setItemDelegate(cardDelegate(
        session, [this](int row) -> const PurchaseOrder & { return m_purchases.at(row); }, this));
}

void PurchaseCards::setPurchases(const QList<PurchaseOrder> &purchases)
{
    // The new list has to be in place before the reset, since the views then ask for its size and
    // the delegate reads its orders.
    m_purchases = purchases;
    m_rows->reload();
}

PurchaseListView::PurchaseListView(
    Session &session, PurchasingData &data, Navigator &navigator, QWidget *parent)
    : QWidget(parent)
    , m_session(session)
    , m_data(data)
    , m_navigator(navigator)
    , m_tabs(new ui::VerticalFilterView(data.product()->purchaseListNav(), kTabs))
    , m_items(new purchasing::RowTableModel(1, {}, this))
    , m_list(new QListView)
    , m_listArea(new QStackedWidget)
    , m_detailSlot(new QHBoxLayout)
{
    setObjectName(QStringLiteral("PurchaseListView"));
    setWindowTitle(QStringLiteral("采购单"));
    ProductModel *products = data.product();
    m_items->rows = [products] { return int(products->purchaseList().size()); };
    // The cells carry no data of their own: the delegate reads the order from the product model by
    // row.
    m_items->value = [](int, int, int) { return QVariant(); };
    // These two feed the view's paging: while the product model reports more orders, the view can
    // ask for the next ones, and false continues the list instead of starting it again.
    m_items->hasMore = [products] { return products->purchaseListHasMore(); };
    m_items->more = [products] { products->loadPurchaseList(false); };
    m_list->setObjectName(QStringLiteral("purchaseCards"));
    m_list->setModel(m_items);
    m_list->setItemDelegate(cardDelegate(
        session, [products](int row) -> const PurchaseOrder & { return products->purchaseList().at(row); },
        m_list));
    connect(m_list, &QListView::clicked, this,
        [this, products](const QModelIndex &index) { select(products->purchaseList().at(index.row()).id); });
    ui::PageFiller::attach(m_list);

    // The stack's order matters: index 0 is the empty view and index 1 the list, and listChanged
    // switches by these numbers.
    m_emptyView = new ui::EmptyListView(products->purchaseListNav(), true, session.teamId());
    m_listArea->addWidget(m_emptyView);
    m_listArea->addWidget(m_list);
    m_listArea->setFixedWidth(300);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->setAlignment(Qt::AlignTop);
    row->addWidget(m_tabs, 0, Qt::AlignTop);
    row->addWidget(m_listArea);
    row->addLayout(m_detailSlot, 1);

    connect(m_tabs, &ui::VerticalFilterView::selectionChanged, products, &ProductModel::setPurchaseListNav);
    // The tab lives in the product model, so a click on a tab and a call to setTab take the same
    // route: the model announces the change, the tabs follow it and the list is loaded from its
    // start.
    connect(products, &ProductModel::purchaseListNavChanged, this, [this, products] {
        m_tabs->setSelection(products->purchaseListNav());
        products->loadPurchaseList(true);
    });
    connect(products, &ProductModel::purchaseListChanged, this, &PurchaseListView::listChanged);
    // Orders may have been loaded before the signal was connected, so the first display is done by
    // hand.
    listChanged();
}

void PurchaseListView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, for example when a minimised window is
    // restored; those keep the list as it is.
    if (!event->spontaneous()) reload();
}

void PurchaseListView::reload()
{
    ProductModel *products = m_data.product();
    products->loadPurchaseList(true);
    // The first order is opened only while nothing is selected, so returning to the screen keeps
    // the order that was last chosen.
    if (m_purchaseNavigator.isEmpty() && !products->purchaseList().isEmpty())
        select(products->purchaseList().constFirst().id);
}

void PurchaseListView::setTab(const QString &tab)
{
    m_data.product()->setPurchaseListNav(tab);
}

void PurchaseListView::listChanged()
{
    const QList<PurchaseOrder> &list = m_data.product()->purchaseList();
    m_items->reload();
    // The empty view is built for one tab, so it is made again for the present one. Deleting it
    // takes it out of the stack, and inserting the new one at 0 puts the list back at index 1.
    delete m_emptyView;
    m_emptyView = new ui::EmptyListView(m_data.product()->purchaseListNav(), true, m_session.teamId());
    m_listArea->insertWidget(0, m_emptyView);
    m_listArea->setCurrentIndex(list.isEmpty() ? 0 : 1);
    // Has to follow the reset above, which cleared the visible selection that showDetail restores.
    showDetail();
}

void PurchaseListView::select(const QString &purchaseId)
{
    // Choosing the same order again leaves its page alone. An id that is not in the list is
    // accepted, but showDetail then shows no page.
    if (m_purchaseNavigator == purchaseId) return;
    m_purchaseNavigator = purchaseId;
    showDetail();
}

void PurchaseListView::showDetail()
{
    // Matches row highlight and page to the selected id. If the order is not in the list, for
    // instance after a change of tab, the page is removed but the id is kept, so the order opens
    // again when a later list contains it.
    const QList<PurchaseOrder> &list = m_data.product()->purchaseList();
    const auto found = std::find_if(list.cbegin(), list.cend(),
        [&](const PurchaseOrder &order) { return order.id == m_purchaseNavigator; });
    // Selecting through the selection model does not emit clicked, so this does not lead back into
    // select.
    for (int row = 0; row < list.size(); ++row)
        if (list[row].id == m_purchaseNavigator)
            m_list->selectionModel()->select(m_items->index(row, 0), QItemSelectionModel::ClearAndSelect);
    if (found == list.cend()) {
        delete m_detail;
        m_detail = nullptr;
        return;
    }
    // The page keeps its working copy while it shows the same order; a new order gets a new page.
    if (m_detail && m_detail->property("purchaseId").toString() == found->id) return;
    delete m_detail;
    m_detail = new PurchaseRecordView(m_session, m_data, m_navigator, *found, {}, false);
    // The id is stored on the page so that the next call can tell whether it already shows this
    // order.
    m_detail->setProperty("purchaseId", found->id);
    m_detailSlot->addWidget(m_detail);
}

void PurchaseListView::toggleAddButton()
{
    // Two quick presses open one sheet.
    if (m_createPage) return;
    QDialog *sheet = openNewPurchaseSheet(m_session, m_data, m_navigator, {}, QSize(800, 650), this);
    // The pointer is a QPointer and the sheet deletes itself on close, so it turns null by then
    // and the button works again.
    m_createPage = sheet->findChild<PurchaseRecordView *>();
}

#include "moc_purchaselistview.cpp"
