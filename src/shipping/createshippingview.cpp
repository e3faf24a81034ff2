/*
 * Lets the user tick unshipped line items and pack them into a shipment. The model flattens the
 * items into rows with a header per status and keeps the ticked items, the delegate paints both
 * kinds of row, and the sheet loads the items each time the application shows it. Confirming
 * either adds the ticked items to the given shipment or creates a new one from them, and then
 * emits finished, which also ends the sheet after a failure.
 */
#include "shipping/createshippingview.h"

#include "model/failurereason.h"
#include "platform/imagecache/imagecache.h"
#include "shipping/data/shippingdata.h"
#include "shipping/data/shippingrules.h"
#include "store/session.h"
#include "store/teammodel.h"
#include "ui/buttons.h"
#include "ui/smallviews.h"
#include "ui/style.h"
#include "ui/thumbnailview.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QShowEvent>
#include <QVBoxLayout>

namespace {

// A header row is 34 + 8 = 42 high; paint takes 4 off at the top and the bottom, which leaves 34
// for the text.
constexpr int kHeaderHeight = 34;
constexpr int kSpacing = 8;

} // namespace

// ---- UnbindedLineItemModel -------------------------------------------------------------------------

UnbindedLineItemModel::UnbindedLineItemModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

// Rows come out as the input item, then each status header with its items. With input A and a list
// of A and B in status x and C in y, sections x, y give: A, header x, B, header y, C. The list is
// taken by value, so removing A touches only this copy.
void UnbindedLineItemModel::setItems(std::optional<OrderLineItem> inputLineItem,
    QList<OrderLineItem> unbinded, const std::function<QString(const QString &)> &clientLabel)
{
    // An empty clientLabel is allowed and gives an empty client text; calling an empty
    // std::function would throw.
    const auto clientOf
        = [&](const OrderLineItem &item) { return clientLabel ? clientLabel(item.bindContact) : QString(); };
    beginResetModel();
    m_rows.clear();
    // The input item leads without a header, and only while it belongs to no shipment.
    if (inputLineItem && inputLineItem->bindShipping.isEmpty())
        m_rows.append({{}, *inputLineItem, false, clientOf(*inputLineItem)});
    // Matched by id, so the item the sheet was opened from does not appear a second time under its
    // status.
    if (inputLineItem)
        unbinded.removeIf([&](const OrderLineItem &item) { return item.id == inputLineItem->id; });
    for (const QString &status : unbindedSections(unbinded)) {
        m_rows.append({status, {}, true, {}});
        for (const OrderLineItem &item : std::as_const(unbinded))
            if (item.status == status) m_rows.append({{}, item, false, clientOf(item)});
    }
    endResetModel();
}

int UnbindedLineItemModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant UnbindedLineItemModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size()) return {};
    const Row &row = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return row.isHeader ? row.header : row.item.brand + QLatin1Char(' ') + row.item.description;
    case IsHeaderRole:
        return row.isHeader;
    case TickedRole:
        // A tick is looked up by the item's value and not by row number, so it does not depend on
        // where the item stands.
        return !row.isHeader && m_selected.contains(row.item);
    case ClientRole:
        return row.client;
    default:
        return {};
    }
}

bool UnbindedLineItemModel::isHeader(int row) const
{
    return row >= 0 && row < m_rows.size() && m_rows.at(row).isHeader;
}

// Null for a header or a row out of range. The pointer leads into m_rows and holds only until the
// next setItems.
const OrderLineItem *UnbindedLineItemModel::lineItemAt(int row) const
{
    if (row < 0 || row >= m_rows.size() || m_rows.at(row).isHeader) return nullptr;
    return &m_rows.at(row).item;
}

void UnbindedLineItemModel::toggle(int row)
{
    const OrderLineItem *item = lineItemAt(row);
    // A click on a header lands here too and changes nothing.
    if (!item) return;
    toggleLineItem(m_selected, *item);
    const QModelIndex changed = index(row);
    // Naming the one row and role lets the view repaint that row without a reset, which would lose
    // the scroll position.
    Q_EMIT dataChanged(changed, changed, {TickedRole});
}

QStringList UnbindedLineItemModel::sections() const
{
    QStringList titles;
    for (const Row &row : m_rows)
        if (row.isHeader) titles.append(row.header);
    return titles;
}

// ---- UnbindedLineItemDelegate ----------------------------------------------------------------------

UnbindedLineItemDelegate::UnbindedLineItemDelegate(
    UnbindedLineItemModel &model, Session &session, imagecache::ImageCache *images, QObject *parent)
    : QStyledItemDelegate(parent)
    , m_model(model)
    , m_session(session)
    , m_images(images)
{
    // The cache is optional; without it the rows are painted with no picture. A failed load is
    // passed on like a finished one, so the row is painted again in both cases.
    if (images) {
        connect(images, &imagecache::ImageCache::imageReady, this, &UnbindedLineItemDelegate::pictureArrived);
        connect(
            images, &imagecache::ImageCache::imageFailed, this, &UnbindedLineItemDelegate::pictureArrived);
    }
}

QSize UnbindedLineItemDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const
{
    // The width of 0 leaves the width to the list, which stretches its rows to the viewport.
    if (m_model.isHeader(index.row())) return {0, kHeaderHeight + kSpacing};
    return {0, kCardHeight + kRowGap};
}

void UnbindedLineItemDelegate::paint(
    QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const OrderLineItem *item = m_model.lineItemAt(index.row());
    // No line item means a header row here, so only the status text is drawn.
    if (!item) {
        painter->save();
        const QRect area = option.rect.adjusted(2, kSpacing / 2, 0, -kSpacing / 2);
        painter->setFont(ui::textFont(ui::TextStyle::body, true));
        painter->setPen(ui::namedColor(u"black"));
        painter->drawText(area, Qt::AlignLeft | Qt::AlignBottom, index.data().toString());
        painter->restore();
        return;
    }
    // The card keeps its height; the taller picture reaches into the gap between rows.
    const QRectF card = QRectF(option.rect).adjusted(0, kRowGap / 2.0, 0, -kRowGap / 2.0);
    // Stays a null image when there is no cache or the item has no image.
    QImage picture;
    if (m_images && !item->image.isEmpty())
        picture = m_images->image(item->image, ui::thumbnailTarget(ui::kLineItemPreviewPicture));
    ui::paintLineItemPreview(*painter, card, *item, m_session.team()->team().preference.CurrencySymbol,
        picture, index.data(UnbindedLineItemModel::ClientRole).toString());
    if (index.data(UnbindedLineItemModel::TickedRole).toBool()) {
        // Card and picture overlap, so they are joined into one path: filled one after the other,
        // the shared area would be multiplied by green twice and turn darker.
        QPainterPath row;
        row.addRoundedRect(card, 10, 10);
        QPainterPath frame;
        frame.addRoundedRect(ui::lineItemPreviewPicture(card), 10, 10);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // Multiply tints what is already painted, so text and picture stay visible under the
        // green; it must therefore come after the preview.
        painter->setCompositionMode(QPainter::CompositionMode_Multiply);
        painter->fillPath(row.united(frame), ui::namedColor(u"green"));
        painter->restore();
    }
}

// ---- CreateShippingView ----------------------------------------------------------------------------

CreateShippingView::CreateShippingView(ShippingData &data, std::optional<OrderLineItem> inputLineItem,
    std::optional<Shipping> shippingObj, imagecache::ImageCache *images, QWidget *parent)
    : QWidget(parent)
    , m_data(data)
    , m_inputLineItem(std::move(inputLineItem))
    , m_shippingObj(std::move(shippingObj))
    , m_model(new UnbindedLineItemModel(this))
    , m_list(new QListView)
{
    auto *layout = new QVBoxLayout(this);
    auto *header = new QHBoxLayout;
    header->setContentsMargins(0, 20, 0, 10);
    auto *titles = new QVBoxLayout;
    auto *title = new QLabel(this->title());
    title->setObjectName(QStringLiteral("title"));
    title->setFont(ui::textFont(ui::TextStyle::title, true));
    auto *subtitle = new QLabel(QStringLiteral("选择未发货的的子订单"));
    subtitle->setFont(ui::textFont(ui::TextStyle::subheadline));
    titles->addWidget(title);
    titles->addWidget(subtitle);
    header->addLayout(titles);
    header->addStretch();
    auto *close = new ui::CircleButton(QStringLiteral("xmark"));
    close->setObjectName(QStringLiteral("close"));
    close->setFixedSize(40, 40);
    auto *confirm = new ui::CircleButton(QStringLiteral("checkmark"));
    confirm->setObjectName(QStringLiteral("save"));
    confirm->setFixedSize(40, 40);
    header->addWidget(close);
    header->addWidget(confirm);
    layout->addLayout(header);

    m_list->setModel(m_model);
    // With nothing unshipped, the sheet shows its header alone.
    m_list->setProperty("blankWhenEmpty", true);
    auto *delegate = new UnbindedLineItemDelegate(*m_model, m_data.session(), images, m_list);
    m_list->setItemDelegate(delegate);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Headers and cards differ in height, so the list must ask for the size of each row.
    m_list->setUniformItemSizes(false);
    m_list->viewport()->setAutoFillBackground(false);
    layout->addWidget(m_list, 1);
    // Puts the input item on screen at once; the rest follows when the sheet is shown.
    m_model->setItems(
        m_inputLineItem, {}, [this](const QString &clientId) { return m_data.clientLabel(clientId); });

    // One finished picture repaints the whole viewport. qOverload<> picks the update() without
    // arguments.
    connect(delegate, &UnbindedLineItemDelegate::pictureArrived, m_list->viewport(),
        qOverload<>(&QWidget::update));
    // The amounts are in the team's currencies.
    connect(
        m_data.session().team(), &TeamModel::teamChanged, m_list->viewport(), qOverload<>(&QWidget::update));
    // Selection is off in the list, so a click goes straight to the model, which keeps the ticks
    // itself.
    connect(m_list, &QListView::clicked, this,
        [this](const QModelIndex &index) { m_model->toggle(index.row()); });
    connect(close, &ui::Tappable::clicked, this, &CreateShippingView::finished);
    connect(confirm, &ui::Tappable::clicked, this, &CreateShippingView::save);
}

QString CreateShippingView::title() const
{
    return m_inputLineItem ? QStringLiteral("创建运单") : QStringLiteral("往箱中添加物品");
}

void CreateShippingView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A spontaneous show comes from the window system, for example after minimising, and does not
    // read the items again.
    if (!event->spontaneous()) getUnbindedLineItems();
}

void CreateShippingView::getUnbindedLineItems()
{
    // A failed read counts as an empty list and shows no message; the input item, if unshipped,
    // still appears.
    const Result<QList<OrderLineItem>> read = m_data.operations().getUnbindedLineItems();
    const QList<OrderLineItem> selected = m_model->selected();
    m_model->setItems(m_inputLineItem, read ? *read : QList<OrderLineItem>(),
        [this](const QString &clientId) { return m_data.clientLabel(clientId); });
    // Ticks survive a second showing; the model starts without them.
    for (const OrderLineItem &item : selected)
        for (int row = 0; row < m_model->rowCount(); ++row)
            if (const OrderLineItem *shown = m_model->lineItemAt(row); shown && *shown == item)
                m_model->toggle(row);
}

namespace {

// Shipment and items are taken by value because the coroutine outlives the call in save, where
// references to locals would dangle. `data` is held by reference across the wait and has to
// outlive it.
QCoro::Task<void> addThenFinish(
    ShippingData &data, Shipping shipping, QList<OrderLineItem> items, QPointer<CreateShippingView> view)
{
    const Result<void> added
        = co_await data.operations().addLineItemsToShipping(std::move(shipping), std::move(items));
    // A FailedPrecondition gets no toast here; other errors do. Either way the sheet is then told
    // to finish.
    if (!added && added.error().code != ErrorCode::FailedPrecondition)
        data.session().presentToast(
            ToastState::faild, QStringLiteral("保存失败"), failureReason(added.error()));
    // The sheet may have been closed during the write, so the guarded pointer is checked first.
    if (view) Q_EMIT view->finished();
}

} // namespace

void CreateShippingView::save()
{
    // The sheet is closing: a second tap must not pack the same items again.
    if (m_saving) return;
    // Not cleared in this method: one sheet saves at most once, and a failed write also ends in
    // finished instead of a second try.
    m_saving = true;
    const QList<OrderLineItem> chosen = m_model->selected();
    // Confirming with nothing ticked just closes the sheet and writes nothing.
    if (chosen.isEmpty()) {
        Q_EMIT finished();
    } else if (m_shippingObj && !m_inputLineItem) {
        auto task = addThenFinish(m_data, *m_shippingObj, chosen, QPointer<CreateShippingView>(this));
        // A QCoro task starts at once and runs on after its task object is gone, so dropping it
        // does not stop the write. finished follows later, from the coroutine.
        Q_UNUSED(task)
    } else {
        // From a line item or from the shipment list: a new box. The store opens it once written.
        const Result<Shipping> created = m_data.operations().createShipping(chosen);
        if (!created && created.error().code != ErrorCode::FailedPrecondition)
            m_data.session().presentToast(
                ToastState::faild, QStringLiteral("创建失败"), failureReason(created.error()));
        Q_EMIT finished();
    }
    // Runs in all three cases. When items are added to a shipment, the write may still be under
    // way at this point.
    m_data.setOrderNavigator(std::nullopt);
}

#include "moc_createshippingview.cpp"
