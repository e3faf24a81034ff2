#pragma once

#include "model/clientrecords.h"
#include "model/orderrecords.h"
#include "model/shippingrecords.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QPointer>
#include <optional>
#include <unordered_map>

class ShippingDetailState;

// The packing list of the shown shipment: one row per manifest. Column 0 is the line item with its
// client and delivery address, columns 1 to 4 the fields typed by hand (freight share, fees, final
// waybill number, note), column 5 the delete mark of the editing mode. Edits go to the page state,
// which saves each changed manifest at once.
class ManifestListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { ItemColumn, ShareColumn, FeesColumn, WaybillColumn, NoteColumn, DeleteColumn, ColumnCount };
    enum Roles {
        IdRole = Qt::UserRole, ///< the line item's id
    };

    // What one row shows.
    struct Row {
        Manifest manifest;
        // None when the shipment's loaded line items do not hold it: the row then shows nothing.
        std::optional<OrderLineItem> lineItem;
        Client client;
        Order order;
    };

    // The same, in place: valid until the shipment, the client book or the related records change.
    // What paints and hit-tests the rows reads this; what keeps a row takes a Row.
    struct RowRef {
        const Manifest *manifest = nullptr;
        // Null when the shipment's loaded line items do not hold it; the others are then null too.
        const OrderLineItem *lineItem = nullptr;
        const Client *client = nullptr; // an empty client when the book does not hold it
        const Order *order = nullptr;
    };

    explicit ManifestListModel(ShippingDetailState *state, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

    Row rowAt(int row) const;
    RowRef rowRef(int row) const;
    QString balanceSymbol() const;
    QString teamName() const;
    // Reads the order and client of every row again (after the order page changed them).
    void refreshRelatedRecords();
    // The order page of a row was closed: its line item is read again and the shipment reloaded.
    void reloadAfterOrderPage(int row);

    // A typed amount: "," separators dropped, rounded to 2 places; unreadable text is 0.
    static Decimal parseAmount(const QString &text);

private:
    void onShippingChanged();
    const Order &orderFor(const QString &orderId) const;
    const OrderLineItem *lineItemOf(const QString &id) const;

    QPointer<ShippingDetailState> m_state;
    QStringList m_rowIds;
    // Node-based, so a record found stays where it is while others are added.
    mutable std::unordered_map<QString, Order> m_orders;
    // The shipment's line items by id, for the list they were read from (its data and size).
    mutable QHash<QString, qsizetype> m_itemRows;
    mutable std::pair<const OrderLineItem *, qsizetype> m_itemRowsOf {nullptr, -1};
};

// The preceding waybills of the shown shipment: courier, waybill number, cost, note and the delete
// mark of the editing mode.
class TrackingListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { CourierColumn, NumberColumn, CostColumn, NoteColumn, DeleteColumn, ColumnCount };

    explicit TrackingListModel(ShippingDetailState *state, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

    QStringList courierNames() const;

private:
    void onShippingChanged();

    QPointer<ShippingDetailState> m_state;
    int m_rows = 0;
};
