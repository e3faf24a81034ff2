/*
 * Builds the slash-separated paths under which records are stored, so that callers pass ids and
 * leave the layout to these functions. Paths with a variable part go through join(), which returns
 * a null string if a segment cannot be used, so a caller has to check for an empty result before
 * using the path. Collection names and ids alternate: an odd number of segments names a
 * collection, such as ORDER/demo/Order, and an even number names one entry in it. Functions for a
 * collection and its entries spell the same prefix separately and must be changed together.
 */
#include "model/docpaths.h"

namespace docpath {

// Checks all segments before writing, so the result is either the complete path or a null string,
// not a shortened one. An empty id would merge two levels and an id containing a slash would add
// one, and either would point at a different place in the tree.
QString join(std::initializer_list<QStringView> segments)
{
    QString path;
    qsizetype size = 0;
    for (QStringView segment : segments) {
        if (segment.isEmpty() || segment.contains(u'/')) return QString();
        // Counts one separator per segment, which is one more than needed: "TEAM" and "demo"
        // reserve 10 characters for the 9 of "TEAM/demo". The surplus is harmless and saves a
        // special case.
        size += segment.size() + 1;
    }
    path.reserve(size);
    for (QStringView segment : segments) {
        // An empty path marks the first segment, which gets no separator. This works because empty
        // segments were refused above.
        if (!path.isEmpty()) path += u'/';
        path += segment;
    }
    return path;
}

// A constant with no id to check, so unlike most functions here it cannot come back empty.
QString users()
{
    return QStringLiteral("USER");
}
QString user(QStringView uid)
{
    return join({u"USER", uid});
}
QString team(QStringView teamId)
{
    return join({u"TEAM", teamId});
}
QString teamErrorLog(QStringView teamId)
{
    return join({u"TEAM", teamId, u"ErrorLog"});
}
QString teamPaymentSetting(QStringView teamId)
{
    return join({u"TEAM", teamId, u"PaymentSetting", u"alipay"});
}
QString teamLabelSetting(QStringView teamId)
{
    return join({u"TEAM", teamId, u"Setting", u"LabelSetting"});
}
QString globalsClient()
{
    // The same two segments open the path in rate(), so both places have to change together.
    return QStringLiteral("GLOBALS/Client");
}
QString rate(QStringView code)
{
    return join({u"GLOBALS", u"Client", u"Rate", code});
}

QString orderRoot(QStringView teamId)
{
    return join({u"ORDER", teamId});
}
QString orders(QStringView teamId)
{
    return join({u"ORDER", teamId, u"Order"});
}
QString order(QStringView teamId, QStringView orderId)
{
    return join({u"ORDER", teamId, u"Order", orderId});
}
QString lineItems(QStringView teamId, QStringView orderId)
{
    // The collection name comes from a shared constant, used by lineItem() as well, so a list and
    // its entries cannot drift apart; kManifest does the same for manifests.
    return join({u"ORDER", teamId, u"Order", orderId, kLineItems});
}
QString lineItem(QStringView teamId, QStringView orderId, QStringView itemId)
{
    return join({u"ORDER", teamId, u"Order", orderId, kLineItems, itemId});
}
QString payments(QStringView teamId, QStringView orderId)
{
    return join({u"ORDER", teamId, u"Order", orderId, u"Payment"});
}
QString payment(QStringView teamId, QStringView orderId, QStringView paymentId)
{
    return join({u"ORDER", teamId, u"Order", orderId, u"Payment", paymentId});
}

QString shippings(QStringView teamId)
{
    return join({u"SHIPPING", teamId, u"Shipping"});
}
QString shipping(QStringView teamId, QStringView shippingId)
{
    return join({u"SHIPPING", teamId, u"Shipping", shippingId});
}
QString manifests(QStringView teamId, QStringView shippingId)
{
    return join({u"SHIPPING", teamId, u"Shipping", shippingId, kManifest});
}
QString manifest(QStringView teamId, QStringView shippingId, QStringView manifestId)
{
    return join({u"SHIPPING", teamId, u"Shipping", shippingId, kManifest, manifestId});
}
QString labels(QStringView teamId, QStringView shippingId)
{
    return join({u"SHIPPING", teamId, u"Shipping", shippingId, u"Label"});
}
QString label(QStringView teamId, QStringView shippingId, QStringView labelId)
{
    return join({u"SHIPPING", teamId, u"Shipping", shippingId, u"Label", labelId});
}

QString stockRoot(QStringView teamId)
{
    // The two-segment entry above the team's products and purchases; the other root functions
    // stand in the same place for their own areas.
    return join({u"STOCK", teamId});
}
QString products(QStringView teamId)
{
    return join({u"STOCK", teamId, u"Product"});
}
QString product(QStringView teamId, QStringView productId)
{
    return join({u"STOCK", teamId, u"Product", productId});
}
QString purchases(QStringView teamId)
{
    return join({u"STOCK", teamId, u"Purchase"});
}
QString purchase(QStringView teamId, QStringView purchaseId)
{
    return join({u"STOCK", teamId, u"Purchase", purchaseId});
}

QString clientRoot(QStringView teamId)
{
    return join({u"CLIENT", teamId});
}
QString clients(QStringView teamId)
{
    return join({u"CLIENT", teamId, u"Client"});
}
QString client(QStringView teamId, QStringView clientId)
{
    return join({u"CLIENT", teamId, u"Client", clientId});
}
QString clientAddresses(QStringView teamId, QStringView clientId)
{
    // Addresses hang below a single client, so both ids are needed, and if either is empty the
    // whole path is.
    return join({u"CLIENT", teamId, u"Client", clientId, u"Address"});
}
QString clientDeposits(QStringView teamId, QStringView clientId)
{
    return join({u"CLIENT", teamId, u"Client", clientId, u"ClientDeposit"});
}
QString clientDeposit(QStringView teamId, QStringView clientId, QStringView logId)
{
    return join({u"CLIENT", teamId, u"Client", clientId, u"ClientDeposit", logId});
}

QString brandRoot(QStringView teamId)
{
    return join({u"BRAND", teamId});
}
QString brands(QStringView teamId)
{
    return join({u"BRAND", teamId, u"Brand"});
}
QString brand(QStringView teamId, QStringView brandId)
{
    return join({u"BRAND", teamId, u"Brand", brandId});
}

QString finance(QStringView teamId)
{
    return join({u"FINANCE", teamId});
}
QString transactions(QStringView teamId)
{
    return join({u"FINANCE", teamId, u"Transaction"});
}
QString transaction(QStringView teamId, QStringView transactionId)
{
    return join({u"FINANCE", teamId, u"Transaction", transactionId});
}
QString reportFilters(QStringView teamId)
{
    return join({u"FINANCE", teamId, u"ReportFilter"});
}
QString reportFilter(QStringView teamId, QStringView filterId)
{
    return join({u"FINANCE", teamId, u"ReportFilter", filterId});
}

QString documents(QStringView teamId, QStringView kind)
{
    // The kind is chosen by the caller and becomes a collection name, so it passes the same check
    // as an id: an empty kind or one with a slash gives no path.
    return join({u"DOCUMENTS", teamId, kind});
}
QString document(QStringView teamId, QStringView kind, QStringView documentId)
{
    return join({u"DOCUMENTS", teamId, kind, documentId});
}

} // namespace docpath
