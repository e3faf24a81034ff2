/*
 * Turns order, client and team records into the texts, amounts, table styles and file names of the
 * PDFs, without drawing or touching a file. isCancelled decides which items count, and the
 * quantity, the sum, the rows and the captions all ask it. The extra item's price goes from
 * extraItemOf through extraItemShare into lineItemRow, which takes it off the unit prices, while
 * extraItemRow shows it as a row of its own. The names pass through cleanPdfFileName and
 * fittedPdfStem, which work on UTF-8 bytes because the limit is in bytes.
 */
#include "pdf/data/orderreceiptrules.h"

#include "model/moneyformat.h"
#include "ui/colors.h"

#include <QRegularExpression>

namespace pdf {

pdflayout::TableStyle pdfTextStyles(bool firstColumnHeader, const QString &colorName, qreal fontSize)
{
    using namespace pdflayout;
    const LineStyle border {LineKind::full, Qt::black, 1};
    TableStyle style;
    style.outline = {LineKind::full, Qt::black, 0.25};
    // Printed colours do not follow the screen's dark scheme.
    style.content = {Qt::transparent, Qt::black, border, border, border, border, fontSize, false};
    style.header = {ui::namedColor(colorName, ui::ColorScheme::Light), Qt::black, border, border, border,
        border, fontSize, true};
    // Only one of the two header counts is set; the other keeps the default of TableStyle.
    if (firstColumnHeader)
        style.headerColumns = 1;
    else
        style.headerRows = 1;
    return style;
}

QString paidStatusColor(const QString &paymentStatus)
{
    // A part match: a status with other text around the word is green too, and an empty status is
    // red.
    return paymentStatus.contains(u"已付") ? QStringLiteral("green") : QStringLiteral("red");
}

bool isCancelled(const OrderLineItem &item)
{
    return item.status == u"已取消";
}

qint64 liveQuantity(const QList<OrderLineItem> &items)
{
    // Stays 0 for an empty list or when every item is cancelled; extraItemShare tests for that
    // before it divides.
    qint64 sum = 0;
    for (const OrderLineItem &item : items)
        if (!isCancelled(item)) sum += item.qty;
    return sum;
}

ExtraItem extraItemOf(const InvoiceSetting &setting)
{
    // The defaults apply only to a missing key: a price stored as an empty text stays empty.
    return {setting.extraItem.value(QStringLiteral("name")),
        setting.extraItem.value(QStringLiteral("price"), QStringLiteral("0"))};
}

std::optional<Decimal> extraItemShare(const ExtraItem &extra, qint64 liveQuantity)
{
    // The zero test must come before the division below. A price of 10 over 4 live pieces gives a
    // share of 2.5.
    if (extra.name.isEmpty() || liveQuantity == 0) return std::nullopt;
    const std::optional<Decimal> price = Decimal::fromString(extra.price);
    if (!price || price->isNaN()) return std::nullopt;
    return (*price / Decimal(liveQuantity)).rounded(2);
}

ReceiptRow lineItemRow(const OrderLineItem &item, const QString &includedService,
    const std::optional<Decimal> &share, const QString &symbol, qint64 precision)
{
    // A cancelled line keeps its full unit price but shows quantity 0 and so a zero total; it gets
    // neither the included service nor the share.
    const bool cancelled = isCancelled(item);
    QString article = QStringList {item.brand, item.description, item.sizeType, item.size}.join(u' ');
    if (!includedService.isEmpty() && !cancelled)
        article = QStringLiteral("1. ") + article + QStringLiteral("\n2. ") + includedService;
    if (cancelled) article = QStringLiteral("【已取消】") + article;
    const qint64 quantity = cancelled ? 0 : item.qty;
    Decimal price = item.unitPrice;
    // The share is per piece: a unit price of 20 with a share of 2.5 shows 17.5, and 3 pieces
    // total 52.5. A share of zero or below leaves the price alone.
    if (share && *share > Decimal() && !cancelled) price = price - *share;
    return {article, moneyText(symbol, price, precision), QString::number(quantity),
        moneyText(symbol, Decimal(quantity) * price, precision)};
}

ReceiptRow extraItemRow(const ExtraItem &extra, bool allCancelled, const QString &symbol, qint64 precision)
{
    // Compares the text, not the value: "0" is shown as free, while "0.00" is formatted as an
    // amount.
    const bool free = extra.price == u"0";
    const std::optional<Decimal> value = Decimal::fromString(extra.price);
    const QString stored
        = value && !value->isNaN() ? moneyText(symbol, *value, precision) : symbol + extra.price;
    const QString price = free ? QStringLiteral("免费") : stored;
    // Free wins over cancelled here. With a price and no live item the total is 0, though the
    // price column still shows the stored price.
    const QString total = free ? QStringLiteral("免费")
        : allCancelled         ? symbol + QStringLiteral("0")
                               : stored;
    return {extra.name, price, allCancelled ? QStringLiteral("0") : QStringLiteral("1"), total};
}

QStringList clientBlockLines(const Client &client, const ClientAddress &address)
{
    // The order's own address, as its shipment shows it: none stands for none, never the client's.
    const ClientAddress &shown = address;
    QStringList lines {
        QString::number(client.clientId) + u' ' + (shown.name.isEmpty() ? client.name : shown.name)};
    // Province and city share one line with nothing between them. Trimming only decides whether a
    // line is blank; the line itself is added untrimmed.
    for (const QString &line : {shown.province + shown.city, shown.phone, shown.address})
        if (!line.trimmed().isEmpty()) lines.append(line);
    return lines;
}

Decimal orderSum(const QList<OrderLineItem> &items)
{
    // Uses the full unit prices, not those lowered by the share, so the extra item must not be
    // added to this sum again.
    Decimal sum;
    for (const OrderLineItem &item : items)
        if (!isCancelled(item)) sum += item.unitPrice * Decimal(item.qty);
    return sum;
}

QStringList termLines(const QString &terms)
{
    // Built once and reused. A carriage return with a line feed gives an empty part between them,
    // which the split drops; a line of spaces stays.
    static const QRegularExpression breaks(QStringLiteral("[\\n\\r\\x{2028}\\x{2029}\\x{0085}\\v\\f]"));
    return terms.split(breaks, Qt::SkipEmptyParts);
}

QString pictureCaption(const OrderLineItem &item)
{
    // Takes the first part that is not empty, so "38/M" gives "38"; value(0) gives an empty text
    // when there is no part. Unlike the table row, the caption keeps a cancelled item's own
    // quantity.
    const QString size = item.size.split(u'/', Qt::SkipEmptyParts).value(0);
    return (isCancelled(item) ? QStringLiteral("【已取消】") : QString()) + item.brand + item.description
        + size + QStringLiteral(" *") + QString::number(item.qty);
}

bool fetchesPicture(const QString &address)
{
    // Pictures of the local object folder have file: addresses.
    return address.contains(u"http") || address.startsWith(u"file:");
}

QString cleanPdfFileName(const QString &name)
{
    QString clean;
    for (const QChar c : name)
        if (c != u'/' && c != u'\\' && c.category() != QChar::Other_Control) clean.append(c);
    return clean;
}

QString fittedPdfStem(const QString &stem, const QString &suffix)
{
    QString name = cleanPdfFileName(stem);
    // For ".pdf" this leaves 251 bytes. A Chinese character usually takes 3 bytes in UTF-8, so 83
    // of them fit, not 251.
    const qsizetype room = kMaxFileNameBytes - suffix.toUtf8().size();
    while (!name.isEmpty() && name.toUtf8().size() > room) {
        name.chop(1);
        // Never half a character outside the basic plane.
        if (!name.isEmpty() && name.back().isHighSurrogate()) name.chop(1);
    }
    return name;
}

QString orderReceiptFileName(
    const QString &teamName, qint64 clientId, const QList<OrderLineItem> &items, const QString &orderNumber)
{
    // Brands of cancelled items and repeated brands are kept here, unlike in suggestedInvoiceName.
    QString brands;
    for (const OrderLineItem &item : items)
        brands += item.brand;
    // Captures by reference, so each call builds the name from the brands as shortened so far.
    const auto name = [&] {
        return cleanPdfFileName(teamName + QStringLiteral("Order-") + QString::number(clientId) + u'-'
            + brands + u'-' + orderNumber + QStringLiteral(".pdf"))
            .replace(u' ', u'-');
    };
    // The brands of a long order would make a name the file system refuses: they go first, then a
    // long team name or order number is cut at the end.
    QString full = name();
    while (full.toUtf8().size() > kMaxFileNameBytes && !brands.isEmpty()) {
        brands.chop(1);
        if (!brands.isEmpty() && brands.back().isHighSurrogate()) brands.chop(1);
        full = name();
    }
    const QString suffix = QStringLiteral(".pdf");
    // The suffix is taken off before the cut and put back after it, so a name that is still too
    // long loses its stem's end and never its extension.
    return fittedPdfStem(full.chopped(suffix.size()), suffix) + suffix;
}

QList<OrderLineItem> invoiceLineItems(const QList<OrderLineItem> &orderItems, const OrderLineItem &thisItem)
{
    // With items a, b, c and a changed b the result is a, c, b. An item whose id is not in the
    // list is simply added.
    if (thisItem.id.isEmpty()) return orderItems;
    QList<OrderLineItem> items;
    for (const OrderLineItem &item : orderItems)
        if (item.id != thisItem.id) items.append(item);
    items.append(thisItem);
    return items;
}

QString suggestedInvoiceName(const QString &teamName, qint64 clientNumber,
    const QList<OrderLineItem> &orderItems, const QString &orderNumber)
{
    // The brands keep the order in which they first appear. Spaces stay in this name, and a cut
    // takes from its end.
    QStringList brands;
    for (const OrderLineItem &item : orderItems)
        if (!item.brand.isEmpty() && !brands.contains(item.brand)) brands.append(item.brand);
    // The save panel adds ".pdf".
    return fittedPdfStem(teamName + QStringLiteral("Order-") + QString::number(clientNumber) + u'-'
        + brands.join(u'-') + u'-' + orderNumber);
}

QString suggestedOtherName(const QString &teamName, qint64 nowSeconds)
{
    return fittedPdfStem(teamName + QStringLiteral("ERP-") + QString::number(nowSeconds));
}

} // namespace pdf
