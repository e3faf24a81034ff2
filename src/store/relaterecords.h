#pragma once

#include "model/documentrecords.h"
#include "model/financerecords.h"
#include "model/orderrecords.h"
#include "model/productrecords.h"
#include "model/shippingrecords.h"

#include <QList>

// The records related to one subject (a client, a dashboard module), one list per kind.
struct RelateRecords {
    QList<OrderLineItem> LineItemList;
    QList<Shipping> shippingList;
    QList<Order> orderList;
    QList<Document> receiptList;
    QList<Manifest> ManifestList;
    QList<Product> productList;
    QList<Transaction> transactionList;

    bool operator==(const RelateRecords &) const = default;
};
