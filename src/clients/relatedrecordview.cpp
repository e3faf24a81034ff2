/*
 * Fetches a client's related records page by page and shows them as lines of text, with a button
 * that asks for more. Showing a client and tab empties the model and loads from the start, while
 * the button continues from the model's cursor. Each accepted reply is added to the records
 * already held, and the text is built again from them. A generation number in the view ties a
 * reply to the newest request, so a late answer to an older one is dropped.
 */
#include "clients/relatedrecordview.h"

#include "ui/style.h"

#include <QDateTime>
#include <QListView>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The date is in local time, so one timestamp can read differently on two machines: 0 gives
// 1970-01-01 in UTC but 1969-12-31 in New York.
QString day(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds).toString(QStringLiteral("yyyy-MM-dd"));
}

} // namespace

int RelatedRecordsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_lines.size());
}

QVariant RelatedRecordsModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    if (role == Qt::DisplayRole) return m_lines.at(index.row());
    return {};
}

void RelatedRecordsModel::reset(const QString &tab)
{
    beginResetModel();
    m_tab = tab;
    m_records = {};
    m_lines.clear();
    endResetModel();
}

QStringList RelatedRecordsModel::lines() const
{
    QStringList out;
    if (m_tab == QLatin1String("order")) {
        for (const OrderLineItem &item : m_records.LineItemList)
            out.append(QStringLiteral("%1  %2  %3 %4  ×%5")
                           .arg(day(item.timeStamp), item.status, item.brand, item.sku)
                           .arg(item.qty));
    } else if (m_tab == QLatin1String("shipping")) {
        // A manifest holds only the ids of its shipment and line item, so both are looked up among
        // the records loaded so far. An id that is not found leaves its part of the line blank.
        for (const Manifest &manifest : m_records.ManifestList) {
            QString number;
            for (const Shipping &shipping : m_records.shippingList) {
                if (shipping.id == manifest.bindShippingId) number = shipping.shipmetNumber;
            }
            QString sku;
            for (const OrderLineItem &item : m_records.LineItemList) {
                if (item.id == manifest.bindLineItemId) sku = item.brand + QLatin1Char(' ') + item.sku;
            }
            out.append(QStringLiteral("%1  运单 %2  %3").arg(day(manifest.timeStamp), number, sku));
        }
    } else if (m_tab == QLatin1String("receipt")) {
        for (const Document &document : m_records.receiptList)
            out.append(
                QStringLiteral("%1  %2  %3").arg(day(document.timeStamp), document.category, document.path));
    }
    return out;
}

bool RelatedRecordsModel::append(const RelateRecords &page)
{
    const bool empty
        = page.LineItemList.isEmpty() && page.ManifestList.isEmpty() && page.receiptList.isEmpty();
    if (empty) return false;
    m_records.LineItemList.append(page.LineItemList);
    m_records.shippingList.append(page.shippingList);
    m_records.ManifestList.append(page.ManifestList);
    m_records.receiptList.append(page.receiptList);
    // Built from all the held records, not just the new page, because a manifest can refer to a
    // shipment or line item that an earlier page brought.
    const QStringList next = lines();
    const int first = int(m_lines.size());
    // The view must be told the new row range before the lines change. With 20 lines held and 40
    // built, rows 20 to 39 are announced.
    if (next.size() > first) {
        beginInsertRows({}, first, int(next.size()) - 1);
        m_lines = next;
        endInsertRows();
    } else {
        m_lines = next;
        Q_EMIT dataChanged(index(0), index(int(m_lines.size()) - 1));
    }
    return true;
}

// The cursor comes from the list that gives the tab its rows, so the shipping tab continues from
// its last manifest, not its last shipment. With nothing loaded it holds no record.
RelatedRecordCursor RelatedRecordsModel::cursor() const
{
    if (m_tab == QLatin1String("order") && !m_records.LineItemList.isEmpty())
        return m_records.LineItemList.last();
    if (m_tab == QLatin1String("shipping") && !m_records.ManifestList.isEmpty())
        return m_records.ManifestList.last();
    if (m_tab == QLatin1String("receipt") && !m_records.receiptList.isEmpty())
        return m_records.receiptList.last();
    return std::monostate {};
}

RelatedRecordView::RelatedRecordView(ClientModel &clients, QWidget *parent)
    : QWidget(parent)
    , m_clients(clients)
    , m_model(new RelatedRecordsModel(this))
    , m_view(new QListView)
    , m_more(new QPushButton(QStringLiteral("加载更多")))
{
    setObjectName(QStringLiteral("RelatedRecordView"));
    m_view->setModel(m_model);
    m_view->setFont(ui::textFont(ui::TextStyle::subheadline));
    m_view->setUniformItemSizes(true);
    m_view->setFrameShape(QFrame::NoFrame);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_view, 1);
    column->addWidget(m_more, 0, Qt::AlignHCenter);
    m_more->setVisible(false);
    connect(m_more, &QPushButton::clicked, this, [this] { loadMore(); });
}

void RelatedRecordView::show(const QString &clientDocId, const QString &tab)
{
    m_clientId = clientDocId;
    m_tab = tab;
    m_model->reset(tab);
    load(true);
}

QCoro::Task<void> RelatedRecordView::loadMore()
{
    return load(false);
}

QCoro::Task<void> RelatedRecordView::load(bool first)
{
    // The widget can be destroyed while the request is under way, so the code after the wait
    // checks this pointer before touching a member.
    QPointer<RelatedRecordView> self(this);
    // Every load takes a new number, paging included. Two quick clicks ask with the same cursor,
    // and only the later reply is appended, so the page does not appear twice.
    const quint64 generation = ++m_generation;
    const RelatedRecordCursor cursor = first ? RelatedRecordCursor {} : m_model->cursor();
    const RelateRecords page = co_await m_clients.getRelatedRecordByClientID(m_clientId, m_tab, cursor);
    if (!self || generation != m_generation) co_return;
    m_model->append(page);
    const qsizetype size = m_tab == QLatin1String("order") ? page.LineItemList.size()
        : m_tab == QLatin1String("shipping")               ? page.ManifestList.size()
                                                           : page.receiptList.size();
    // A full page is taken to mean there may be more. If exactly 20 records exist the button
    // stays, the next page comes back empty, and the button then hides.
    m_more->setVisible(size >= 20);
}
