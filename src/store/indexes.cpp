#include "store/indexes.h"

QList<docdb::Database::IndexDefinition> programIndexes()
{
    return {
        // The active line-item pool: every team's items in one group, teamId == and status not-in.
        {QStringLiteral("LineItems"), {QStringLiteral("teamId"), QStringLiteral("status")}},
        // The active order pool, ORDER/<team>/Order with status not-in.
        {QStringLiteral("Order"), {QStringLiteral("status")}},
        // Order list pages, newest order date first, and orders looked up by id.
        {QStringLiteral("Order"), {QStringLiteral("orderDate")}},
        {QStringLiteral("Order"), {QStringLiteral("id")}},
        // Orders stored with an empty month or none, mended when the team opens.
        {QStringLiteral("Order"), {QStringLiteral("fisycalMonth")}},
        // Line items of a team by order, by id and by product size (also a size's sales); pages of one
        // status by time.
        {QStringLiteral("LineItems"), {QStringLiteral("teamId"), QStringLiteral("bindOrder")}},
        {QStringLiteral("LineItems"), {QStringLiteral("teamId"), QStringLiteral("id")}},
        {QStringLiteral("LineItems"), {QStringLiteral("teamId"), QStringLiteral("bind.bindProductSizeId")}},
        {QStringLiteral("LineItems"), {QStringLiteral("timeStamp")}},
        // A month's line items for the reports, page by page.
        {QStringLiteral("LineItems"), {QStringLiteral("teamId"), QStringLiteral("fisycalMonth")}},
        // The manifests of an order.
        {QStringLiteral("Manifest"), {QStringLiteral("teamId"), QStringLiteral("bindOrderId")}},
        // The shipment pool, SHIPPING/<team>/Shipping with status !=.
        {QStringLiteral("Shipping"), {QStringLiteral("status")}},
        // Clients: the live list (active ==, by clientId), the import's lookup by number, the orders
        // bound to a client, and a client's line items, manifests, shipments and receipts.
        {QStringLiteral("Client"), {QStringLiteral("active"), QStringLiteral("clientId")}},
        {QStringLiteral("Client"), {QStringLiteral("clientId")}},
        {QStringLiteral("Order"), {QStringLiteral("bindContact")}},
        {QStringLiteral("LineItems"), {QStringLiteral("teamId"), QStringLiteral("bindContact")}},
        {QStringLiteral("Manifest"), {QStringLiteral("teamId"), QStringLiteral("bindClient")}},
        {QStringLiteral("Shipping"), {QStringLiteral("id")}},
        {QStringLiteral("TaxDoc"), {QStringLiteral("bind.client")}, true},
        // A month's shipments for the reports.
        {QStringLiteral("Shipping"), {QStringLiteral("fisycalMonth"), QStringLiteral("shippingDate")}},
        // Completed shipments page by page, newest first; shipments holding given line items.
        {QStringLiteral("Shipping"), {QStringLiteral("status"), QStringLiteral("shippingDate")}},
        {QStringLiteral("Shipping"), {QStringLiteral("bindLineItems")}, true},
        // Shipments filled with their manifests (their line items by the teamId/id index above),
        // manifests by line item, and the line items still bound to a shipment.
        {QStringLiteral("LineItems"), {QStringLiteral("teamId"), QStringLiteral("bindShipping")}},
        {QStringLiteral("Manifest"), {QStringLiteral("teamId"), QStringLiteral("bindShippingId")}},
        {QStringLiteral("Manifest"), {QStringLiteral("teamId"), QStringLiteral("bindLineItemId")}},
        // Users: a team's members, colleagues by id, a member looked up by bind key.
        {QStringLiteral("USER"), {QStringLiteral("teamId")}},
        {QStringLiteral("USER"), {QStringLiteral("id")}},
        {QStringLiteral("USER"), {QStringLiteral("bindKey")}},
        // Presence: live connections below each user, and expired ones across all users.
        {QStringLiteral("connections"), {QStringLiteral("expiresAt")}},
        {QStringLiteral("presence"), {QStringLiteral("expiresAt")}},
        // The product list, STOCK/<team>/Product: brand and SKU filters select few products. Category,
        // season and the active flag select many, so reading in id order and stopping at the page is
        // faster than any index on them.
        {QStringLiteral("Product"), {QStringLiteral("meta.bindBrand")}},
        {QStringLiteral("Product"), {QStringLiteral("meta.sku")}},
        // Purchase orders, STOCK/<team>/Purchase: the open pool (status not-in), the pages of a closed
        // status by time, and orders looked up by id.
        {QStringLiteral("Purchase"), {QStringLiteral("meta.status")}},
        {QStringLiteral("Purchase"), {QStringLiteral("meta.timeStamp")}},
        {QStringLiteral("Purchase"), {QStringLiteral("id")}},
        // The purchase orders of a product (array-contains).
        {QStringLiteral("Purchase"), {QStringLiteral("meta.bindProduct")}, true},
        // The tax documents bound to a purchase order, an order or a line item (array-contains-any
        // on the bound ids), and a month's invoices or receipts offered for binding; the order and
        // quality-control pictures of line items.
        {QStringLiteral("TaxDoc"), {QStringLiteral("bind.purchase")}, true},
        {QStringLiteral("TaxDoc"), {QStringLiteral("bind.order")}, true},
        {QStringLiteral("TaxDoc"), {QStringLiteral("bind.lineItem")}, true},
        {QStringLiteral("TaxDoc"), {QStringLiteral("meta.physicalMonth"), QStringLiteral("meta.type")}},
        {QStringLiteral("OrderPic"), {QStringLiteral("bind.lineItem")}, true},
        {QStringLiteral("QAImages"), {QStringLiteral("bind.lineItem")}, true},
        // Bookkeeping entries of a month and by id; the receipts bound to an entry.
        {QStringLiteral("Transaction"), {QStringLiteral("fisycalMonth")}},
        {QStringLiteral("Transaction"), {QStringLiteral("id")}},
        {QStringLiteral("TaxDoc"), {QStringLiteral("bind.transaction")}, true},
        // The teams a user belongs to (array-contains-any on the members).
        {QStringLiteral("TEAM"), {QStringLiteral("member")}, true},
    };
}

QStringList programFilterStatistics()
{
    // The product list's filters that select many products (see the product rows above).
    return {QStringLiteral("isActive"), QStringLiteral("meta.category"), QStringLiteral("meta.season")};
}

QList<docdb::Database::SearchIndexDefinition> programSearchIndexes()
{
    return {
        // The product search: SKU, brand, name and the other words of a product, and its size SKUs.
        {QStringLiteral("Product"),
            {QStringLiteral("meta.sku"), QStringLiteral("meta.brandName"), QStringLiteral("meta.name"),
                QStringLiteral("meta.category"), QStringLiteral("meta.season"),
                QStringLiteral("meta.purchaseSource"), QStringLiteral("size.sku")}},
    };
}
