/*
 * Checks the shipment rule functions on small records built in memory, comparing returned texts,
 * lists, amounts and flags with exact expected values. Table-driven checks come in pairs: a method
 * ending in _data fills columns and named rows, and Qt Test runs the slot of the same name once
 * per row, where QFETCH reads the columns back by name and type. The class has no data members, so
 * no check depends on another's result or on their order. The helpers at the top build decimals
 * and line items; what a check leaves unset keeps its default, and several expectations rest on
 * such empty fields.
 */
#include "clients/data/clientrules.h"
#include "model/dates.h"
#include "shipping/data/recordrowsmodels.h"
#include "shipping/data/shippingrules.h"
#include "support/testmain.h"

#include <QTest>

namespace tst_shippingrules {

namespace {

// The text must be a number that Decimal can read, because the result of fromString is
// dereferenced at once. It is read as Latin-1, which is enough for digits, sign and point.
Decimal dec(const char *text)
{
    return *Decimal::fromString(QString::fromLatin1(text));
}

// Sets just the ids that tie a line item to its order, client and brand. Leaving out the brand
// gives an empty brand id, which the new-shipment check relies on.
OrderLineItem item(const QString &id, const QString &order, const QString &client, const QString &brand = {})
{
    OrderLineItem made;
    made.id = id;
    made.bindOrder = order;
    made.bindContact = client;
    made.bindBrand = brand;
    return made;
}

// Takes the list by value, so the caller's list keeps its order while the copy is sorted.
QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

} // namespace

// The pure rules of shipments: list differences, new shipments, the freight balance, bindings, texts.
class TestShippingRules : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The expected lists must be written in sorted order, because the result is sorted before it
    // is compared.
    void differingStrings_data()
    {
        QTest::addColumn<QStringList>("first");
        QTest::addColumn<QStringList>("second");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("equal lists in another order")
            << QStringList {"a", "b"} << QStringList {"b", "a"} << QStringList {};
        // "b" stands in both lists, twice in the first, and still drops out. What remains is "a"
        // from the first list and "c" from the second, so the difference runs both ways.
        QTest::newRow("repeats count once")
            << QStringList {"a", "b", "b"} << QStringList {"b", "c"} << QStringList {"a", "c"};
        QTest::newRow("two empty lists") << QStringList {} << QStringList {} << QStringList {};
        // When the second list is contained in the first, the two-way difference equals plain
        // subtraction: x, y, z without y leaves x and z.
        QTest::newRow("wanted ids minus the pool's")
            << QStringList {"x", "y", "z"} << QStringList {"y"} << QStringList {"x", "z"};
    }
    void differingStrings()
    {
        QFETCH(QStringList, first);
        QFETCH(QStringList, second);
        QFETCH(QStringList, expected);
        // The leading :: is needed because this method has the same name as the function under
        // test and would hide it. Sorting keeps the check independent of the order in which
        // differences are returned.
        QCOMPARE(sorted(::differingStrings(first, second)), expected);
    }

    // Both documents carry the id d1 and differ in the amount alone, so a comparison by id would
    // find them equal.
    void differingDocumentsTellsApartOneField()
    {
        Document a;
        a.id = QStringLiteral("d1");
        a.meta.amount = dec("10");
        Document b = a;
        b.meta.amount = dec("10.5");
        // Two entries, not one: the version with 10 is missing from the second list and the
        // version with 10.5 from the first, so each side contributes its own.
        QCOMPARE(::differingDocuments({a}, {b}).size(), 2);
        // The same two versions in swapped order give no difference, so position does not count.
        QCOMPARE(::differingDocuments({a, b}, {b, a}).size(), 0);
    }

    // Covers both sides of the limit of ten: 10 ids fill one chunk with no empty one after it, 11
    // spill a single id into a second chunk, and no ids give no chunks at all.
    void chunksFollowTheInFilterLimit_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QList<int>>("sizes");
        QTest::newRow("none") << 0 << QList<int> {};
        QTest::newRow("exactly ten") << 10 << QList<int> {10};
        QTest::newRow("eleven") << 11 << QList<int> {10, 1};
        QTest::newRow("twenty-five") << 25 << QList<int> {10, 10, 5};
    }
    void chunksFollowTheInFilterLimit()
    {
        QFETCH(int, count);
        QFETCH(QList<int>, sizes);
        QStringList ids;
        for (int i = 0; i < count; ++i)
            ids << QString::number(i);
        QList<int> got;
        QStringList joined;
        // Chunk sizes alone would not reveal a lost, doubled or moved id, so the chunks are also
        // joined again and compared with the input.
        for (const QStringList &chunk : chunked(ids)) {
            got << int(chunk.size());
            joined << chunk;
        }
        QCOMPARE(got, sizes);
        QCOMPARE(joined, ids);
    }

    void newShipmentFromLineItems()
    {
        const qint64 now = 1'720'000'000;
        // l1 is passed twice on purpose, and l2 and l3 have no brand. This shows which lists keep
        // repeats and which do not.
        const QList<OrderLineItem> items {item("l1", "o1", "c1", "b1"), item("l2", "o1", "c1"),
            item("l3", "o2", "c2"), item("l1", "o1", "c1", "b1")};
        const NewShipment made = buildNewShipment(items, QStringLiteral("S"), QStringLiteral("t1"), now);
        QCOMPARE(made.shipping.status, QStringLiteral("待操作"));
        // The shipment number is the creation time written as digits, here "1720000000", so it
        // follows directly from the time passed in.
        QCOMPARE(made.shipping.shipmetNumber, QString::number(now));
        QCOMPARE(made.shipping.shippingDate, now);
        // Line item ids keep their repeat, while the order and client lists below name each id
        // once, in the order first met: o1, o1, o2, o1 becomes o1, o2.
        QCOMPARE(made.shipping.bindLineItems, (QStringList {"l1", "l2", "l3", "l1"}));
        QCOMPARE(made.shipping.bindOrder, (QStringList {"o1", "o2"}));
        QCOMPARE(made.shipping.bindContact, (QStringList {"c1", "c2"}));
        // A line item without brand gives the empty brand once.
        QCOMPARE(made.shipping.bindBrand, (QStringList {"b1", ""}));
        // Nothing has been paid and nothing apportioned yet, so the freight counts as fully shared
        // from the start.
        QVERIFY(made.shipping.sharedCostComplete);
        // The manifests are returned beside the shipment, not inside it. There are four, one for
        // each line item passed in, the repeated l1 included.
        QVERIFY(made.shipping.manifest.isEmpty());
        QCOMPARE(made.manifests.size(), 4);
        // Index 1 belongs to l2, as manifests follow the input order. Its missing brand shows that
        // an empty id is carried over as it is.
        const Manifest &second = made.manifests.at(1);
        QCOMPARE(second.bindLineItemId, QStringLiteral("l2"));
        QCOMPARE(second.bindShippingId, QStringLiteral("S"));
        QCOMPARE(second.bindOrderId, QStringLiteral("o1"));
        QCOMPARE(second.bindClient, QStringLiteral("c1"));
        QCOMPARE(second.bindBrand, QString());
        QCOMPARE(second.teamId, QStringLiteral("t1"));
        QCOMPARE(second.timeStamp, now);
        QCOMPARE(second.fisycalMonth, fiscalMonthString(now));
        // A fresh manifest starts with no freight share, no fees and no confirmation.
        QVERIFY(second.shippingCost.isZero() && second.fees.isZero() && !second.confirmedExist);
    }

    // The rest is the sum of the leg costs minus the sum of the manifests' freight shares. Zero
    // means complete, a negative rest over-apportioned, a positive rest open.
    void freightBalance_data()
    {
        QTest::addColumn<QStringList>("costs");
        QTest::addColumn<QStringList>("shares");
        QTest::addColumn<QString>("rest");
        QTest::addColumn<int>("balance");
        // The enum values travel through the table as int, so the column uses a built-in type; the
        // check converts its result the same way.
        const int complete = int(FreightBalance::complete);
        const int over = int(FreightBalance::overApportioned);
        const int open = int(FreightBalance::open);
        QTest::newRow("nothing at all") << QStringList {} << QStringList {} << "0" << complete;
        QTest::newRow("shared exactly")
            << QStringList {"30", "70"} << QStringList {"60", "40"} << "0" << complete;
        // 30 + 70 was paid and 60 + 50 shared: 100 - 110 = -10.
        QTest::newRow("more shared than paid")
            << QStringList {"30", "70"} << QStringList {"60", "50"} << "-10" << over;
        // One share of 60 against 100 paid leaves 40 to apportion.
        QTest::newRow("part still to share")
            << QStringList {"30", "70"} << QStringList {"60"} << "40" << open;
        // In binary floating point 0.1 + 0.2 is slightly more than 0.15 + 0.15, which would leave
        // a tiny rest and an open balance. Decimal amounts must come out at exactly zero.
        QTest::newRow("cents add up exactly")
            << QStringList {"0.1", "0.2"} << QStringList {"0.15", "0.15"} << "0" << complete;
        // A leg with cost 0 and no manifests is 0 - 0, so adding an unpriced waybill does not
        // reopen the balance.
        QTest::newRow("a new waybill costs nothing")
            << QStringList {"0"} << QStringList {} << "0" << complete;
    }
    void freightBalance()
    {
        QFETCH(QStringList, costs);
        QFETCH(QStringList, shares);
        QFETCH(QString, rest);
        QFETCH(int, balance);
        Shipping shipping;
        // The flag starts at the opposite of the expected outcome: false where the rest is "0",
        // true for "-10" and "40". A function that forgot to write it would therefore fail on
        // every row.
        shipping.sharedCostComplete = !rest.startsWith(u'0');
        for (const QString &cost : costs) {
            ShipmentTracking leg;
            leg.cost = *Decimal::fromString(cost);
            shipping.tracking << leg;
        }
        for (const QString &share : shares) {
            Manifest manifest;
            manifest.shippingCost = *Decimal::fromString(share);
            manifest.fees = dec("99"); // fees never take part
            shipping.manifest << manifest;
        }
        // The call does two things: it returns the rest and updates sharedCostComplete on the
        // shipment passed in, so the shipment must not be const.
        const Decimal got = applyFreightBalance(shipping);
        QCOMPARE(got, *Decimal::fromString(rest));
        QCOMPARE(shipping.sharedCostComplete, got.isZero());
        // Needs the :: because this method shares its name with the function that classifies the
        // rest.
        QCOMPARE(int(::freightBalance(got)), balance);
    }

    void storedTotalsComeFromTheLists()
    {
        Shipping shipping;
        // Both totals start at a stale 1, which must be replaced and not added to: 12.5 + 7.5
        // gives 20, not 21, and 3 + 0 gives 3, not 4.
        shipping.shippingCost = dec("1");
        shipping.fees = dec("1");
        for (const char *cost : {"12.5", "7.5"}) {
            ShipmentTracking leg;
            leg.cost = dec(cost);
            shipping.tracking << leg;
        }
        for (const char *fee : {"3", "0"}) {
            Manifest manifest;
            manifest.fees = dec(fee);
            shipping.manifest << manifest;
        }
        const Shipping stored = withRecomputedTotals(shipping);
        QCOMPARE(stored.shippingCost, dec("20"));
        QCOMPARE(stored.fees, dec("3"));
        // With no legs and no manifests the sums run over nothing and give the default Decimal.
        QCOMPARE(withRecomputedTotals(Shipping()).fees, Decimal());
    }

    // Item b names no shipment and is skipped, and a and c both name S1, which is listed once. If
    // no item names a shipment, the list is empty, not a list holding an empty id.
    void orderNamesTheShipmentsOfItsItems()
    {
        OrderLineItem a = item("a", "o", "c");
        a.bindShipping = QStringLiteral("S1");
        OrderLineItem b = item("b", "o", "c");
        OrderLineItem c = item("c", "o", "c");
        c.bindShipping = QStringLiteral("S1");
        OrderLineItem d = item("d", "o", "c");
        d.bindShipping = QStringLiteral("S2");
        QCOMPARE(orderShipments({a, b, c, d}), (QStringList {"S1", "S2"}));
        QCOMPARE(orderShipments({b}), QStringList {});
    }

    // The shipments' own lists disagree here with the records that point back at them. The id
    // stored on the line item or manifest decides where it goes.
    void lineItemsGoToTheShipmentTheyName()
    {
        Shipping s1;
        s1.id = QStringLiteral("S1");
        // S1 still lists b, although b itself names S2; the result must put b under S2.
        s1.bindLineItems = {"a", "b"};
        Shipping s2;
        s2.id = QStringLiteral("S2");
        Manifest m;
        m.bindShippingId = QStringLiteral("S2");
        // The manifest sits in S1 but names S2, so leaving the old list untouched would show up in
        // the checks below.
        s1.manifest = {m};
        OrderLineItem a = item("a", "o", "c");
        a.bindShipping = QStringLiteral("S1");
        OrderLineItem b = item("b", "o", "c");
        b.bindShipping = QStringLiteral("S2");
        const QList<Shipping> withManifests = distributeToShipments({s1, s2}, {a, b}, {m}, true);
        QCOMPARE(idsOf(withManifests.at(0).lineItemsData), QStringList {"a"});
        QCOMPARE(idsOf(withManifests.at(1).lineItemsData), QStringList {"b"});
        QCOMPARE(withManifests.at(1).manifest.size(), 1);
        // With the last argument false, manifests are not handed out, and the one S1 already held
        // is cleared as well.
        const QList<Shipping> without = distributeToShipments({s1, s2}, {a, b}, {m}, false);
        QVERIFY(without.at(0).manifest.isEmpty() && without.at(1).manifest.isEmpty());
    }

    void rowTexts()
    {
        OrderLineItem shown = item("l", "o", "c");
        shown.brand = QStringLiteral("A");
        shown.description = QStringLiteral("B");
        shown.size = QStringLiteral("M");
        Manifest manifest;
        manifest.trackingNumber = QStringLiteral("SF1");
        // Brand and description run together without a separator and the size follows a comma,
        // giving "AB,M"; the waybill number gets a line of its own.
        QCOMPARE(arrivalNoticeText(shown, manifest, QStringLiteral("T")),
            QStringLiteral("感谢耐心等候，订单已安全到货。您购买的AB,M已出单号:"
                           "\nSF1\n感谢您选择T，如对服务满意，还请帮我们口碑相传：）"));
        ClientAddress address;
        address.name = QStringLiteral("Wang");
        address.phone = QStringLiteral("P");
        address.province = QStringLiteral("Guangdong");
        address.city = QStringLiteral("Shenzhen");
        address.address = QStringLiteral("Nanshan 1");
        // The country is set but must not appear in the expected text, which ends with the street
        // address.
        address.country = QStringLiteral("China");
        QCOMPARE(clientAddressText(address), QStringLiteral("Wang,P,Guangdong,Shenzhen,Nanshan 1"));
        // A number shorter than four digits comes back whole; a longer one is cut to its last
        // four, so 13812345678 gives 5678.
        QCOMPARE(phoneTail(QStringLiteral("138")), QStringLiteral("138"));
        QCOMPARE(phoneTail(QStringLiteral("13812345678")), QStringLiteral("5678"));
    }

private:
    // Keeps list order and repeats, so comparing the ids also catches an item that was moved or
    // doubled.
    static QStringList idsOf(const QList<OrderLineItem> &items)
    {
        QStringList ids;
        for (const OrderLineItem &one : items)
            ids << one.id;
        return ids;
    }

    // Compact rows of related records: a document's date and number, an empty number leaving " #";
    // a manifest's own date (not its shipment's), the shipment's status and the amounts as stored.
    void compactRecordRows_data()
    {
        QTest::addColumn<QString>("docNum");
        QTest::addColumn<QString>("amount");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        // The expected date is made by shortDateString itself, so the rows do not fix a date
        // format of their own.
        const QString date = shortDateString(1'720'000'000);
        // The amount goes in as 12.50 and is expected as 12.5: the trailing zero is dropped.
        QTest::newRow("numbered") << "A-17"
                                  << "12.50" << date + QStringLiteral(" #A-17")
                                  << QStringLiteral("巴黎店 金额：12.5");
        QTest::newRow("no number") << ""
                                   << "3" << date + QStringLiteral(" #") << QStringLiteral("巴黎店 金额：3");
    }
    void compactRecordRows()
    {
        QFETCH(QString, docNum);
        QFETCH(QString, amount);
        Document document;
        document.timeStamp = 1'720'000'000;
        document.meta.docNum = docNum;
        document.meta.issuer = QStringLiteral("巴黎店");
        document.meta.amount = *Decimal::fromString(amount);
        const ReceiptRecordTexts texts = receiptRecordTexts(document);
        QTEST(texts.dateAndNumber, "first");
        QTEST(texts.issuerAndAmount, "second");

        ManifestRecord record;
        record.item.timeStamp = 1'720'000'000;
        // Three decimals are expected back unrounded, and the zero fee below as "0", not as a
        // blank.
        record.item.shippingCost = dec("12.345");
        record.item.fees = dec("0");
        // Differs from the manifest's own time, so a text built from the shipment's date would not
        // match.
        record.shipping.shippingDate = 1'600'000'000;
        record.shipping.status = QStringLiteral("运输中");
        record.lineItem.brand = QStringLiteral("Prada");
        record.lineItem.description = QStringLiteral("围巾");
        QCOMPARE(manifestRecordTexts(record),
            (ManifestRecordTexts {shortDateString(1'720'000'000), QStringLiteral("运输中"),
                QStringLiteral("Prada"), QStringLiteral("围巾"), QStringLiteral("运费 12.345"),
                QStringLiteral("费用 0")}));
    }

    void statusColumnOrder_data()
    {
        QTest::addColumn<QStringList>("statuses");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("built-in list") << QStringList({"已完成", "保留", "已发货", "运输中", "待操作"})
                                       << QStringList({"待操作", "运输中", "已发货", "保留", "已完成"});
        // 自定义 and 待操作 tie for the first rank, and the tie is settled by input order. 自定义 comes
        // earlier in the input, so it is expected first; 运输中 moves behind both.
        QTest::newRow("unknown text ranks with 待操作 and keeps its place")
            << QStringList({"运输中", "自定义", "已完成", "待操作"})
            << QStringList({"自定义", "待操作", "运输中", "已完成"});
    }
    void statusColumnOrder()
    {
        QFETCH(QStringList, statuses);
        QTEST(sortedShippingStatuses(statuses), "expected");
    }

    void pickerOptionsAndFilters()
    {
        ShipmentTracking dhl;
        dhl.logisiticProvider = QStringLiteral("DHL");
        ShipmentTracking sf;
        sf.logisiticProvider = QStringLiteral("顺丰");
        Shipping viaDhl;
        // The order of the legs matters: 顺丰 comes first and DHL last, so this shipment counts as
        // DHL.
        viaDhl.tracking = {sf, dhl};
        Shipping viaSf;
        viaSf.tracking = {sf};
        Shipping none;
        // The last leg names the courier; a box without legs adds none.
        QCOMPARE(courierOptions({viaSf, none, viaDhl, viaSf}), QStringList({"全部", "DHL", "顺丰"}));

        OrderLineItem lower = item("a", "o", "c");
        lower.brand = QStringLiteral("bottega");
        OrderLineItem upper = item("b", "o", "c");
        upper.brand = QStringLiteral("Bottega");
        OrderLineItem chinese = item("c", "o", "c");
        chinese.brand = QStringLiteral("爱马仕");
        OrderLineItem empty = item("d", "o", "c");
        // Initials are case-sensitive, so bottega and Bottega give b and B, with the capital
        // sorted first. The line item without a brand adds no option, and the repeated one adds
        // nothing new.
        QCOMPARE(brandInitialOptions({lower, chinese, empty, upper, lower}),
            QStringList({"全部", "B", "b", "爱"}));
        // Over shipments: every box's line items, a box without any adding none.
        Shipping first;
        first.lineItemsData = {lower, chinese};
        Shipping second;
        second.lineItemsData = {empty, upper, lower};
        QCOMPARE(brandInitialOptions(QList<Shipping> {first, none, second}),
            QStringList({"全部", "B", "b", "爱"}));

        // 全部 switches a filter off, so even a shipment without legs or line items passes. Once a
        // courier is named, as in the next check, having no legs means no match.
        QVERIFY(shipmentPassesFilters(none, {}, QStringLiteral("全部"), QStringLiteral("全部")));
        QVERIFY(!shipmentPassesFilters(none, {}, QStringLiteral("DHL"), QStringLiteral("全部")));
        // One line item with a matching initial is enough: 爱 comes from the second of the two.
        QVERIFY(shipmentPassesFilters(viaDhl, {lower, chinese}, QStringLiteral("DHL"), QStringLiteral("爱")));
        // The courier fits, but b is not B, so the brand filter refuses it.
        QVERIFY(!shipmentPassesFilters(viaDhl, {lower}, QStringLiteral("DHL"), QStringLiteral("B")));
        // Here the brand fits and the courier does not; a shipment has to satisfy both filters.
        QVERIFY(!shipmentPassesFilters(viaSf, {upper}, QStringLiteral("DHL"), QStringLiteral("B")));
    }

    void shipmentCardLines()
    {
        Shipping shipping;
        shipping.shipmetNumber = QStringLiteral("SH-7");
        shipping.status = QStringLiteral("运输中");
        shipping.shippingCost = dec("12.50");
        shipping.fees = dec("3");
        ShipmentTracking leg;
        leg.logisiticProvider = QStringLiteral("顺丰");
        AppCurrency currency;
        const ShipmentCardTexts without = shipmentCardTexts(shipping, currency);
        QCOMPARE(without.topRight, QStringLiteral("Ref#:SH-7 状态：运输中"));
        QVERIFY(without.topLeft.startsWith(QStringLiteral("日期:")));
        QCOMPARE(without.bottomLeft, QString());
        // Uses the currency as it is by default: the ¥ sign, with 12.50 shown as 12.5.
        QCOMPARE(without.bottomRight, QStringLiteral("运费:¥12.5 费用:¥3"));
        shipping.tracking = {leg};
        currency.balance = QStringLiteral("$");
        // With 0 decimals, 12.50 is expected as 13, so a half rounds up; 3 stays 3.
        currency.percition = 0;
        QCOMPARE(shipmentCardTexts(shipping, currency).bottomLeft, QStringLiteral("当前:顺丰"));
        QCOMPARE(shipmentCardTexts(shipping, currency).bottomRight, QStringLiteral("运费:$13 费用:$3"));
        // A leg just added, its courier not chosen yet.
        shipping.tracking.append(ShipmentTracking {});
        // The last leg decides even when its courier is empty. The line is expected blank and does
        // not fall back to the 顺丰 of the leg before.
        QCOMPARE(shipmentCardTexts(shipping, currency).bottomLeft, QString());
    }

    // A shipment card's line item names its client as the order cards do: the first client of the
    // book with that id, number and name run together.
    void cardClientLine_data()
    {
        QTest::addColumn<QString>("clientId");
        QTest::addColumn<QString>("line");
        QTest::newRow("known client") << QStringLiteral("c27") << QStringLiteral("27ABC");
        // The book holds two clients with the id twin, numbers 5 and 6; the search stops at the
        // first and gives "5甲". An id that is empty or not found gives an empty line.
        QTest::newRow("two with one id: the first") << QStringLiteral("twin") << QStringLiteral("5甲");
        QTest::newRow("not in the book") << QStringLiteral("gone") << QString();
        QTest::newRow("no client") << QString() << QString();
    }
    void cardClientLine()
    {
        QFETCH(QString, clientId);
        QFETCH(QString, line);
        auto client = [](const QString &id, qint64 number, const QString &name) {
            Client made;
            made.id = id;
            made.clientId = number;
            made.name = name;
            return made;
        };
        const QList<Client> book {client(QStringLiteral("c27"), 27, QStringLiteral("ABC")),
            client(QStringLiteral("twin"), 5, QStringLiteral("甲")),
            client(QStringLiteral("twin"), 6, QStringLiteral("乙"))};
        QCOMPARE(clientrules::cardClientLine(book, clientId), line);
    }

    void creationSections_data()
    {
        QTest::addColumn<QStringList>("statuses");
        // 已发货 occurs twice in the input and gives one section. 寄存 is expected ahead of 待采购
        // although it comes later in the input, so this is not plain first-met order.
        QTest::addColumn<QStringList>("sections");
        QTest::newRow("ranked, unknown with the first")
            << QStringList {"已发货", "待采购", "寄存", "已发货"} << QStringList {"寄存", "待采购", "已发货"};
        // 甲, 待发货 and 乙 keep their input order among themselves, while 待采购, first in the input,
        // moves behind them.
        QTest::newRow("two unknown before 待采购")
            << QStringList {"待采购", "甲", "待发货", "乙"} << QStringList {"甲", "待发货", "乙", "待采购"};
        QTest::newRow("none") << QStringList {} << QStringList {};
    }
    void creationSections()
    {
        QFETCH(QStringList, statuses);
        QFETCH(QStringList, sections);
        QList<OrderLineItem> items;
        // as_const keeps the loop from detaching the fetched list, which shares its data with the
        // table row. The list size before each append serves as the id, giving 0, 1, 2 and so on.
        for (const QString &status : std::as_const(statuses)) {
            OrderLineItem made
                = item(QString::number(items.size()), QStringLiteral("o"), QStringLiteral("c"));
            made.status = status;
            items << made;
        }
        QCOMPARE(unbindedSections(items), sections);
    }

    void labelTexts()
    {
        ShippingLabel label;
        label.shippingAddress.name = QStringLiteral("Li");
        label.shippingAddress.phone = QStringLiteral("123");
        label.shippingAddress.province = QStringLiteral("P");
        label.shippingAddress.city = QStringLiteral("C");
        label.shippingAddress.address = QStringLiteral("Road 1");
        QCOMPARE(labelAddressText(label.shippingAddress), QStringLiteral("Li 123\nPCRoad 1"));
        OrderLineItem bag = item(QStringLiteral("1"), QStringLiteral("o"), QStringLiteral("c"));
        bag.brand = QStringLiteral("A");
        bag.description = QStringLiteral("Bag");
        bag.sizeType = QStringLiteral("包");
        bag.size = QStringLiteral("均码");
        OrderLineItem shoe = bag;
        shoe.brand = QStringLiteral("B");
        shoe.description = QStringLiteral("Shoe");
        // The empty size type shows how missing parts are joined in the size texts below.
        shoe.sizeType = QString();
        label.lineItems = {bag, shoe};
        QCOMPARE(labelContentsText(label), QStringLiteral("A Bag,B Shoe"));
        label.descriptionLevel = 1;
        // Level 1 switches from brand and description to size type and size. Each pair is joined
        // by a space even when the type is empty: "包 均码", then a comma, then " 均码", which explains
        // the space after the comma.
        QCOMPARE(labelContentsText(label), QStringLiteral("包 均码, 均码"));
        label.speed = 1;
        label.payParty = 2;
        QCOMPARE(labelServiceText(label), QStringLiteral("特快 到付"));
        label.speed = 0;
        label.payParty = 1;
        QCOMPARE(labelServiceText(label), QStringLiteral("标快 寄付"));
        // The initializer_list type is spelled out because nested braces alone give the loop
        // nothing to deduce a pair from. The first non-empty piece between slashes wins: "/38"
        // gives 38, and "/" has no such piece and gives an empty text.
        for (const auto &[size, piece] : std::initializer_list<std::pair<const char *, const char *>> {
                 {"M/38", "M"}, {"/38", "38"}, {"", ""}, {"/", ""}, {"XL", "XL"}})
            QCOMPARE(firstSizePiece(QString::fromUtf8(size)), QString::fromUtf8(piece));
        LabelSetting setting = defaultLabelSetting();
        setting.pickupAddress.name = QStringLiteral("王五");
        // The two-character name still yields the prompt to set an address. The three-character
        // name yields the address text, where the empty phone and address leave just the space and
        // the line break.
        QCOMPARE(pickupAddressText(setting), QStringLiteral("点击设置地址"));
        setting.pickupAddress.name = QStringLiteral("欧阳娜");
        QCOMPARE(pickupAddressText(setting), QStringLiteral("欧阳娜 \n"));
    }

    // The waybill number goes into the manifests of the label's line items; a different earlier
    // number is kept in the note, the label's own number never.
    void finalLegLinking()
    {
        QList<Manifest> manifests(3);
        manifests[0].bindLineItemId = QStringLiteral("l1");
        manifests[1].bindLineItemId = QStringLiteral("l2");
        manifests[1].trackingNumber = QStringLiteral("A");
        manifests[1].note = QStringLiteral("易碎");
        manifests[2].bindLineItemId = QStringLiteral("l3");
        ShippingLabel label;
        label.waybillNo = QStringLiteral("B");
        // l9 has no manifest and l3 is not on the label, so two of the three label items find a
        // match.
        label.lineItems = {item(QStringLiteral("l1"), {}, {}), item(QStringLiteral("l2"), {}, {}),
            item(QStringLiteral("l9"), {}, {})};
        QCOMPARE(linkFinalLegNumber(manifests, label), 2);
        QCOMPARE(manifests[0].trackingNumber, QStringLiteral("B"));
        // This manifest had no earlier number, so there is nothing to keep and the note stays
        // empty.
        QCOMPARE(manifests[0].note, QString());
        QCOMPARE(manifests[1].trackingNumber, QStringLiteral("B"));
        // The old number A is appended after the existing note, separated by a space, so the text
        // already there survives.
        QCOMPARE(manifests[1].note, QStringLiteral("易碎 前运单:A"));
        QVERIFY(manifests[2].trackingNumber.isEmpty());
        // Linking again must be harmless. The count is still 2, as it tells matches and not
        // changes, and B equals the label's own number, so the note does not grow a second time.
        QCOMPARE(linkFinalLegNumber(manifests, label), 2);
        QCOMPARE(manifests[1].note, QStringLiteral("易碎 前运单:A"));
    }

    void routesAndDelivery()
    {
        const auto route = [](const char *time, const char *remark) {
            LabelTracking made;
            made.acceptTime = QString::fromUtf8(time);
            made.remark = QString::fromUtf8(remark);
            return made;
        };
        // a and c have the same time and keep their input order; b is a day older and goes last.
        const QList<LabelTracking> shown = routesNewestFirst({route("2026-01-02 10:00:00", "a"),
            route("2026-01-01 09:00:00", "b"), route("2026-01-02 10:00:00", "c")});
        QCOMPARE(shown.at(0).remark, QStringLiteral("a"));
        QCOMPARE(shown.at(1).remark, QStringLiteral("c"));
        QCOMPARE(shown.at(2).remark, QStringLiteral("b"));
        // Either the Chinese wording or the English word is enough, anywhere in the remark and
        // with a capital or small d. The empty time plays no part.
        QVERIFY(routeSaysDelivered(route("", "已签收，感谢使用")));
        QVERIFY(routeSaysDelivered(route("", "Delivered")));
        QVERIFY(routeSaysDelivered(route("", "delivered to door")));
        QVERIFY(!routeSaysDelivered(route("", "In transit")));
    }

    // One draft per order with a complete address; orders that ship to one address share the first
    // draft's line items; unreadable line items and incomplete addresses are left out.
    void waybillDrafts()
    {
        const auto address = [](const char *id, const char *phone) {
            ClientAddress made;
            made.id = QString::fromUtf8(id);
            made.name = QStringLiteral("收件人");
            made.phone = QString::fromUtf8(phone);
            made.province = QStringLiteral("广东");
            made.city = QStringLiteral("深圳");
            made.address = QStringLiteral("南山1号");
            return made;
        };
        QList<Order> orders(4);
        orders[0].id = QStringLiteral("o1");
        orders[0].shippingAddress = address("a1", "138");
        orders[1].id = QStringLiteral("o2");
        // o2 ships to the same address id as o1, so both orders compete for the same line items.
        orders[1].shippingAddress = address("a1", "138");
        orders[2].id = QStringLiteral("o3");
        // The empty phone makes this address incomplete, so o3 gets no draft and its item l3
        // appears nowhere.
        orders[2].shippingAddress = address("a3", "");
        orders[3].id = QStringLiteral("o4");
        orders[3].shippingAddress = address("a4", "139");
        // An empty country does not make an address incomplete; o4 still gets its draft.
        orders[3].shippingAddress.country.clear();
        QList<Manifest> manifests;
        QHash<QString, OrderLineItem> items;
        for (const auto &[line, order] : std::initializer_list<std::pair<const char *, const char *>> {
                 {"l1", "o2"}, {"l2", "o1"}, {"l3", "o3"}, {"l4", "o4"}, {"l5", "o4"}, {"gone", "o4"}}) {
            Manifest manifest;
            manifest.bindLineItemId = QString::fromUtf8(line);
            manifest.bindOrderId = QString::fromUtf8(order);
            manifest.bindShippingId = QStringLiteral("S1");
            manifests << manifest;
            // The manifest for "gone" is kept but its line item is left out of the hash, which
            // stands for a line item that could not be read.
            if (manifest.bindLineItemId != QLatin1String("gone")) {
                OrderLineItem made = item(manifest.bindLineItemId, manifest.bindOrderId, {});
                made.qty = 1;
                made.sizeType
                    = manifest.bindLineItemId == QLatin1String("l5") ? QString() : QStringLiteral("EU");
                made.description = QStringLiteral("鞋");
                items.insert(made.id, made);
            }
        }
        LabelSetting setting = defaultLabelSetting();
        setting.pickupAddress.name = QStringLiteral("寄件人");
        const QList<ShippingLabel> labels
            = buildWaybillLabels(manifests, orders, items, setting, QStringLiteral("t1"), 99);
        // Four orders minus the incomplete o3 leave three drafts, in order sequence: o1, o2, o4.
        QCOMPARE(labels.size(), 3);
        const auto ids = [](const ShippingLabel &label) {
            QStringList list;
            for (const OrderLineItem &line : label.lineItems)
                list << line.id;
            return list;
        };
        // l1 belongs to o2 and l2 to o1, yet both land in the first draft for address a1, in
        // manifest order. The draft of o2 remains but is empty.
        QCOMPARE(ids(labels[0]), QStringList({"l1", "l2"}));
        QVERIFY(labels[1].lineItems.isEmpty());
        QCOMPARE(ids(labels[2]), QStringList({"l4", "l5"}));
        for (const ShippingLabel &label : labels) {
            QCOMPARE(label.status, QStringLiteral("未打印"));
            QCOMPARE(label.bindShipping, QStringLiteral("S1"));
            QCOMPARE(label.pickupAddress.name, QStringLiteral("寄件人"));
            QCOMPARE(label.payParty, 1);
            QCOMPARE(label.id.size(), 20);
            QCOMPARE(label.teamId, QStringLiteral("t1"));
        }

        // Works on a copy, because the untouched labels are needed again for the precheck below.
        QList<ShippingLabel> chosen = labels;
        for (ShippingLabel &label : chosen)
            label.selected = true;
        // Quantity 0 takes l1 out of the order to be placed, while l2 on the same label stays.
        chosen[0].lineItems[0].qty = 0;
        const QList<ShippingLabel> sent = labelsToPlace(chosen);
        // All three labels are selected, but the empty second one is dropped, which moves the
        // third to index 1.
        QCOMPARE(sent.size(), 2);
        QCOMPARE(ids(sent[0]), QStringList({"l2"}));
        // The cargo text comes from l4, size type EU plus description 鞋. l5 has no size type and
        // leaves no trace in it.
        QCOMPARE(sent[1].carcoDesc, QStringLiteral("EU鞋"));

        PreCheckShippingLabelResult refused;
        // The answer is matched by address id: a4 is the address of the third draft, not one of
        // the order ids o1 to o4.
        refused.orderId = QStringLiteral("a4");
        refused.filterResult = 1;
        QVERIFY(precheckRejects(precheckFor(labels[2], {refused})));
        // The refusal concerns a4, so the label for a1 finds no answer of its own and is not
        // rejected.
        QVERIFY(!precheckRejects(precheckFor(labels[0], {refused})));
        // Result 1 rejects and 2 does not, so having an answer is not in itself a refusal.
        refused.filterResult = 2;
        QVERIFY(!precheckRejects(precheckFor(labels[2], {refused})));
    }

    void noticeTexts_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("brand");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("file");
        QTest::newRow("joined as they are") << "A"
                                            << "B"
                                            << "C"
                                            << "ERP-ERP-Logistic--ABC";
        QTest::newRow("all empty") << ""
                                   << ""
                                   << ""
                                   << "ERP-ERP-Logistic--";
        // The slash, backslash, line break and tab vanish without a replacement, so no text can
        // add a folder to the path; the two dots stay, as they are harmless without a separator.
        QTest::newRow("no folders, no control characters") << "王/女士"
                                                           << "..\\B"
                                                           << "包\n包\t"
                                                           << "ERP-ERP-Logistic--王女士..B包包";
    }
    void noticeTexts()
    {
        QFETCH(QString, name);
        QFETCH(QString, brand);
        QFETCH(QString, description);
        QFETCH(QString, file);
        ClientAddress address;
        address.name = name;
        OrderLineItem line;
        line.brand = brand;
        line.description = description;
        QCOMPARE(noticeFileName(address, line), file);
        address.country = QStringLiteral("中国");
        // Empty parts are not skipped: five empty fields still give the four commas between them.
        QCOMPARE(noticeAddressText(ClientAddress()), QStringLiteral(",,,,"));
    }
};

VEMOR_TEST_GUILESS_MAIN(TestShippingRules)

} // namespace tst_shippingrules

#include "tst_shippingrules.moc"
