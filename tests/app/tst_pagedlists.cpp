/*
 * Checks that paged lists neither skip nor repeat records and that a tall list goes on reading
 * until it holds them all. A Lists object builds the signed-in program over an in-memory database,
 * and its put helpers store numbered records, most kinds under one shared time, so the time alone
 * cannot tell where a page ended. Each data row carries a function that receives a fresh Lists.
 * One kind of function pages through a query and returns the ids read beside those stored; the
 * other builds a view, which the test then shows, resizes and watches until its row count reaches
 * the number stored.
 */
#include "../store/storefixture.h"
#include "app/areas.h"
#include "clients/data/clientmodel.h"
#include "clients/data/clientsdata.h"
#include "documents/data/clientrelatedrecords.h"
#include "documents/data/documentsdata.h"
#include "documents/relatedrecordview.h"
#include "model/docpaths.h"
#include "orders/data/orderlistpages.h"
#include "orders/data/orderrules.h"
#include "orders/data/ordersdata.h"
#include "orders/orderlistview.h"
#include "products/data/productmodel.h"
#include "products/data/productsdata.h"
#include "products/productlistview.h"
#include "products/productsearchview.h"
#include "purchasing/data/purchasingdata.h"
#include "purchasing/purchaselistview.h"
#include "purchasing/purchaserecordview.h"
#include "shipping/data/shippingdata.h"
#include "shipping/data/shippinglistpages.h"
#include "shipping/data/shippingoperations.h"
#include "shipping/shippinglistview.h"
#include "store/indexes.h"
#include "store/navigator.h"
#include "store/session.h"
#include "support/eventloop.h"
#include "support/testmain.h"
#include "ui/pagefiller.h"

#include <QListView>
#include <QTest>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

namespace tst_pagedlists {

namespace {

// The put helpers all write below this team's path, and it is also the signed-in user's team.
const QString kTeam = QStringLiteral("t1");
// Line items, manifests and receipts are bound to this id. No client record is stored under it, so
// the related-record queries have only the binding to go by.
const QString kClient = QStringLiteral("c1");
// Records made together: one second for all of them.
constexpr qint64 kStamp = StoreFixture::now - 3600;

// Pads the number to two digits, so 7 with prefix "li" gives "li07". Up to 99, text order is then
// also number order; a count above 100 would put "li100" before "li11".
QString numbered(const char *prefix, int n)
{
    return QString::fromLatin1(prefix) + QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

// Gives the ids from 00 up to count - 1, so 25 ends at 24; a count of zero gives an empty list.
// The put helpers call it once to store the records and again to report what they stored.
QStringList numberedIds(const char *prefix, int count)
{
    QStringList ids;
    for (int n = 0; n < count; ++n)
        ids << numbered(prefix, n);
    return ids;
}

// The areas of a signed-in leader of team t1 over an in-memory database with the program's indexes.
struct Lists {
    // Declared before areas because it owns the store that the areas are built on.
    StoreFixture f;
    std::unique_ptr<Areas> areas;

    // Brings the program to the state after sign-in. The order matters: indexes go into the
    // database before a store exists, the areas exist before the team is announced, and the team's
    // document is stored before the user and team are set.
    Lists()
    {
        // Without the declared indexes no result of these tests would mean anything, so a failure
        // ends the whole program rather than one test.
        if (!f.db->applyIndexes(programIndexes()) || !f.db->applySearchIndexes(programSearchIndexes()))
            qFatal("cannot declare the program's indexes");
        f.makeStore();
        areas = std::make_unique<Areas>(*f.store);
        const AppTeam team = makeTeam(kTeam, {QStringLiteral("u1")});
        f.put(docpath::team(kTeam), team);
        f.store->user()->setCurrentUser(makeUser(QStringLiteral("u1"), kTeam));
        f.store->team()->setTeam(team);
        // The team is set directly here, so the signal is emitted by hand for whatever waits on
        // it. The areas must already exist to hear it.
        Q_EMIT f.store->teamReady();
        areas->clients->model().setTeam(team);
        // Lets work queued by the sign-in steps run now, before a test stores its records or
        // starts to count pages.
        testsupport::processPostedEvents();
    }

    // The areas go first, while the store they were built on is still alive.
    ~Lists() { areas.reset(); }

    ClientModel &clients() const { return areas->clients->model(); }
    ProductModel *products() const { return areas->products->product(); }

    // A client's line items, all of one order and one second.
    QStringList putLineItems(int count, const QString &status = QStringLiteral("已完成"))
    {
        // Every item goes under the same order, so only the id sets one document path apart from
        // the next. The default status is the one the completed line-item list filters on.
        for (const QString &id : numberedIds("li", count)) {
            OrderLineItem item = makeItem(id, kTeam, status);
            item.bindOrder = QStringLiteral("o1");
            item.bindContact = kClient;
            item.brand = QStringLiteral("Prada");
            item.timeStamp = kStamp;
            f.put(docpath::lineItem(kTeam, item.bindOrder, id), item);
        }
        return numberedIds("li", count);
    }

    // The client's entries of three shipments, stamped with their shipment's one time.
    QStringList putManifests(int count)
    {
        QStringList keys;
        for (int n = 0; n < count; ++n) {
            Manifest manifest;
            manifest.bindLineItemId = numbered("li", n);
            // Spreads the entries over three shipments in turn: entry 4 gives 4 % 3 = 1 and the
            // key "s01/li04". With 25 entries, s00 gets nine and s01 and s02 get eight each, so
            // the shared time runs across different parents as well as within one.
            manifest.bindShippingId = numbered("s", n % 3);
            manifest.bindClient = kClient;
            manifest.teamId = kTeam;
            manifest.timeStamp = kStamp;
            f.put(docpath::manifest(kTeam, manifest.bindShippingId, manifest.bindLineItemId), manifest);
            keys << manifest.bindShippingId + QLatin1Char('/') + manifest.bindLineItemId;
        }
        // The keys were made in turn (s00/li00, s01/li01, s02/li02, s00/li03), so sorting groups
        // them by shipment.
        keys.sort();
        return keys;
    }

    // Files uploaded together, bound to the client.
    QStringList putReceipts(int count)
    {
        for (const QString &id : numberedIds("d", count)) {
            Document document;
            document.id = id;
            // The category is part of the document's path as well as a field, so the two must
            // agree; the put below builds the path from this field.
            document.category = QStringLiteral("TaxDoc");
            document.TeamId = kTeam;
            document.timeStamp = kStamp;
            document.url = QStringLiteral("file:///nowhere/") + id;
            document.meta.type = QStringLiteral("Receipt");
            document.bind.client = {kClient};
            f.put(docpath::document(kTeam, document.category, id), document);
        }
        return numberedIds("d", count);
    }

    QStringList putShipments(int count)
    {
        for (const QString &id : numberedIds("s", count)) {
            Shipping shipping = makeShipping(id, QStringLiteral("已完成"));
            shipping.shipmetNumber = id;
            // Shipments carry the shared time in their shipping date, where line items and
            // manifests use timeStamp.
            shipping.shippingDate = kStamp;
            f.put(docpath::shipping(kTeam, id), shipping);
        }
        return numberedIds("s", count);
    }

    QStringList putOrders(int count)
    {
        for (const QString &id : numberedIds("o", count)) {
            Order order = makeOrder(id, kOrderCompleted);
            // The shared time goes into the order date, the field that stands for an order's time
            // in this helper.
            order.orderDate = kStamp;
            f.put(docpath::order(kTeam, id), order);
        }
        return numberedIds("o", count);
    }

    QStringList putPurchases(int count)
    {
        for (const QString &id : numberedIds("p", count)) {
            PurchaseOrder purchase;
            purchase.id = id;
            purchase.teamId = kTeam;
            purchase.meta.status = QStringLiteral("已完成");
            // Here the shared time sits inside meta, next to the status that the completed list
            // filters on.
            purchase.meta.timeStamp = kStamp;
            f.put(docpath::purchase(kTeam, id), purchase);
        }
        return numberedIds("p", count);
    }

    QStringList putProducts(int count)
    {
        for (const QString &id : numberedIds("pr", count)) {
            Product product;
            product.id = id;
            product.teamId = kTeam;
            product.isActive = true;
            product.meta.sku = id.toUpper();
            // One name for all products, containing the text the search row types in, so that a
            // search can hit every one of them. The SKU differs: pr07 gets PR07.
            product.meta.name = QStringLiteral("羊毛大衣");
            f.put(docpath::product(kTeam, id), product);
        }
        return numberedIds("pr", count);
    }
};

// Reads a client's related records of one tab page by page, each page after the last record read,
// as the client page does, until a page comes back empty.
template<class Record>
QList<Record> relatedPages(ClientModel &clients, const QString &tab, QList<Record> RelateRecords::*list)
{
    // Both the result and the source of the next cursor: whatever was appended last decides where
    // the next page starts.
    QList<Record> read;
    // The limit of ten keeps a query that never runs dry from hanging the test. It also sets a
    // floor: 25 records are all read only if a page holds at least three of them.
    for (int page = 0; page < 10; ++page) {
        RelatedRecordCursor cursor;
        // The first turn keeps the default cursor, which asks for the beginning. Later turns hand
        // over the whole last record, not just its time, since all the records share that time.
        if (!read.isEmpty()) cursor = read.constLast();
        QCoro::Task<RelateRecords> reading = clients.getRelatedRecordByClientID(kClient, tab, cursor);
        const RelateRecords records = QCoro::waitFor(std::move(reading));
        // The member pointer picks the one list that belongs to the tab. A short page does not end
        // the loop, only an empty one, so the request after the last record is exercised too.
        if ((records.*list).isEmpty()) break;
        read.append(records.*list);
    }
    return read;
}

// Asks \a more for the next page and lets it land, until the count stops growing.
void pageToTheEnd(const std::function<int()> &count, const std::function<void()> &more)
{
    // Starting from -1 makes at least one request even when the count is 0. If a count of 25 is
    // still 25 after a request, the loop ends. The page must have landed once the posted events
    // have run; one that arrived later would look like the end of the list.
    for (int before = -1; before != count();) {
        before = count();
        more();
        testsupport::processPostedEvents();
    }
}

// Works on its own copy and keeps duplicates, so a record read twice still shows up in a
// comparison.
QStringList sorted(QStringList ids)
{
    ids.sort();
    return ids;
}

// Pages through one kind of paged query over records sharing one time; gives what it read (in
// reading order) and what is stored.
struct PagedRead {
    // Ids as the pages gave them, with repeats left in; for manifests, the shipment and line-item
    // ids joined by a slash.
    QStringList read;
    // Ids as the put helper reported them, taken before any reading.
    QStringList stored;
};
using ReadPages = std::function<PagedRead(Lists &)>;

// A paged list view over records of its kind: the window that holds it, the list and how many
// records there are.
struct ShownList {
    // Owns the view; the list below is one of its parts and must not be used after the window is
    // gone.
    std::unique_ptr<QWidget> window;
    QAbstractItemView *list = nullptr;
    // The row count the list has to reach, taken from what the put helper stored.
    int total = 0;
};
using ShowList = std::function<ShownList(Lists &)>;

// Finds a child by type and object name at any depth. A renamed or missing list stops the program
// with its name, instead of handing back a null that would crash later.
template<class View> View *childList(QWidget *window, const char *name)
{
    auto *list = window->findChild<View *>(QString::fromLatin1(name));
    if (!list) qFatal("no list %s", name);
    return list;
}

} // namespace

// Three data-driven tests: the rule that decides whether the last row is in view, then the paged
// queries without a view, then the views that page as they grow.
class TestPagedLists : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void lastRowInView_data()
    {
        QTest::addColumn<QRect>("lastRow");
        QTest::addColumn<bool>("inView");
        // A viewport of 400 × 300.
        QTest::newRow("inside") << QRect(0, 100, 400, 40) << true;
        // The row covers y 280 to 319 and the viewport ends at 299, so 20 pixels show; a partly
        // visible last row counts as in view.
        QTest::newRow("across the bottom edge") << QRect(0, 280, 400, 40) << true;
        // The viewport's last pixel line is 299, so a row starting at 300 touches the edge but
        // shows nothing.
        QTest::newRow("just below the bottom edge") << QRect(0, 300, 400, 40) << false;
        QTest::newRow("far below") << QRect(0, 2000, 400, 40) << false;
        // Covers y -60 to -21, wholly above the viewport. Being higher than the bottom edge is not
        // enough to count as in view.
        QTest::newRow("above, scrolled past") << QRect(0, -60, 400, 40) << false;
        // A default QRect is empty, and an empty rectangle must not be taken for a visible row at
        // the origin.
        QTest::newRow("not laid out") << QRect() << false;
    }

    void lastRowInView()
    {
        QFETCH(QRect, lastRow);
        QFETCH(bool, inView);
        // The rule takes plain rectangles, so it is checked without a list or a window.
        QCOMPARE(ui::lastRowInView(lastRow, QRect(0, 0, 400, 300)), inView);
    }

    // Records made in one second (files uploaded together, a shipment's entries, orders entered in a
    // batch) are each read once, page after page.
    void recordsSharingATimeAreEachReadOnce_data()
    {
        // The column holds a function, not results: nothing is stored or read until the test calls
        // it with its own Lists, so rows cannot see each other's records.
        QTest::addColumn<ReadPages>("readPages");

        QTest::newRow("a client's line items") << ReadPages([](Lists &l) {
            const QStringList stored = l.putLineItems(25);
            return PagedRead {
                idsOf(relatedPages(l.clients(), QStringLiteral("order"), &RelateRecords::LineItemList)),
                stored};
        });
        QTest::newRow("a client's shipments") << ReadPages([](Lists &l) {
            const QStringList stored = l.putManifests(25);
            // Rebuilds the same "shipment/line item" key that putManifests returns, since neither
            // id is what the stored list compares by on its own.
            QStringList read;
            for (const Manifest &manifest :
                relatedPages(l.clients(), QStringLiteral("shipping"), &RelateRecords::ManifestList))
                read << manifest.bindShippingId + QLatin1Char('/') + manifest.bindLineItemId;
            return PagedRead {read, stored};
        });
        QTest::newRow("a client's receipts") << ReadPages([](Lists &l) {
            const QStringList stored = l.putReceipts(25);
            return PagedRead {
                idsOf(relatedPages(l.clients(), QStringLiteral("receipt"), &RelateRecords::receiptList)),
                stored};
        });
        QTest::newRow("the client page's records") << ReadPages([](Lists &l) {
            const QStringList stored = l.putReceipts(25);
            // Here the object behind the page keeps the cursor and the growing list itself, unlike
            // relatedPages, which is given each cursor by the test.
            ClientRelatedRecords records(*l.areas->documents, l.clients());
            QCoro::waitFor(records.show(kClient, QStringLiteral("receipt")));
            pageToTheEnd([&] { return int(records.records().receiptList.size()); },
                [&] { QCoro::waitFor(records.loadNextPage()); });
            return PagedRead {idsOf(records.records().receiptList), stored};
        });
        QTest::newRow("completed shipments, the store's list") << ReadPages([](Lists &l) {
            const QStringList stored = l.putShipments(25);
            // The filter is set before the first reload, so that the first page is already one of
            // completed shipments.
            l.f.store->setShippingListFilter(QStringLiteral("已完成"));
            ShippingListPages pages(*l.areas->shipping);
            pages.reload();
            pageToTheEnd(
                [&] { return int(l.f.store->shippingList().size()); }, [&] { pages.loadMoreShippingList(); });
            return PagedRead {idsOf(l.f.store->shippingList()), stored};
        });
        QTest::newRow("completed shipments, the last one listed gone since") << ReadPages([](Lists &l) {
            const QStringList stored = l.putShipments(25);
            l.f.store->setShippingListFilter(QStringLiteral("已完成"));
            ShippingListPages pages(*l.areas->shipping);
            pages.reload();
            // Removes the very record the next page would start after. The pages must go on from
            // its place although it no longer exists. constLast needs a list that is not empty, so
            // the first page must be in the store by now.
            const Result<void> removed
                = l.f.db->document(docpath::shipping(kTeam, l.f.store->shippingList().constLast().id))
                      .remove();
            if (!removed) qFatal("cannot remove the shipment");
            pageToTheEnd(
                [&] { return int(l.f.store->shippingList().size()); }, [&] { pages.loadMoreShippingList(); });
            // All 25 ids are still expected, the removed one included, because it was listed
            // before it went.
            return PagedRead {idsOf(l.f.store->shippingList()), stored};
        });
        QTest::newRow("completed shipments, the list's pages") << ReadPages([](Lists &l) {
            const QStringList stored = l.putShipments(25);
            l.f.store->setShippingListFilter(QStringLiteral("已完成"));
            ShippingListPages pages(*l.areas->shipping);
            pages.reload();
            // Counts and reads through the pages object's own row access, where the earlier rows
            // look at the list in the store.
            pageToTheEnd([&] { return pages.count(); }, [&] { pages.loadMoreShippingList(); });
            QStringList read;
            for (int row = 0; row < pages.count(); ++row)
                read << pages.shippingAt(row).id;
            return PagedRead {read, stored};
        });
        QTest::newRow("completed orders") << ReadPages([](Lists &l) {
            // 45 records here against 25 for the other kinds, so that reading goes on over a
            // longer run of equal times.
            const QStringList stored = l.putOrders(45);
            l.f.store->setOrderListFilter(QStringLiteral("已完成"));
            OrderListPages &pages = l.areas->orders->lists();
            pages.getOrderListFirstPage();
            pageToTheEnd([&] { return pages.orderCount(); }, [&] { pages.getOrderListNextPage(); });
            QStringList read;
            for (int row = 0; row < pages.orderCount(); ++row)
                read << pages.orderAt(row).id;
            return PagedRead {read, stored};
        });
        QTest::newRow("completed line items") << ReadPages([](Lists &l) {
            const QStringList stored = l.putLineItems(25);
            l.f.store->setLineItemFilter(QStringLiteral("已完成"));
            OrderListPages &pages = l.areas->orders->lists();
            pages.getLineItemListFirstPage();
            pageToTheEnd([&] { return pages.lineItemCount(); }, [&] { pages.getLineItemListNextPage(); });
            QStringList read;
            for (int row = 0; row < pages.lineItemCount(); ++row)
                read << pages.lineItemAt(row).id;
            return PagedRead {read, stored};
        });
        QTest::newRow("completed purchase orders") << ReadPages([](Lists &l) {
            const QStringList stored = l.putPurchases(25);
            ProductModel *products = l.products();
            products->setPurchaseListNav(QStringLiteral("已完成"));
            // True starts the list afresh and false, below, asks for the page after it.
            products->loadPurchaseList(true);
            pageToTheEnd([&] { return int(products->purchaseList().size()); },
                [&] { products->loadPurchaseList(false); });
            return PagedRead {idsOf(products->purchaseList()), stored};
        });
    }

    void recordsSharingATimeAreEachReadOnce()
    {
        QFETCH(ReadPages, readPages);
        // Built anew for each row, so the database holds only what this row's function stores.
        Lists l;
        const PagedRead paged = readPages(l);
        // Both sides are sorted because records sharing a time have no set order here. A skipped
        // record makes the read side shorter and a repeated one makes it longer, so either fails.
        QCOMPARE(sorted(paged.read), sorted(paged.stored));
    }

    // A list taller than its first page keeps reading pages until its view is full or the records end,
    // also when it grows after the pages it showed filled it.
    void tallListShowsEveryPage_data()
    {
        QTest::addColumn<ShowList>("showList");
        QTest::addColumn<int>("startHeight");
        QTest::addColumn<int>("tallHeight");

        // Each kind with a height that its first page does not fill and all its records do: compact
        // rows of 50 px, line-item rows of 75, order cards of 86, purchase cards of 138, product rows
        // of 62 under their filters and search hits of 54.
        struct Kind {
            const char *name;
            int tallHeight;
            ShowList show;
        };
        // The heights leave room beyond the last row: 25 line-item rows of 75 need 1875 of 2100,
        // 25 order cards of 86 need 2150 of 2400, and 25 purchase cards of 138 need 3450 of 3700.
        // A view that still had rows to read would therefore show a gap.
        const QList<Kind> kinds {
            {"a client's line items", 1400,
                [](Lists &l) {
                    ShownList shown;
                    shown.total = int(l.putLineItems(25).size());
                    auto *view = new RelatedRecordView(
                        l.areas->session, *l.areas->documents, l.clients(), l.areas->navigator());
                    // The window takes ownership at once; the typed pointer stays valid for the
                    // calls below, which the plain QWidget does not offer.
                    shown.window.reset(view);
                    view->showRecords(kClient, QStringLiteral("order"));
                    shown.list = view->recordList();
                    return shown;
                }},
            {"a client's shipments", 1400,
                [](Lists &l) {
                    ShownList shown;
                    shown.total = int(l.putManifests(25).size());
                    auto *view = new RelatedRecordView(
                        l.areas->session, *l.areas->documents, l.clients(), l.areas->navigator());
                    shown.window.reset(view);
                    view->showRecords(kClient, QStringLiteral("shipping"));
                    shown.list = view->recordList();
                    return shown;
                }},
            {"a client's receipts", 1400,
                [](Lists &l) {
                    ShownList shown;
                    shown.total = int(l.putReceipts(25).size());
                    auto *view = new RelatedRecordView(
                        l.areas->session, *l.areas->documents, l.clients(), l.areas->navigator());
                    shown.window.reset(view);
                    view->showRecords(kClient, QStringLiteral("receipt"));
                    shown.list = view->documentList();
                    return shown;
                }},
            {"completed line items", 2100,
                [](Lists &l) {
                    ShownList shown;
                    shown.total = int(l.putLineItems(25).size());
                    auto *view = new OrderListView(
                        l.areas->session, *l.areas->orders, l.areas->navigator(), nullptr);
                    shown.window.reset(view);
                    l.f.store->setLineItemFilter(QStringLiteral("已完成"));
                    shown.list = view->lineItemPane();
                    return shown;
                }},
            {"completed orders", 2400,
                [](Lists &l) {
                    ShownList shown;
                    shown.total = int(l.putOrders(25).size());
                    auto *view = new OrderListView(
                        l.areas->session, *l.areas->orders, l.areas->navigator(), nullptr);
                    shown.window.reset(view);
                    view->setShowOrderView(0);
                    l.f.store->setOrderListFilter(QStringLiteral("已完成"));
                    shown.list = view->orderPane();
                    return shown;
                }},
            {"completed shipments", 1600,
                [](Lists &l) {
                    ShownList shown;
                    shown.total = int(l.putShipments(25).size());
                    l.f.store->setShippingListFilter(QStringLiteral("已完成"));
                    auto *view = new ShippingListView(
                        l.areas->session, *l.areas->shipping, l.areas->navigator(), nullptr);
                    shown.window.reset(view);
                    shown.list = childList<QListView>(view, "shippingList");
                    return shown;
                }},
            {"completed purchase orders", 3700,
                [](Lists &l) {
                    ShownList shown;
                    shown.total = int(l.putPurchases(25).size());
                    auto *view
                        = new PurchaseListView(l.areas->session, *l.areas->purchasing, l.areas->navigator());
                    shown.window.reset(view);
                    view->setTab(QStringLiteral("已完成"));
                    shown.list = childList<QListView>(view, "purchaseCards");
                    return shown;
                }},
            {"products", 3700,
                [](Lists &l) {
                    ShownList shown;
                    // 55 rows of 62 need 3410 pixels, which leaves 290 of the 3700 for the filters
                    // above them.
                    shown.total = int(l.putProducts(55).size());
                    auto *view
                        = new ProductListView(l.areas->session, *l.areas->products, l.areas->navigator());
                    shown.window.reset(view);
                    shown.list = view->listView();
                    return shown;
                }},
            {"product search hits", 2200,
                [](Lists &l) {
                    ShownList shown;
                    shown.total = int(l.putProducts(35).size());
                    auto *view = new ProductSearchView(l.areas->session, *l.areas->products, {});
                    shown.window.reset(view);
                    // The text starts at the second character of the stored name, so the search
                    // has to match inside a name and not only at its start.
                    view->setQueryText(QStringLiteral("毛大衣"));
                    shown.list = view->resultsView();
                    return shown;
                }},
        };
        // Each kind gives two rows: one opens at full height, the other opens at 300 and is
        // enlarged later. The second catches a list that only asks for more on its first showing.
        for (const Kind &kind : kinds) {
            QTest::addRow("%s, tall", kind.name) << kind.show << kind.tallHeight << kind.tallHeight;
            QTest::addRow("%s, short, then tall", kind.name) << kind.show << 300 << kind.tallHeight;
        }
    }

    void tallListShowsEveryPage()
    {
        QFETCH(ShowList, showList);
        QFETCH(int, startHeight);
        QFETCH(int, tallHeight);
        Lists l;
        // Declared after the Lists so that it is destroyed first: the window goes while the areas
        // and store it was built on still exist.
        ShownList shown = showList(l);
        shown.window->resize(1000, startHeight);
        shown.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(shown.window.get()));
        const auto rows = [&] { return shown.list->model()->rowCount(); };
        // The first page may land after the window is exposed, so this waits for it; resizing an
        // empty list would not test growth.
        QTRY_VERIFY(rows() > 0);
        // Only the rows that open short get here. Pages that the short view already asked for are
        // let in first, so that the count below is not taken too early.
        if (startHeight < tallHeight) {
            testsupport::processPostedEvents();
            // If the short list already held all the records, the final comparison would pass
            // without the resize having caused any reading.
            QVERIFY2(rows() < shown.total, "the short list holds every record already: it proves nothing");
            shown.window->resize(1000, tallHeight);
        }
        // Retries while pages arrive one after another, each new one leaving room for the next
        // until the records end. No scrolling is done, so the view has to ask for them by itself.
        QTRY_COMPARE(rows(), shown.total);
    }
};

VEMOR_TEST_MAIN(TestPagedLists)

} // namespace tst_pagedlists

#include "tst_pagedlists.moc"
