/*
 * Sets up a signed-in store with its areas for report tests and writes sample records for those
 * reports to read. Construction goes through prepared(), which readies the database and makes the
 * store before the constructor signs the user in, sets the team and builds the areas. The put
 * helpers then write records under document paths and return what they wrote, so a test can
 * compare report output with it. prepareMonth() combines them into one data set for month 202407,
 * with near misses that a filter has to leave out.
 */
#pragma once

#include "app/areas.h"
#include "model/appset.h"
#include "model/docpaths.h"
#include "platform/docdb/docdb.h"
#include "platform/docdb/sqlitebackend.h"
#include "products/data/productmodel.h"
#include "products/data/productsdata.h"
#include "reports/data/reportsdata.h"
#include "store/desktoppanels.h"
#include "store/indexes.h"
#include "store/session.h"
#include "store/storefixture.h"
#include "store/teammodel.h"
#include "support/faultybackend.h"

#include <QTemporaryDir>
#include <memory>

// Stands in for the desktop: picking files yields an empty list at once, and opening a file
// records its URL and reports success, so a test can check what would have been opened.
struct QuietPanels : DesktopPanels {
    QList<QUrl> opened;
    QCoro::Task<QList<QUrl>> pickFiles() override { co_return QList<QUrl> {}; }
    bool openWithDesktop(const QUrl &file) override
    {
        opened << file;
        return true;
    }
};

// Team `teamId` ("Shop A", books in yuan, buying in euro) signed in over an in-memory database with
// the program's indexes and its own areas; report PDFs go to a folder of the test's.
struct ReportsFixture : StoreFixture {
    // Declared before store, because prepared() takes its address while store is being
    // initialised.
    QuietPanels panels;
    // Set when the fixture was made over a database that fails on request.
    testsupport::FaultyBackend *backend = nullptr;
    // Hides the base member of the same name, which owns the object. Its initialiser runs
    // prepared(), so backend has to stay declared above it: declared below, its nullptr default
    // would wipe the pointer prepared() sets. teamId comes later and can't be used in prepared().
    FirestoreManager &store;
    std::unique_ptr<Areas> areas;
    QTemporaryDir pdfs;
    QString teamId;

    explicit ReportsFixture(const QString &team = QStringLiteral("t1"), bool faulty = false)
        : store(prepared(faulty))
        , teamId(team)
    {
        store.user()->setCurrentUser(makeUser("u1", team));
        AppTeam record = makeTeam(team, {"u1"});
        record.teamName = QStringLiteral("Shop A");
        // The symbols are set before the record is handed on, since both the store's team model
        // and the product model receive it below.
        record.preference.CurrencySymbol.purchase = QStringLiteral("€");
        record.preference.CurrencySymbol.balance = QStringLiteral("¥");
        store.team()->setTeam(record);
        areas = std::make_unique<Areas>(store);
        areas->products->product()->setTeam(record);
        areas->reports->setPdfFolder(pdfs.path());
    }
    ~ReportsFixture()
    {
        // The areas were built on the store, so they go first. The store is reset here too because
        // base members are destroyed after the members of this struct, which would let it outlive
        // panels and the PDF folder.
        areas.reset();
        StoreFixture::store.reset();
    }

    FirestoreManager &prepared(bool faulty)
    {
        if (faulty) {
            auto inner = docdb::SqliteBackend::open(QStringLiteral(":memory:"));
            auto wrapped = std::make_unique<testsupport::FaultyBackend>(std::move(*inner));
            // Taken before the move, which leaves wrapped null. The database owns the backend, so
            // this pointer is valid only while that database lives.
            backend = wrapped.get();
            db = std::make_unique<docdb::Database>(std::move(wrapped));
        }
        // Runs for both kinds of database, before a store is made over it; a failure ends the test
        // run.
        if (!db->applyIndexes(programIndexes())) qFatal("cannot declare the program's indexes");
        filePanels = &panels;
        return makeStore();
    }

    ReportsData &reports() { return *areas->reports; }

    OrderLineItem putItem(const QString &id, const QString &orderId, const QString &month, qint64 time,
        const QString &team = {})
    {
        // An empty team means the fixture's own. The path below follows the item's team, so a
        // record of another team is stored outside this one's.
        OrderLineItem item = makeItem(id, team.isEmpty() ? teamId : team, QStringLiteral("待采购"));
        item.bindOrder = orderId;
        item.fisycalMonth = month;
        item.timeStamp = time;
        item.brand = QStringLiteral("Gucci");
        item.description = QStringLiteral("Tote");
        item.size = QStringLiteral("M");
        item.qty = 2;
        item.unitCost = *Decimal::fromString(QStringLiteral("12.5"));
        item.unitPrice = *Decimal::fromString(QStringLiteral("150"));
        put(docpath::lineItem(item.teamId, orderId, id), item);
        return item;
    }

    Order putOrder(const QString &id, const QString &paymentStatus, const QString &rate = QStringLiteral("8"))
    {
        Order order = makeOrder(id, QStringLiteral("active"));
        order.paymentStatus = paymentStatus;
        order.paymentMethod = QStringLiteral("现金");
        // The rate is kept as text, so a test can store one that isn't a number.
        order.rate = rate;
        put(docpath::order(teamId, id), order);
        return order;
    }

    Shipping putShipping(const QString &id, const QString &month, qint64 date,
        const QList<ShipmentTracking> &tracking, const QString &fees)
    {
        Shipping shipping = makeShipping(id, QStringLiteral("运输中"));
        shipping.fisycalMonth = month;
        shipping.shippingDate = date;
        shipping.tracking = tracking;
        shipping.fees = *Decimal::fromString(fees);
        put(docpath::shipping(teamId, id), shipping);
        return shipping;
    }

    Transaction putEntry(
        const QString &id, const QString &month, bool expense, const QString &amount, const QString &category)
    {
        Transaction entry;
        entry.id = id;
        entry.teamId = teamId;
        entry.fisycalMonth = month;
        entry.isExpense = expense;
        entry.amount = *Decimal::fromString(amount);
        entry.category = category;
        // The same time for each entry, so time alone can't order them.
        entry.timestamp = 1'700'000'000;
        entry.note = QStringLiteral("note ") + id;
        put(docpath::transaction(teamId, id), entry);
        return entry;
    }

    Product putProduct(const QString &id, const QString &brand, bool active, qint64 qty, qint64 sold,
        const QString &value, const QString &soldValue)
    {
        Product product;
        product.id = id;
        product.teamId = teamId;
        product.isActive = active;
        product.meta.brandName = brand;
        product.meta.name = QStringLiteral("Bag ") + id;
        product.meta.sku = QStringLiteral("SKU-") + id;
        ProductSize size;
        size.sizeName = QStringLiteral("OS");
        size.sku = QStringLiteral("S-") + id;
        size.qty = qty;
        size.sold = sold;
        size.stockValue = *Decimal::fromString(value);
        size.soldValue = *Decimal::fromString(soldValue);
        product.size = {size};
        // Units left in the single size: 5 in and 2 sold give 3.
        product.summary.totalQty = qty - sold;
        put(docpath::product(teamId, id), product);
        return product;
    }

    // Gives the first preset of the type, or a default-constructed filter when there is none.
    ReportFilter preset(ReportType type) const
    {
        for (const ReportFilter &filter : AppSet::reportPresets())
            if (filter.type == type) return filter;
        return {};
    }

    // The prepared month: two paid orders and an unpaid one, waybills by two couriers, entries both
    // ways, active and inactive stock; and records of other months and of another team.
    void prepareMonth()
    {
        putOrder(QStringLiteral("o1"), QStringLiteral("已付款"));
        // Paid, but with a rate that can't be read as a number.
        putOrder(QStringLiteral("o2"), QStringLiteral("已付款"), QStringLiteral("abc"));
        putOrder(QStringLiteral("o3"), QStringLiteral("未付款"));
        // Times run against the ids: ordered by time, the month's lines are l2, l3, l1.
        putItem(QStringLiteral("l1"), QStringLiteral("o1"), QStringLiteral("202407"), 300);
        putItem(QStringLiteral("l2"), QStringLiteral("o2"), QStringLiteral("202407"), 100);
        putItem(QStringLiteral("l3"), QStringLiteral("o3"), QStringLiteral("202407"), 200);
        putItem(QStringLiteral("l4"), QStringLiteral("o1"), QStringLiteral("202406"), 50);
        // Shares order id and month with l1, so only the team tells them apart.
        putItem(
            QStringLiteral("x1"), QStringLiteral("o1"), QStringLiteral("202407"), 60, QStringLiteral("t2"));
        ShipmentTracking sf {QStringLiteral("w1"), QStringLiteral("SF001"), QStringLiteral("SF"), 0,
            *Decimal::fromString(QStringLiteral("30.5")), QStringLiteral("box 1")};
        ShipmentTracking dhl {QStringLiteral("w2"), QStringLiteral("DHL002"), QStringLiteral("DHL"), 0,
            *Decimal::fromString(QStringLiteral("20")), QString()};
        // The two waybills add up to 50.5. With s2, which has no waybills, the month's fees are 5
        // + 2.5 = 7.5.
        putShipping(QStringLiteral("s1"), QStringLiteral("202407"), 20, {sf, dhl}, QStringLiteral("5"));
        putShipping(QStringLiteral("s2"), QStringLiteral("202407"), 10, {}, QStringLiteral("2.5"));
        putShipping(QStringLiteral("s3"), QStringLiteral("202406"), 10, {sf}, QStringLiteral("1"));
        // For 202407, 100.25 goes out and 50 comes in, a net of -50.25; e3 belongs to the month
        // before.
        putEntry(QStringLiteral("e1"), QStringLiteral("202407"), true, QStringLiteral("100.25"),
            QStringLiteral("房租"));
        putEntry(QStringLiteral("e2"), QStringLiteral("202407"), false, QStringLiteral("50"),
            QStringLiteral("工资"));
        putEntry(QStringLiteral("e3"), QStringLiteral("202406"), true, QStringLiteral("9"),
            QStringLiteral("房租"));
        // Units left are 3 for p1, 0 for the sold-out p2 and 2 for the inactive p3.
        putProduct(QStringLiteral("p1"), QStringLiteral("Prada"), true, 5, 2, QStringLiteral("300"),
            QStringLiteral("120"));
        putProduct(QStringLiteral("p2"), QStringLiteral("Celine"), true, 1, 1, QStringLiteral("80"),
            QStringLiteral("80"));
        putProduct(QStringLiteral("p3"), QStringLiteral("Loewe"), false, 2, 0, QStringLiteral("40"),
            QStringLiteral("0"));
    }
};
