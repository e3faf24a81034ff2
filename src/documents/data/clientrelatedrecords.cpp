/*
 * Holds one tab of a client's records, read page by page, and keeps it level with the store.
 * show() reads the first page and loadNextPage() appends the one after the last record; both then
 * display the result and call follow(), which watches as many stored records as are shown. The
 * watch calls readAgain(), which reads from the first page up to the length shown. show() and
 * readAgain() raise m_generation, and a read that finds it changed after its co_await drops its
 * result. readAgain() is put off while a next page is on its way.
 */
#include "documents/data/clientrelatedrecords.h"

#include "documents/data/documentlistmodel.h"
#include "documents/data/documentrules.h"
#include "documents/data/documentsdata.h"
#include "model/dates.h"

#include <QPointer>
#include <algorithm>
#include <utility>

// Both lambdas keep a reference to clients, which must outlive this object. The captured pointer
// is not used before follow() starts a watch.
ClientRelatedRecords::ClientRelatedRecords(DocumentsData &data, ClientModel &clients, QObject *parent)
    : ClientRelatedRecords(
        data,
        [&clients](QString clientId, QString tab, RelatedRecordCursor cursor) {
            return clients.getRelatedRecordByClientID(std::move(clientId), std::move(tab), std::move(cursor));
        },
        [this, &clients](QString clientId, QString tab, int count, std::function<void()> changed) {
            return clients.watchRelatedRecords(clientId, tab, count, this, std::move(changed));
        },
        parent)
{
}

ClientRelatedRecords::ClientRelatedRecords(DocumentsData &data, Reader reader, Watch watch, QObject *parent)
    : QAbstractListModel(parent)
    , m_data(data)
    , m_read(std::move(reader))
    , m_watch(std::move(watch))
    , m_documents(new DocumentListModel(this))
{
}

ClientRelatedRecords::~ClientRelatedRecords()
{
    m_watching.remove();
}

bool ClientRelatedRecords::listsTab(const QString &tab)
{
    return tab == u"order" || tab == u"shipping" || tab == u"receipt";
}

void ClientRelatedRecords::notePage(const RelateRecords &page)
{
    // Counts the list the tab is paged by: for "shipping" the manifests, as the cursor is a
    // manifest. A page of 7 records does not end the tab; the next read, coming back empty, does.
    const qsizetype read = m_tab == u"order" ? page.LineItemList.size()
        : m_tab == u"shipping"               ? page.ManifestList.size()
                                             : page.receiptList.size();
    // Only an empty page ends the tab: how many records a page holds is the reader's.
    m_lastPageRead = read == 0;
}

qsizetype ClientRelatedRecords::shownCount() const
{
    return m_tab == u"order"   ? m_records.LineItemList.size()
        : m_tab == u"shipping" ? m_records.ManifestList.size()
                               : m_records.receiptList.size();
}

void ClientRelatedRecords::follow()
{
    // Watches at least one page, so a record added to a short or empty list is noticed too: with
    // 20 to a page, 7 shown gives 20 and 45 shown gives 45.
    const int count = int(std::max<qsizetype>(shownCount(), ClientModel::relatedPageSize));
    const QString watched = listsTab(m_tab) && m_watch
        ? m_clientId + u'\n' + m_tab + u'\n' + QString::number(count)
        : QString();
    // A new watch reports a first result and so causes another read; an unchanged key keeps the
    // watch there is.
    if (watched == m_watched) return;
    m_watching.remove();
    m_watched = watched;
    if (watched.isEmpty()) return;
    QPointer<ClientRelatedRecords> self(this);
    // The first result may hold a write made after the page was read: it is read again too.
    m_watching = m_watch(m_clientId, m_tab, count, [self] {
        if (self) QCoro::connect(self->readAgain(), self.data(), [] {});
    });
}

QCoro::Task<void> ClientRelatedRecords::readAgain()
{
    if (!listsTab(m_tab)) co_return;
    // Read once the page on its way is in, so neither read drops the other.
    m_readAgainAfterPage = m_pageInFlight;
    if (m_pageInFlight) co_return;
    QPointer<ClientRelatedRecords> self(this);
    // Makes an earlier show() or readAgain() that is still waiting drop its result. Client and tab
    // are copied below because the members may change during the waits.
    const quint64 generation = ++m_generation;
    const QString clientId = m_clientId;
    const QString tab = m_tab;
    const qsizetype shown = shownCount();
    QCoro::Task<RelateRecords> reading = m_read(clientId, tab, {});
    RelateRecords records = co_await std::move(reading);
    if (!self || generation != m_generation) co_return;
    notePage(records);
    const auto count = [&tab](const RelateRecords &r) {
        return tab == u"order"   ? r.LineItemList.size()
            : tab == u"shipping" ? r.ManifestList.size()
                                 : r.receiptList.size();
    };
    // Whole pages are read until the old length is reached: with 45 shown and pages of 20, it
    // stops at 60. An empty page ends it sooner, when records have gone. As the page before was
    // not empty, last() has a record to return.
    while (!m_lastPageRead && count(records) < shown) {
        RelatedRecordCursor cursor;
        if (tab == u"order") cursor = records.LineItemList.last();
        if (tab == u"shipping") cursor = records.ManifestList.last();
        if (tab == u"receipt") cursor = records.receiptList.last();
        QCoro::Task<RelateRecords> next = m_read(clientId, tab, cursor);
        const RelateRecords page = co_await std::move(next);
        if (!self || generation != m_generation) co_return;
        notePage(page);
        records.LineItemList.append(page.LineItemList);
        records.shippingList.append(page.shippingList);
        records.ManifestList.append(page.ManifestList);
        records.receiptList.append(page.receiptList);
    }
    // An unchanged result causes no model reset, which would clear the selection in views. It also
    // ends the round that a new watch's first result starts.
    if (records == m_records) co_return;
    m_records = std::move(records);
    showRecords();
    follow();
}

int ClientRelatedRecords::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_lines.size());
}

QVariant ClientRelatedRecords::data(const QModelIndex &index, int role) const
{
    Q_ASSERT(checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid));
    const int row = index.row();
    // lines() gives rows for "order" and "shipping" alone, so a row outside "order" is a manifest.
    const bool items = m_tab == u"order";
    switch (role) {
    case Qt::DisplayRole:
        return m_lines.at(row);
    case IdRole:
        if (items) return m_records.LineItemList.value(row).id;
        return m_records.ManifestList.value(row).bindLineItemId;
    case OpenIdRole:
        if (items) return m_records.LineItemList.value(row).bindOrder;
        return m_records.ManifestList.value(row).bindShippingId;
    default:
        return {};
    }
}

QStringList ClientRelatedRecords::lines() const
{
    QStringList out;
    if (m_tab == u"order") {
        for (const OrderLineItem &item : m_records.LineItemList)
            out << QStringLiteral("%1  %2  %3 %4 %5  ×%6")
                       .arg(shortDateString(item.timeStamp), item.status, item.brand, item.description,
                           item.size)
                       .arg(item.qty);
    } else if (m_tab == u"shipping") {
        // A manifest holds just the ids of its shipment and line item, so their texts are looked
        // up in the lists read with it. An id not found leaves its part blank; of two entries with
        // the same id the later wins.
        for (const Manifest &manifest : m_records.ManifestList) {
            QString number;
            for (const Shipping &shipping : m_records.shippingList)
                if (shipping.id == manifest.bindShippingId) number = shipping.shipmetNumber;
            QString item;
            for (const OrderLineItem &line : m_records.LineItemList)
                if (line.id == manifest.bindLineItemId)
                    item = line.brand + QLatin1Char(' ') + line.description;
            out << QStringLiteral("%1  运单 %2  %3").arg(shortDateString(manifest.timeStamp), number, item);
        }
    }
    return out;
}

void ClientRelatedRecords::showRecords()
{
    beginResetModel();
    // Callers have already changed m_records, but rowCount() goes by m_lines, so the number of
    // rows changes within the reset.
    m_lines = lines();
    endResetModel();
    m_documents->setDocuments(m_tab == u"receipt" ? m_records.receiptList : QList<Document>());
    Q_EMIT loaded();
}

QCoro::Task<void> ClientRelatedRecords::show(QString clientId, QString tab)
{
    QPointer<ClientRelatedRecords> self(this);
    // Raised before the check of the tab, so a switch to a tab without a list also drops a read
    // under way.
    const quint64 generation = ++m_generation;
    // A page on its way belongs to the old list.
    m_pageInFlight = false;
    m_readAgainAfterPage = false;
    m_lastPageRead = false;
    // For the same client and tab the old records stay visible until the first page arrives and
    // replaces them.
    if (tab != m_tab || clientId != m_clientId) {
        m_records = {};
        m_tab = tab;
        m_clientId = clientId;
        showRecords();
    }
    if (!listsTab(tab)) {
        // The key is empty for such a tab, so this ends the previous tab's watch.
        follow();
        co_return;
    }
    QCoro::Task<RelateRecords> reading = m_read(clientId, tab, {});
    RelateRecords page = co_await std::move(reading);
    // self is tested first, because m_generation must not be read once the object is gone.
    if (!self || generation != m_generation) co_return;
    notePage(page);
    m_records = std::move(page);
    showRecords();
    follow();
}

QCoro::Task<void> ClientRelatedRecords::loadNextPage()
{
    if (!hasMorePages()) co_return;
    RelatedRecordCursor cursor;
    if (m_tab == u"order" && !m_records.LineItemList.isEmpty()) cursor = m_records.LineItemList.last();
    if (m_tab == u"shipping" && !m_records.ManifestList.isEmpty()) cursor = m_records.ManifestList.last();
    if (m_tab == u"receipt" && !m_records.receiptList.isEmpty()) cursor = m_records.receiptList.last();
    // An empty list gives no cursor, and a read without one would fetch the first page again. This
    // happens while show() still waits for its first page.
    if (std::holds_alternative<std::monostate>(cursor)) co_return;
    QPointer<ClientRelatedRecords> self(this);
    const quint64 generation = m_generation;
    m_pageInFlight = true;
    QCoro::Task<RelateRecords> reading = m_read(m_clientId, m_tab, cursor);
    const RelateRecords page = co_await std::move(reading);
    // The generation can change here through show() alone, which has already cleared
    // m_pageInFlight. Clearing it again could hide a newer page on its way.
    if (!self || generation != m_generation) co_return;
    m_pageInFlight = false;
    notePage(page);
    if (page != RelateRecords()) {
        m_records.LineItemList.append(page.LineItemList);
        m_records.shippingList.append(page.shippingList);
        m_records.ManifestList.append(page.ManifestList);
        m_records.receiptList.append(page.receiptList);
        showRecords();
        follow();
    }
    // Makes up for a change reported while the page was on its way.
    if (std::exchange(m_readAgainAfterPage, false)) QCoro::connect(readAgain(), this, [] {});
}

bool ClientRelatedRecords::deleteReceipt(int row)
{
    if (m_tab != u"receipt" || row < 0 || row >= m_records.receiptList.size()) return false;
    const Document document = m_records.receiptList.at(row);
    // The store comes first: if it refuses, the list is still untouched.
    if (!m_data.operations().deleteDocumentRecord(DocumentCategory::taxDoc, document)) return false;
    m_records.receiptList = documents::withoutDocument(m_records.receiptList, document.id);
    showRecords();
    return true;
}

void ClientRelatedRecords::documentEdited(const Document &document)
{
    for (Document &shown : m_records.receiptList)
        if (shown.id == document.id) shown = document;
    if (m_tab != u"receipt") return;
    // In this tab the text rows are empty, so refreshing documents() is enough and the model
    // itself needs no reset.
    m_documents->setDocuments(m_records.receiptList);
    Q_EMIT loaded();
}

#include "moc_clientrelatedrecords.cpp"
