/*
 * Turns records that are already loaded into the texts, figures and column layout of a report,
 * without drawing or writing anything itself. In makeReportPDF a worker first asks for rows, count
 * and totals, and writeReport later fits them into the columns from reportTableShape. Row cells
 * and table shape must therefore agree in number and order for each report type. Order rows, their
 * count, their totals and the converted costs all go through itemsWithOrders, so they cover the
 * same line items. Nothing is kept between calls.
 */
#include "pdf/data/reportpdfrules.h"

#include "model/moneyformat.h"
#include "pdf/data/orderreceiptrules.h"

#include <QSet>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace pdf {

namespace {

// The line items that have their order among the records, each with that order.
QList<std::pair<const OrderLineItem *, const Order *>> itemsWithOrders(const RelateRecords &records)
{
    // The pairs point into \a records and own nothing, so the records must outlive the returned
    // list. Should two orders share an id, the first in the list wins: without the contains check,
    // insert would replace it with the later one.
    QHash<QString, const Order *> orders;
    for (const Order &order : records.orderList)
        if (!orders.contains(order.id)) orders.insert(order.id, &order);
    QList<std::pair<const OrderLineItem *, const Order *>> pairs;
    // For an unknown id value() gives a null pointer, and the item is left out. The pairs keep the
    // order of the line items, which becomes the order of the table rows.
    for (const OrderLineItem &item : records.LineItemList)
        if (const Order *order = orders.value(item.bindOrder)) pairs.append({&item, order});
    return pairs;
}

// Text that can't be parsed counts as 1, so a unit cost of 20 is carried over as 20 and the item
// still enters the sums. A rate that does parse is used as it is.
Decimal rateOf(const Order &order)
{
    return Decimal::fromString(order.rate).value_or(Decimal(1));
}

} // namespace

// The word goes into the file name as well as the summary table, so changing it also changes the
// path a report is written to.
QString reportTypeWord(ReportType type)
{
    switch (type) {
    case ReportType::order:
        return u"订单"_s;
    case ReportType::shipping:
        return u"运单"_s;
    case ReportType::transaction:
        return u"记账交易"_s;
    case ReportType::stock:
        return u"库存"_s;
    }
    // Reached only by a value outside the four cases.
    return {};
}

// Empty lists are skipped and the others follow in the fixed order of the labels. Brands A and B
// with season S give "过滤：品牌：A,B 季节：S ,排序：" and then the sort word; each condition brings its own
// trailing space.
QString reportConditionSummary(const ReportFilter &filter)
{
    const ReportSubFilter &sub = filter.subFilter;
    const std::pair<const QStringList *, QString> labels[] = {{&sub.brand, u"品牌："_s},
        {&sub.category, u"分类："_s}, {&sub.season, u"季节："_s}, {&sub.status, u"状态："_s},
        {&sub.paymentType, u"付款方式："_s}, {&sub.source, u"货源/供应商："_s}};
    QString conditions;
    for (const auto &[list, label] : labels)
        if (!list->isEmpty()) conditions += label + list->join(u',') + u' ';
    if (conditions.isEmpty()) conditions = u"不限"_s;
    return u"过滤："_s + conditions + u",排序："_s + rawValue(filter.sort);
}

// Team, type and month alone decide the name, so making the same report again leads to the same
// path. The replacement of ".." has to loop, because one pass can leave a new pair behind: four
// dots become two, then one.
QString reportFileName(const QString &teamName, ReportType type, const QString &month)
{
    QString name = cleanPdfFileName(teamName + u"Report-"_s + reportTypeWord(type) + u'-' + month);
    // ".." would climb out of the folder where a name is joined to one.
    while (name.contains(u".."_s))
        name.replace(u".."_s, u"."_s);
    name.replace(u' ', u'-');
    // A dot at the end would meet the one of the suffix and form ".." again.
    while (name.endsWith(u'.'))
        name.chop(1);
    // The suffix is passed along so the cut can leave room for it, and is joined on last, where no
    // shortening can reach it.
    const QString suffix = u".pdf"_s;
    name = fittedPdfStem(name, suffix);
    // A cut may end on a dot again.
    while (name.endsWith(u'.'))
        name.chop(1);
    return name + suffix;
}

QString reportPageNumberText(int page, int count)
{
    return QString::number(page) + u" / "_s + QString::number(count);
}

// Keeps the part before a "!" and puts the thumbnail style behind it: addresses ending in
// "a.jpg!big" and "a.jpg!thumbnail" both come out ending in "a.jpg!thumbnail". reportContent drops
// duplicates after this step, so such variants are loaded once.
QString reportThumbnailAddress(const QString &image)
{
    // Pictures kept on this computer have no thumbnail of their own; the cache scales them down.
    if (image.startsWith(u"file:"_s)) return image;
    if (!image.contains(u"http"_s)) return {};
    // Takes the first piece that isn't empty, which passes over leading "!" marks. The test above
    // guarantees one, since "http" itself holds no "!".
    QString base;
    for (const QString &piece : image.split(u'!'))
        if (!piece.isEmpty()) {
            base = piece;
            break;
        }
    // The test for "http" also lets through text that has it somewhere in the middle, so the
    // parsed scheme decides.
    const QUrl url(base);
    if (!url.isValid() || (url.scheme() != u"http" && url.scheme() != u"https")) return {};
    return base + u"!thumbnail"_s;
}

// Borrows a RelateRecords to use the same pairing rule as the table; it has to live through the
// loop, as the pairs point into it. An item without its order leaves no gap, so positions in the
// result need not match those in \a items. Two pieces at 30 with rate "7.1" give 2 × 30 × 7.1 =
// 426.
QList<Decimal> reportConvertedCosts(const QList<OrderLineItem> &items, const QList<Order> &orders)
{
    RelateRecords records;
    records.LineItemList = items;
    records.orderList = orders;
    QList<Decimal> costs;
    for (const auto &[item, order] : itemsWithOrders(records))
        costs.append(Decimal(item->qty) * item->unitCost * rateOf(*order));
    return costs;
}

// Titles, widths and alignment letters match one to one, and each set of widths adds up to 1. The
// last two values are the padding and the picture column, counted from 0. Moving a column means
// moving the cell in reportRecordRows too, since writeReport puts the picture into the cell at
// that index.
ReportTableShape reportTableShape(ReportType type)
{
    switch (type) {
    case ReportType::order:
        return {{u"状态"_s, u"支付"_s, u"图片"_s, u"信息"_s, u"类型"_s, u"数"_s, u"成本"_s, u"售价"_s},
            {0.11, 0.10, 0.06, 0.33, 0.14, 0.06, 0.10, 0.10}, u"CCCLCCCC"_s, 4, 2};
    case ReportType::shipping:
        return {{u"创建"_s, u"状态"_s, u"承运商"_s, u"追踪单号"_s, u"金额"_s, u"备注"_s},
            {0.12, 0.10, 0.15, 0.25, 0.11, 0.27}, u"CCCCCC"_s, 5, -1};
    case ReportType::transaction:
        return {{u"日期"_s, u"类型"_s, u"分类"_s, u"金额"_s, u"备注"_s}, {0.12, 0.09, 0.15, 0.24, 0.40},
            u"CCCCC"_s, 5, -1};
    case ReportType::stock:
        return {{u"状态"_s, u"图片"_s, u"商品"_s, u"分类"_s, u"规格"_s, u"库存"_s, u"库单价"_s, u"库值"_s},
            {0.07, 0.06, 0.16, 0.11, 0.28, 0.07, 0.11, 0.14}, u"CLCLLCCC"_s, 5, 1};
    }
    return {};
}

// makeReportPDF runs this on a worker thread, so \a dateText is called there as well. The picture
// leaves here as stored; reportContent turns it into a thumbnail address afterwards.
QList<ReportRow> reportRecordRows(const RelateRecords &records, const ReportFilter &filter,
    const ReportSymbols &symbols, QString (*dateText)(qint64))
{
    QList<ReportRow> rows;
    switch (filter.type) {
    case ReportType::order:
        for (const auto &[item, order] : itemsWithOrders(records)) {
            const QString method = order->paymentMethod.isEmpty() ? u"无方式"_s : order->paymentMethod;
            // The empty third cell keeps the place of the picture. The rate is printed as stored,
            // even where rateOf falls back to 1 for the totals.
            rows.append(
                {{dateText(item->timeStamp) + u'\n' + item->status, method + u'\n' + order->paymentStatus,
                     QString(), item->brand + u'\n' + item->description + u' ' + item->size,
                     item->sizeType + u'\n' + item->purchaseScource, QString::number(item->qty),
                     moneyText(symbols.purchase, item->unitCost, symbols.precision) + u"\n汇:"_s
                         + order->rate,
                     moneyText(symbols.balance, item->unitPrice, symbols.precision)},
                    item->image});
        }
        break;
    // A waybill gives one row per tracking entry that passes the courier condition, and one more
    // for its fees if those pass. Three passing entries with fees make four rows, while
    // reportRecordCount counts one record.
    case ReportType::shipping: {
        const QStringList &source = filter.subFilter.source;
        for (const Shipping &shipping : records.shippingList) {
            const QString date = dateText(shipping.shippingDate);
            for (const ShipmentTracking &entry : shipping.tracking)
                if (carrierPasses(source, entry.logisiticProvider))
                    rows.append({{date, shipping.status, entry.logisiticProvider, entry.trackingNumber,
                                     moneyText(symbols.balance, entry.cost, symbols.precision), entry.note},
                        {}});
            if (feesPass(source))
                rows.append({{date, shipping.status, kItemFeesCarrier.toString(), QString(),
                                 moneyText(symbols.balance, shipping.fees, symbols.precision), QString()},
                    {}});
        }
        break;
    }
    case ReportType::transaction:
        // No sign is added to the amount; the second cell tells expense from income.
        for (const Transaction &entry : records.transactionList)
            rows.append({{dateText(entry.timestamp), entry.isExpense ? u"支出"_s : u"收入"_s, entry.category,
                             moneyText(symbols.balance, entry.amount, symbols.precision), entry.note},
                {}});
        break;
    case ReportType::stock:
        for (const Product &product : records.productList)
            for (const ProductSize &size : product.size) {
                // Skipping sizes with nothing left also keeps the division below from dividing by
                // zero. With 10 bought, 4 sold and values of 500 and 200, 6 are left, worth 300 or
                // 50 each. A negative remainder still gets a row.
                const qint64 left = size.qty - size.sold;
                if (left == 0) continue;
                const Decimal value = size.stockValue - size.soldValue;
                rows.append({{product.isActive ? u"活跃"_s : u"非活跃"_s, QString(),
                                 product.meta.brandName + u'\n' + product.meta.name,
                                 product.meta.category + u'\n' + product.meta.season,
                                 size.sizeName + u'\n' + product.meta.sku + u" / "_s + size.sku,
                                 QString::number(left),
                                 moneyText(symbols.balance, value / Decimal(left), symbols.precision),
                                 moneyText(symbols.balance, value, symbols.precision)},
                    product.meta.image});
            }
        break;
    }
    return rows;
}

// Counts records, not table rows: a product counts once however many sizes it lists. For orders
// the two are the same, one pair per row.
qsizetype reportRecordCount(const RelateRecords &records, ReportType type)
{
    switch (type) {
    case ReportType::order:
        return itemsWithOrders(records).size();
    case ReportType::shipping:
        return records.shippingList.size();
    case ReportType::transaction:
        return records.transactionList.size();
    case ReportType::stock:
        return records.productList.size();
    }
    return 0;
}

// Adds up the records themselves and not the row texts, so amounts shortened for display don't
// build up an error in the sums.
QList<QStringList> reportTotals(
    const RelateRecords &records, const ReportFilter &filter, const ReportSymbols &symbols)
{
    switch (filter.type) {
    case ReportType::order: {
        // Over the rows the table shows: a line item without its order is in neither.
        qint64 quantity = 0;
        Decimal cost, converted, sales;
        for (const auto &[item, order] : itemsWithOrders(records)) {
            const Decimal qty(item->qty);
            quantity += item->qty;
            cost = cost + qty * item->unitCost;
            // Converted item by item, because each order has its own rate: 2 × 10 at rate 7 and 1
            // × 10 at rate 8 make 140 + 80 = 220, against a plain cost of 30.
            converted = converted + qty * item->unitCost * rateOf(*order);
            sales = sales + qty * item->unitPrice;
        }
        // If 10.4 and 5.6 are shown as 10 and 6, the profit reads 4 and not the 4.8 of the exact
        // sums.
        return {{u"总数"_s, QString::number(quantity)},
            {u"总成本/换算"_s,
                moneyText(symbols.purchase, cost, symbols.precision) + u'\n'
                    + moneyText(symbols.balance, converted, symbols.precision)},
            {u"总售"_s, moneyText(symbols.balance, sales, symbols.precision)},
            // What the two figures shown leave, so the table adds up.
            {u"利润"_s,
                moneyText(symbols.balance,
                    shownAmount(sales, symbols.precision) - shownAmount(converted, symbols.precision),
                    symbols.precision)}};
    }
    case ReportType::shipping: {
        // The freight of the waybills the table shows, under the same courier condition.
        const QStringList &source = filter.subFilter.source;
        Decimal freight, fees;
        for (const Shipping &shipping : records.shippingList) {
            for (const ShipmentTracking &entry : shipping.tracking)
                if (carrierPasses(source, entry.logisiticProvider)) freight = freight + entry.cost;
            fees = fees + shipping.fees;
        }
        // The loop sums the fees in any case; here they are dropped if the condition leaves them
        // out. Freight 80 and fees 20 total 100 with them, or 80 with the fees value blank. The
        // empty last pair keeps the table at four rows.
        const bool withFees = feesPass(source);
        return {{u"运费"_s, moneyText(symbols.balance, freight, symbols.precision)},
            {u"费用"_s, withFees ? moneyText(symbols.balance, fees, symbols.precision) : QString()},
            {u"总计"_s, moneyText(symbols.balance, withFees ? freight + fees : freight, symbols.precision)},
            {QString(), QString()}};
    }
    case ReportType::transaction: {
        qint64 expenses = 0, incomes = 0;
        Decimal out, in;
        for (const Transaction &entry : records.transactionList) {
            // The flag decides the side, not the sign of the amount, and the two sides are never
            // set off against each other.
            if (entry.isExpense) {
                ++expenses;
                out = out + entry.amount;
            } else {
                ++incomes;
                in = in + entry.amount;
            }
        }
        return {{u"支出笔数"_s, QString::number(expenses)}, {u"收入笔数"_s, QString::number(incomes)},
            {u"总支出"_s, moneyText(symbols.balance, out, symbols.precision)},
            {u"总收入"_s, moneyText(symbols.balance, in, symbols.precision)}};
    }
    case ReportType::stock: {
        QSet<QString> brands;
        qint64 pieces = 0, active = 0;
        Decimal value;
        for (const Product &product : records.productList) {
            // A brand counts once, and only through a product whose own summary reports stock. The
            // other three figures take in all products.
            if (product.summary.totalQty > 0) brands.insert(product.meta.brandName);
            if (product.isActive) ++active;
            for (const ProductSize &size : product.size) {
                // Sold-out sizes have no row in the table but are still part of both sums.
                pieces += size.qty - size.sold;
                value = value + (size.stockValue - size.soldValue);
            }
        }
        return {{u"品牌数"_s, QString::number(brands.size())}, {u"总库存"_s, QString::number(pieces)},
            {u"总库值"_s, moneyText(symbols.balance, value, symbols.precision)},
            {u"活跃"_s, QString::number(active)}};
    }
    }
    return {};
}

} // namespace pdf
