#pragma once

#include "model/orderrecords.h"
#include "model/teamrecords.h"

#include <QAbstractListModel>
#include <QList>

// What a compact line-item row shows: its date and status, its brand (with its category when asked),
// description and size, and the unit cost (rounded to the team's precision) and unit price with the
// team's currency symbols.
struct OrderRecordTexts {
    QString date;
    QString status;
    QString title;
    QString detail;
    QString cost;
    QString price;
    bool operator==(const OrderRecordTexts &) const = default;
};
OrderRecordTexts orderRecordTexts(const OrderLineItem &item, bool showCat, const AppCurrency &currency);

// Line items as compact rows for the related-record lists of other screens; one role per text, the
// picture's address and the line item's id.
class OrderRecordsModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        ImageRole,
        DateRole,
        StatusRole,
        TitleRole,
        DetailRole,
        CostRole,
        PriceRole,
    };

    explicit OrderRecordsModel(QObject *parent = nullptr);

    void setLineItems(const QList<OrderLineItem> &items);
    const QList<OrderLineItem> &lineItems() const { return m_items; }
    // The category runs on after the brand ("BC" for brand B and category C).
    void setShowCat(bool showCat);
    bool showCat() const { return m_showCat; }
    void setCurrency(const AppCurrency &currency);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    void allChanged();

    QList<OrderLineItem> m_items;
    bool m_showCat = false;
    AppCurrency m_currency;
};
