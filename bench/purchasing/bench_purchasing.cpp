// Speed of the purchase-order screens: one edit of an order of 200 SKUs (the derived figures
// recomputed and the page redrawn), and the first page of the completed tab among 2,000 orders.

#include "app/areas.h"
#include "model/docpaths.h"
#include "platform/auth/auth.h"
#include "platform/docdb/docdb.h"
#include "products/data/productmodel.h"
#include "products/data/productsdata.h"
#include "purchasing/data/purchaserecordmodel.h"
#include "purchasing/data/purchaserules.h"
#include "purchasing/data/purchasingdata.h"
#include "purchasing/purchaserecordview.h"
#include "store/firestoremanager.h"
#include "store/indexes.h"
#include "store/localcache.h"
#include "store/teammodel.h"

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

// Built the same on each call, so runs measure equal work: 600 pieces ordered, 200 of them
// received, and 99 in fees.
PurchaseOrder bigOrder()
{
    PurchaseOrder order;
    order.meta.currency = QStringLiteral("$");
    order.meta.rate = QStringLiteral("7.1");
    // Four sizes to a product, so 200 lines cover 50 products: i = 7 gives product p1 in size S3
    // at a cost of 107.
    for (int i = 0; i < 200; ++i) {
        PurchaseOrderSku sku;
        sku.productMeta.selfId = QStringLiteral("p%1").arg(i / 4);
        sku.productMeta.name = QStringLiteral("羊毛大衣 %1").arg(i / 4);
        sku.productMeta.brandName = QStringLiteral("GUCCI");
        sku.size.sizeName = QStringLiteral("S%1").arg(i % 4);
        sku.size.qty = 3;
        sku.size.cost = Decimal(100 + i);
        order.sku.append(sku);
    }
    // Batch b takes lines b * 20 to b * 20 + 19, so the ten batches touch each line once and leave
    // it partly received, 1 piece of 3. Receipts point to their line by its id, so the SKUs must
    // be in the order before this loop.
    for (int b = 0; b < 10; ++b) {
        PurchaseReceiveOrder batch;
        for (int i = 0; i < 20; ++i) {
            PurchaseReceiveItem item;
            item.idbindSku = order.sku.at(b * 20 + i).id;
            item.qty = 1;
            batch.receivedItem.append(item);
        }
        order.receive.append(batch);
    }
    for (int f = 0; f < 3; ++f) {
        GeneralFees fee;
        fee.fee = Decimal(33);
        order.fees.append(fee);
    }
    return order;
}

// Member order matters: settings needs the path from dir, cache needs settings, and store is given
// pointers to db, auth and cache. Destruction runs in reverse, so areas and store go before what
// they refer to.
struct Store {
    QTemporaryDir dir;
    QSettings settings {dir.filePath(QStringLiteral("s.ini")), QSettings::IniFormat};
    auth::MemoryAuth auth;
    std::unique_ptr<docdb::Database> db = std::move(docdb::Database::openInMemory().value());
    LocalCache cache {settings, nullptr};
    std::unique_ptr<FirestoreManager> store;
    std::unique_ptr<Areas> areas;

    Store()
    {
        if (!db->applyIndexes(programIndexes())) qFatal("indexes");
        FirestoreManager::Options options;
        options.context = StoreContext {db.get(), &auth, &cache, nullptr, nullptr, nullptr, nullptr, nullptr};
        store = std::make_unique<FirestoreManager>(options);
        areas = std::make_unique<Areas>(*store);
        AppTeam team;
        team.id = QStringLiteral("t1");
        team.preference.CurrencySymbol.balance = QStringLiteral("¥");
        store->team()->setTeam(team);
        areas->products->product()->setTeam(team);
    }
};

// The rule alone: a quantity edited, the received counts and the money figures derived again.
void BM_RecomputeEdit(benchmark::State &state)
{
    // Processed once outside the timed loop. Each iteration edits a fresh copy, so edits never
    // pile up, and the untouched order serves as the state before the edit.
    const PurchaseOrder order = purchasing::receiveProcessing(bigOrder());
    int n = 0;
    for (auto _ : state) {
        PurchaseOrder edited = order;
        edited.sku[n % 200].size.qty = 2 + n % 3;
        ++n;
        benchmark::DoNotOptimize(
            purchasing::recomputePurchase(order, std::move(edited), QStringLiteral("¥")));
    }
}
BENCHMARK(BM_RecomputeEdit)->Unit(benchmark::kMicrosecond);

// An edit on the page: the record recomputed, the SKU table and summary refreshed and painted.
void BM_PageEdit(benchmark::State &state)
{
    Store s;
    PurchaseRecordView page(
        s.areas->session, *s.areas->purchasing, s.areas->navigator(), bigOrder(), {}, false);
    page.model()->setSaveDelay(3'600'000);
    page.resize(1400, 900);
    page.show();
    // Handles the events pending from show() now, so that the first timed edit doesn't pay for
    // them.
    QApplication::processEvents();
    int n = 0;
    for (auto _ : state) {
        page.setQuantity(n % 200, 2 + n % 3);
        ++n;
        // repaint() paints at once; update() would only queue a paint event, and this loop never
        // processes events.
        page.repaint();
    }
}
BENCHMARK(BM_PageEdit)->Unit(benchmark::kMillisecond);

// The completed tab's first page: 20 of 2,000 orders of the status, oldest first, decoded.
void BM_CompletedFirstPage(benchmark::State &state)
{
    Store s;
    const PurchaseOrder sample = bigOrder();
    for (int i = 0; i < 2000; ++i) {
        PurchaseOrder order;
        order.teamId = QStringLiteral("t1");
        // Odd i gets the status the tab lists, so 1,000 of the 2,000 orders match and the rest
        // must be filtered out.
        order.meta.status = i % 2 ? QStringLiteral("已完成") : QStringLiteral("计划");
        order.meta.timeStamp = 1'700'000'000 + i;
        order.sku = sample.sku.mid(0, 8);
        (void)s.db->document(docpath::purchase(u"t1", order.id)).set(docdb::FieldMap(toJson(order)));
    }
    ProductModel *products = s.areas->products->product();
    products->setPurchaseListNav(QStringLiteral("已完成"));
    for (auto _ : state) {
        // The size is checked straight after this call, so the list has to be filled by the time
        // it returns.
        products->loadPurchaseList(true);
        if (products->purchaseList().size() != 20) state.SkipWithError("page not full");
    }
}
BENCHMARK(BM_CompletedFirstPage)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // Must come before QApplication, whose constructor picks the platform plugin; offscreen lets
    // the widgets paint without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
