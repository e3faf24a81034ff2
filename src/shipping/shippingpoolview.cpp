/*
 * Shows the open shipments as a hand-painted list beside a page for one of them. A click in the
 * list just writes the shipment id to the store; the store's shippingNavigatorChanged signal then
 * brings showNavigated to create, retarget or drop the detail page. The store thus holds the
 * choice and the detail page follows it.
 */
#include "shipping/shippingpoolview.h"

#include "model/dates.h"
#include "shipping/shippingdetailview.h"
#include "store/firestoremanager.h"
#include "store/shippingrules.h"
#include "ui/colors.h"
#include "ui/smallviews.h"
#include "ui/style.h"

#include <QHBoxLayout>
#include <QListView>
#include <QPainter>

void ShippingRowDelegate::paint(
    QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The record is read through the concrete model type and not through data roles, so a view
    // over another model, such as a proxy, would get blank rows.
    const auto *pool = dynamic_cast<const RecordListModel<Shipping> *>(index.model());
    if (!pool) return;
    const Shipping &shipping = pool->recordAt(index.row());
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const bool selected = option.state & QStyle::State_Selected;
    painter->setPen(Qt::NoPen);
    painter->setBrush(selected ? ui::namedColor(u"bg") : option.palette.base().color());
    painter->drawRoundedRect(option.rect.adjusted(4, 3, -4, -3), 10, 10);

    const QRect inner = option.rect.adjusted(14, 9, -14, -9);
    const QFont bold = ui::textFont(ui::TextStyle::headline, true);
    const QFont plain = ui::textFont(ui::TextStyle::footnote);
    // The chip grows with the status text, 10 px on each side, and the number to its right gives
    // up that much width.
    const QRect chip(
        inner.left(), inner.top(), QFontMetrics(plain).horizontalAdvance(shipping.status) + 20, 22);
    painter->setBrush(ui::namedColor(u"bg"));
    painter->drawRoundedRect(chip, 6, 6);
    painter->setFont(plain);
    painter->setPen(ui::namedColor(u"black"));
    painter->drawText(chip, Qt::AlignCenter, shipping.status);
    painter->setFont(bold);
    painter->setPen(option.palette.text().color());
    painter->drawText(QRect(chip.right() + 10, inner.top(), inner.width() - chip.width() - 10, 22),
        Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Ref#:") + shipping.shipmetNumber);
    painter->setFont(plain);
    painter->setPen(QColor(142, 142, 147));
    painter->drawText(QRect(inner.left(), inner.top() + 28, inner.width(), 18),
        Qt::AlignLeft | Qt::AlignVCenter,
        QStringLiteral("创建: %1 · %2 件 · 前序运单 %3")
            .arg(shortDateString(shipping.shippingDate))
            .arg(shipping.bindLineItems.size())
            .arg(shipping.tracking.size()));
    const QString balance
        = shipping.sharedCostComplete ? QStringLiteral("运费分配完成") : QStringLiteral("未分摊前序运费");
    painter->setPen(shipping.sharedCostComplete ? QColor(142, 142, 147) : QColor(220, 60, 50));
    painter->drawText(QRect(inner.left(), inner.top() + 48, inner.width(), 18),
        Qt::AlignLeft | Qt::AlignVCenter,
        balance + QStringLiteral(" · 运费 ") + shipping.shippingCost.toString());
    painter->restore();
}

// The height has to hold the fixed offsets in paint: the last line starts 48 px below the 9 px
// inset and is 18 px high, so it ends at 75 of the 86.
QSize ShippingRowDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    return QSize(300, 86);
}

ShippingPoolView::ShippingPoolView(FirestoreManager &store, imagecache::ImageCache *images, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
    , m_images(images)
{
    setObjectName(QStringLiteral("ShippingListView"));
    m_list = new QListView;
    m_list->setModel(store.activeShippingPoolModel());
    m_list->setModelColumn(0);
    // A view does not take ownership of its delegate, hence the list as parent.
    m_list->setItemDelegate(new ShippingRowDelegate(m_list));
    m_list->setFixedWidth(320);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    // setModel creates the selection model, so this has to come after it.
    new SelectionKeeper(m_list->selectionModel());
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex &index) {
        m_store.setShippingNavigator(index.data(LiveListModel::IdRole).toString());
    });
    m_placeholder = new ui::EmptyListView(QStringLiteral("运单"), true, store.team()->team().id);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_list);
    layout->addWidget(m_placeholder, 1);
    connect(&store, &FirestoreManager::shippingNavigatorChanged, this, &ShippingPoolView::showNavigated);
    // The store may already name a shipment before this view exists, and no signal would come for
    // that one.
    showNavigated();
}

void ShippingPoolView::showNavigated()
{
    const std::optional<QString> id = m_store.shippingNavigator();
    if (!id || id->isEmpty()) {
        // Deletion is deferred because the change may start inside the detail page itself. clear()
        // makes detail() null at once, so the next id gets a fresh page.
        if (m_detail) m_detail->deleteLater();
        m_detail.clear();
        m_placeholder->show();
        return;
    }
    if (!m_detail) {
        m_detail = new ShippingDetailView(m_store, *id, m_images);
        layout()->addWidget(m_detail);
        m_placeholder->hide();
        return;
    }
    m_detail->setCurrentShippingId(*id);
}
