/*
 * Turns the records one document is bound to into the rows of a sectioned list model, and removes
 * bindings. load() reads the records named by the document's id lists, formats them into one flat
 * list and calls rebuild(), which groups that list by kind under header rows. unbind() writes to
 * the store first; after success it changes the held document and the flat list, rebuilds and
 * emits documentChanged. Views are served from the built entries, so a change to the flat list
 * shows only after rebuild().
 */
#include "documents/data/documentrelations.h"

#include "clients/data/clientmodel.h"
#include "clients/data/clientsdata.h"
#include "documents/data/documentsdata.h"
#include "model/dates.h"
#include "model/docpaths.h"
#include "model/moneyformat.h"
#include "platform/docdb/docdb.h"
#include "store/firestoremanager.h"
#include "store/recordreads.h"
#include "store/teammodel.h"

namespace documents {

// The braces fill RelationRow by position: kind, id, openId, symbol, then the leading and trailing
// texts. A field added or moved in the struct shifts the values in all five overloads, and most
// are strings, so the compiler may not notice.
RelationRow relationRow(const Order &order, const AppCurrency &currency)
{
    return {FeatureType::order, order.id, order.id, QStringLiteral("bag"),
        shortDateString(order.orderDate) + QStringLiteral(" #") + order.orderNumber,
        QStringLiteral("售：") + balanceText(currency, order.subSale), order.paymentStatus,
        order.paymentMethod};
}

// The id stays the line item's own, because unbind() removes exactly that id from the lineItem
// list, while openId carries the order.
RelationRow relationRow(const OrderLineItem &item, const AppCurrency &currency)
{
    return {FeatureType::lineItem, item.id, item.bindOrder, QStringLiteral("bag"),
        shortDateString(item.timeStamp) + QLatin1Char(' ') + item.purchaseScource,
        item.brand + QLatin1Char(' ') + item.description + QLatin1Char(' ') + item.size, item.status,
        QStringLiteral("本：") + purchaseText(currency, item.unitCost) + QStringLiteral(" 售：")
            + balanceText(currency, item.unitPrice)};
}

// The number shown is clientId; the binding holds client.id, so the two must not be swapped.
RelationRow relationRow(const Client &client, const AppCurrency &currency)
{
    return {FeatureType::client, client.id, client.id, QStringLiteral("person"),
        QString::number(client.clientId), client.name,
        QStringLiteral("订单：") + QString::number(client.totalOrder),
        QStringLiteral("售：") + balanceText(currency, client.totalSale)};
}

RelationRow relationRow(const Transaction &entry, const AppCurrency &currency)
{
    return {FeatureType::finance, entry.id, entry.id, QStringLiteral("creditcard"),
        entry.isExpense ? QStringLiteral("支出") : QStringLiteral("收入"),
        QStringLiteral("金额：") + balanceText(currency, entry.amount), entry.category,
        QStringLiteral("售：") + shortDateString(entry.timestamp)};
}

// Only the precision comes from the team's currency settings; the currency itself is read from the
// purchase order.
RelationRow relationRow(const PurchaseOrder &purchase, const AppCurrency &currency)
{
    return {FeatureType::purchase, purchase.id, purchase.id, QStringLiteral("lanyardcard"),
        shortDateString(purchase.meta.timeStamp) + QStringLiteral(" #") + purchase.meta.poNum,
        QStringLiteral("采：")
            + moneyText(purchase.meta.currency, purchase.summary.total, currency.percition),
        purchase.meta.status, purchase.meta.paymentStatus};
}

// Names the stored list, while listOf() picks the same list in memory. unbind() uses both for one
// row, so their cases must agree, or the store and the held document would lose the id from
// different lists. The bookkeeping kind is the one to watch: finance maps to "transaction". Kinds
// without a case fall to the order list.
QString bindingListOf(FeatureType kind)
{
    switch (kind) {
    case FeatureType::lineItem:
        return QStringLiteral("lineItem");
    case FeatureType::client:
        return QStringLiteral("client");
    case FeatureType::finance:
        return QStringLiteral("transaction");
    case FeatureType::purchase:
        return QStringLiteral("purchase");
    default:
        return QStringLiteral("order");
    }
}

} // namespace documents

namespace {

// Returns a reference into the given binding, so that the caller edits the list in place.
QStringList &listOf(DocumentBindRelation &bind, FeatureType kind)
{
    switch (kind) {
    case FeatureType::lineItem:
        return bind.lineItem;
    case FeatureType::client:
        return bind.client;
    case FeatureType::finance:
        return bind.transaction;
    case FeatureType::purchase:
        return bind.purchase;
    default:
        return bind.order;
    }
}

// Empty and repeated ids are dropped before the query: {"a", "", "a", "b"} asks for "a" and "b".
// If nothing remains, no query is made. Records are matched on their "id" field.
template<Record T> QList<T> readByIds(docdb::Database &db, const QString &collection, const QStringList &ids)
{
    QStringList wanted;
    for (const QString &id : ids)
        if (!id.isEmpty() && !wanted.contains(id)) wanted.append(id);
    if (wanted.isEmpty()) return {};
    return readInChunks<T>(db.collection(collection), QStringLiteral("id"), wanted).records;
}

} // namespace

DocumentRelations::DocumentRelations(DocumentsData &data, const Document &document, QObject *parent)
    : QAbstractListModel(parent)
    , m_data(data)
    , m_document(document)
{
}

int DocumentRelations::rowCount(const QModelIndex &parent) const
{
    // A flat list has no children, so a valid parent must report zero rows.
    return parent.isValid() ? 0 : int(m_entries.size());
}

QVariant DocumentRelations::data(const QModelIndex &index, int role) const
{
    // The assertion works in debug builds only; at() below relies on the caller passing a row
    // within range.
    Q_ASSERT(checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid));
    const Entry &entry = m_entries.at(index.row());
    const bool header = !entry.header.isEmpty();
    switch (role) {
    case Qt::DisplayRole:
        return header ? entry.header : entry.row.leadingUpper;
    case IdRole:
        return header ? QString() : entry.row.id;
    case KindRole:
        // Valid for headers too, since rebuild() gives a header's otherwise blank row the kind of
        // its section.
        return rawValue(entry.row.kind);
    case HeaderRole:
        return header;
    case LeadingLowerRole:
        return entry.row.leadingLower;
    case TrailingUpperRole:
        return entry.row.trailingUpper;
    case TrailingLowerRole:
        return entry.row.trailingLower;
    case SymbolRole:
        return entry.row.symbol;
    default:
        return {};
    }
}

Qt::ItemFlags DocumentRelations::flags(const QModelIndex &index) const
{
    // Validity is tested first because an invalid index has row -1, which at() can't take. Headers
    // get no flags, so they can't be selected.
    if (!index.isValid() || !m_entries.at(index.row()).header.isEmpty()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

void DocumentRelations::setDocument(const Document &document)
{
    // The rows remain those of the last load(), while unbind() already acts on the new document.
    m_document = document;
}

void DocumentRelations::load()
{
    FirestoreManager &store = m_data.store();
    const QString team = store.team()->team().id;
    // Rows are gathered here and assigned at the end. Without a database or a team the list stays
    // empty, and the panel is then cleared instead of keeping old rows.
    QList<RelationRow> rows;
    if (store.db() && !team.isEmpty()) {
        docdb::Database &db = *store.db();
        const DocumentBindRelation &bind = m_document.bind;
        const AppCurrency &currency = store.team()->team().preference.CurrencySymbol;
        for (const Order &order : readByIds<Order>(db, docpath::orders(team), bind.order))
            rows.append(documents::relationRow(order, currency));
        // Purchase orders and bookkeeping entries are kept whole, because purchase() and entry()
        // hand them out later; for the other kinds only the formatted row is kept.
        m_purchases = readByIds<PurchaseOrder>(db, docpath::purchases(team), bind.purchase);
        for (const PurchaseOrder &purchase : std::as_const(m_purchases))
            rows.append(documents::relationRow(purchase, currency));
        m_transactions = readByIds<Transaction>(db, docpath::transactions(team), bind.transaction);
        for (const Transaction &entry : std::as_const(m_transactions))
            rows.append(documents::relationRow(entry, currency));
        for (const OrderLineItem &item : readLineItemsByIds(db, team, bind.lineItem).records)
            rows.append(documents::relationRow(item, currency));
        // Clients come from the client model, which may be null, and not from a query by id. Their
        // rows follow the order of that model, not the order of the ids in the binding.
        if (ClientModel *clients = clientModelOf(store)) {
            for (const Client &client : clients->clientList())
                if (bind.client.contains(client.id)) rows.append(documents::relationRow(client, currency));
        }
    }
    m_records = rows;
    rebuild();
}

void DocumentRelations::rebuild()
{
    // The order of this table is the order of the sections, whatever order load() read the kinds
    // in. Records of a kind that is not in the table get no row.
    static const std::pair<FeatureType, const char16_t *> sections[] = {
        {FeatureType::order, u"付款单"},
        {FeatureType::lineItem, u"子订单"},
        {FeatureType::client, u"客户"},
        {FeatureType::finance, u"费用记账"},
        {FeatureType::purchase, u"采购单"},
    };
    // The reset must enclose every change to m_entries, or views would ask for rows that are gone.
    // For an order, a purchase order and a line item, read in that order, six entries result:
    // order header, order, line item header, line item, purchase header, purchase order.
    beginResetModel();
    m_entries.clear();
    for (const auto &[kind, title] : sections) {
        bool first = true;
        for (const RelationRow &row : std::as_const(m_records)) {
            if (row.kind != kind) continue;
            if (first) m_entries.append({QString::fromUtf16(title), RelationRow {kind}});
            first = false;
            m_entries.append({QString(), row});
        }
    }
    endResetModel();
}

const RelationRow *DocumentRelations::rowAt(int row) const
{
    // The pointer refers into m_entries and is good only until the next rebuild(). A row out of
    // range gives null, as a header does.
    if (row < 0 || row >= m_entries.size() || !m_entries.at(row).header.isEmpty()) return nullptr;
    return &m_entries.at(row).row;
}

bool DocumentRelations::unbind(int row)
{
    const RelationRow *found = rowAt(row);
    if (!found) return false;
    // A copy, since a pointer from rowAt() does not outlive the rebuild() below.
    const RelationRow record = *found;
    const QString list = documents::bindingListOf(record.kind);
    if (!m_data.operations().removeBinding(m_document, list, record.id)) return false;
    listOf(m_document.bind, record.kind).removeAll(record.id);
    // Kind and id are both compared, so a record of another kind with an equal id keeps its row.
    m_records.removeIf([&](const RelationRow &r) { return r.kind == record.kind && r.id == record.id; });
    rebuild();
    // Emitted last, so that a slot which asks the model finds the document and the rows already
    // updated.
    Q_EMIT documentChanged(m_document);
    return true;
}

// Searches what the last load() kept and returns a copy. unbind() leaves that list alone, so an
// entry unbound since then is still found.
std::optional<Transaction> DocumentRelations::entry(const QString &id) const
{
    for (const Transaction &entry : m_transactions)
        if (entry.id == id) return entry;
    return std::nullopt;
}

std::optional<PurchaseOrder> DocumentRelations::purchase(const QString &id) const
{
    for (const PurchaseOrder &purchase : m_purchases)
        if (purchase.id == id) return purchase;
    return std::nullopt;
}

#include "moc_documentrelations.cpp"
