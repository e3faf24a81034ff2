#pragma once

#include "model/clientrecords.h"
#include "model/documentrecords.h"
#include "model/enums.h"
#include "model/financerecords.h"
#include "model/orderrecords.h"
#include "model/purchaserecords.h"
#include "model/teamrecords.h"

#include <QAbstractListModel>
#include <QList>
#include <optional>

class DocumentsData;

// One bound record as the relations panel shows it.
struct RelationRow {
    FeatureType kind = FeatureType::order; // order, lineItem, client, finance or purchase
    QString id; // the record's own id, the one the document's binding holds
    QString openId; // the page that opens: a line item opens its order
    QString symbol;
    QString leadingUpper;
    QString leadingLower;
    QString trailingUpper;
    QString trailingLower;

    bool operator==(const RelationRow &) const = default;
};

namespace documents {

// Amounts by the money rule: the team's symbols and precision; a purchase order's total in its own
// currency.
RelationRow relationRow(const Order &order, const AppCurrency &currency);
RelationRow relationRow(const OrderLineItem &item, const AppCurrency &currency);
RelationRow relationRow(const Client &client, const AppCurrency &currency);
RelationRow relationRow(const Transaction &entry, const AppCurrency &currency);
RelationRow relationRow(const PurchaseOrder &purchase, const AppCurrency &currency);

// The binding list of a row's kind ("order", "lineItem", "client", "transaction", "purchase").
QString bindingListOf(FeatureType kind);

} // namespace documents

// The records one document is bound to, a section per kind ("付款单", "子订单", "客户", "费用记账",
// "采购单"), binding it to a client and unbinding one. The panel owns a copy of the document; every binding
// it changes is reported through documentChanged so the page that shows the document keeps it.
class DocumentRelations : public QAbstractListModel {
    Q_OBJECT
public:
    enum Roles {
        IdRole = Qt::UserRole, ///< record id; empty for a section header
        KindRole, ///< FeatureType raw value
        HeaderRole, ///< true for a section header
        LeadingLowerRole,
        TrailingUpperRole,
        TrailingLowerRole,
        SymbolRole,
    };

    DocumentRelations(DocumentsData &data, const Document &document, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    const Document &document() const { return m_document; }
    // The presenter's document changed (its binding shown again only at the next load).
    void setDocument(const Document &document);
    // Reads the bound records: orders, purchase orders, bookkeeping entries, line items, then clients
    // from the client book. A record no longer stored has no row.
    void load();
    // Null for a header row.
    const RelationRow *rowAt(int row) const;
    // Removes the row's record from the document's binding (that one id, in the store and in the
    // document) and its rows from the panel. False when the write failed: nothing changes then.
    bool unbind(int row);
    bool isEmpty() const { return m_records.isEmpty(); }
    // A bound purchase order as read, for its page; none when it was not read.
    std::optional<PurchaseOrder> purchase(const QString &id) const;
    // A bound bookkeeping entry as read, for its editor; none when it was not read.
    std::optional<Transaction> entry(const QString &id) const;

Q_SIGNALS:
    void documentChanged(const Document &document);

private:
    struct Entry {
        QString header; // a section header when not empty
        RelationRow row;
    };
    void rebuild();

    DocumentsData &m_data;
    Document m_document;
    QList<RelationRow> m_records;
    QList<Entry> m_entries;
    QList<PurchaseOrder> m_purchases;
    QList<Transaction> m_transactions;
};
