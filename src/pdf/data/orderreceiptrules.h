#pragma once

#include "model/clientrecords.h"
#include "model/decimal.h"
#include "model/orderrecords.h"
#include "model/teamrecords.h"
#include "platform/pdflayout/pdflayout.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// What the order's receipt and invoice PDF shows, as pure rules.
namespace pdf {

// The style of every table of the team's PDFs: the header cells filled with the colour asset
// `colorName` and bold, either the first column (`firstColumnHeader`) or the first row.
pdflayout::TableStyle pdfTextStyles(bool firstColumnHeader, const QString &colorName, qreal fontSize);

// "green" when the payment status says paid ("已付"), "red" otherwise.
QString paidStatusColor(const QString &paymentStatus);

bool isCancelled(const OrderLineItem &item);
// The quantities of the items that are not cancelled.
qint64 liveQuantity(const QList<OrderLineItem> &items);

// The team's extra item: its name (empty when missing) and its price as stored ("0" when missing).
struct ExtraItem {
    QString name;
    QString price;
};
ExtraItem extraItemOf(const InvoiceSetting &setting);

// The extra price spread over the live quantity, to 2 places; none without a name, a price that is
// no number, or no live quantity.
std::optional<Decimal> extraItemShare(const ExtraItem &extra, qint64 liveQuantity);

// One row of the line-item table: article, unit price, quantity, row total. Amounts by the money rule
// (moneyText): the team's symbol and precision.
struct ReceiptRow {
    QString article;
    QString price;
    QString quantity;
    QString total;
    bool operator==(const ReceiptRow &) const = default;
};
ReceiptRow lineItemRow(const OrderLineItem &item, const QString &includedService,
    const std::optional<Decimal> &share, const QString &symbol, qint64 precision);
// The extra item's row, last in the table; `allCancelled` also when there are no items. A price that
// is no number is shown as stored.
ReceiptRow extraItemRow(const ExtraItem &extra, bool allCancelled, const QString &symbol, qint64 precision);

// The client block under the template's heading: the client's number and name (the recipient's when
// the address names one), then the address's lines that are not empty. An order without an address
// shows none, as its shipment says.
QStringList clientBlockLines(const Client &client, const ClientAddress &address);

// Unit price times quantity over the live items, unrounded.
Decimal orderSum(const QList<OrderLineItem> &items);

// The terms, one a line, empty lines left out.
QStringList termLines(const QString &terms);

// The caption under a line item's picture.
QString pictureCaption(const OrderLineItem &item);

// Whether the picture address is one the receipt fetches.
bool fetchesPicture(const QString &address);

// The longest file name the file systems take, in bytes.
inline constexpr qsizetype kMaxFileNameBytes = 255;

// teamName "Order-" client number "-" brands run together "-" order number ".pdf", spaces as "-",
// without "/" and control characters. The brands are cut short where the name would be too long.
QString orderReceiptFileName(
    const QString &teamName, qint64 clientId, const QList<OrderLineItem> &items, const QString &orderNumber);

// A file name without "/", "\" and control characters.
QString cleanPdfFileName(const QString &name);
// Every PDF name the program makes: `stem` cleaned (cleanPdfFileName) and cut at a whole character
// from its end so that it fits kMaxFileNameBytes in UTF-8 with `suffix` (".pdf", or the one a save
// panel adds), which is kept. The suffix is not added.
QString fittedPdfStem(const QString &stem, const QString &suffix = QStringLiteral(".pdf"));

// The invoice's line items: `thisItem` replaces the items of its id, at the end; unchanged when its
// id is empty.
QList<OrderLineItem> invoiceLineItems(const QList<OrderLineItem> &orderItems, const OrderLineItem &thisItem);

// The save panel's name for an invoice: teamName "Order-" client number "-" brands "-" order number,
// the brands in order without repeats or empty ones, joined by "-".
QString suggestedInvoiceName(const QString &teamName, qint64 clientNumber,
    const QList<OrderLineItem> &orderItems, const QString &orderNumber);
// For the other kinds: teamName "ERP-" and the time in whole seconds.
QString suggestedOtherName(const QString &teamName, qint64 nowSeconds);

} // namespace pdf
