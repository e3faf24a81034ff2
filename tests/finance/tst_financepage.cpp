/*
 * Runs the finance page, its ledger and its entry editor as a user would, against a temporary
 * database and a loopback server standing in for the backend and the picture storage. Each test
 * builds a FinanceFixture, writes records straight into the database or the store, then drives the
 * widgets and compares what they show with what the database holds afterwards. Views are declared
 * after the fixture, so they are destroyed before the areas and store they refer to. Results that
 * arrive through the event loop are awaited with the QTRY macros, while plain comparisons mark
 * what must hold at once. The fixture's clock is fixed in July 2024, so "202407" is the current
 * month throughout.
 */
#include "app/areas.h"
#include "backend/backendsettings.h"
#include "backend/network.h"
#include "backend/vemorclient.h"
#include "finance/data/financedata.h"
#include "finance/data/ledgermodel.h"
#include "finance/entryeditor.h"
#include "finance/financetiles.h"
#include "finance/financeview.h"
#include "finance/ledgerrow.h"
#include "finance/ledgerview.h"
#include "model/docpaths.h"
#include "platform/docdb/docdb.h"
#include "platform/http/reachability.h"
#include "platform/imagecache/imagecache.h"
#include "store/desktoppanels.h"
#include "store/indexes.h"
#include "store/session.h"
#include "store/storefixture.h"
#include "store/teammodel.h"
#include "support/filepanel.h"
#include "support/layoutcheck.h"
#include "support/loopbackserver.h"
#include "support/screenshot.h"
#include "support/testmain.h"
#include "ui/buttons.h"
#include "ui/modifiers.h"
#include "ui/style.h"
#include "ui/symbols.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QListView>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>

namespace tst_financepage {

using testsupport::CannedReply;

namespace {

// The file panel hands over what the test names; a cancelled panel is an empty list.
struct PickingPanels : DesktopPanels {
    // Returned while realPanel is false. The list is copied out, so the same choice is handed over
    // again until a test changes it.
    QList<QUrl> picked;
    // The program's own panel, driven by the test as a user drives it.
    bool realPanel = false;
    QCoro::Task<QList<QUrl>> pickFiles() override
    {
        if (!realPanel) co_return picked;
        // The base class's task is kept in this coroutine's frame until the panel has answered, so
        // the caller stays suspended while the test drives the dialog.
        QCoro::Task<QList<QUrl>> asking = DesktopPanels::pickFiles();
        co_return co_await std::move(asking);
    }
    // Reports success without starting a desktop program, which would outlive the test.
    bool openWithDesktop(const QUrl &) override { return true; }
};

// Team "t1" keeping its books in dollars, on a fresh database, with uploads signed and stored by a
// loopback backend; the finance page gets the program's own areas.
struct FinanceFixture {
    // Declared first and so destroyed last: the network, client and store below are gone before
    // the server they talk to.
    testsupport::LoopbackServer server;
    PickingPanels panels;
    StoreFixture f;
    std::unique_ptr<Network> network;
    std::unique_ptr<VemorClient> client;
    // A plain pointer to the store that f owns; it dangles once the destructor has reset f.store.
    FirestoreManager *store = nullptr;
    std::unique_ptr<Areas> areas;
    QTemporaryDir files;
    // The program's object folder, where pictures stored without a backend are read from.
    QTemporaryDir objects;
    std::unique_ptr<imagecache::ImageCache> images;

    // The order matters: the cache and the client are put into f before f.context() is called for
    // the store's options, and the store exists before the areas that are built on it. The user
    // and team come last because they are set on the finished store.
    FinanceFixture()
    {
        imagecache::Options cacheOptions;
        cacheOptions.folder = files.filePath(QStringLiteral("cache"));
        cacheOptions.localFolder = objects.path();
        images = std::make_unique<imagecache::ImageCache>(cacheOptions);
        f.images = images.get();
        // An upload takes two requests: this one for the signature, then a PUT to the storage
        // path. Tests count the signature requests to learn how many uploads were started.
        server.on("GET", "/v1/compute/picUploadSignature",
            CannedReply::json(
                QJsonObject {{"result", "UPYUN op:sig"}, {"date", "Wed, 01 Jan 2025 00:00:00 GMT"}}));
        server.onPrefix("PUT", "/vemor-erp/", CannedReply::text(""));
        (void)f.db->applyIndexes(programIndexes());
        // The storage host, the picture host and the backend all point at the loopback, so an
        // uploaded receipt gets an address that starts with server.origin().
        for (const QString &key : {backendsettings::objectStoreHostKey, backendsettings::pictureHostKey,
                 backendsettings::backendBaseUrlKey})
            f.settings->setValue(key, server.origin());
        Network::Options options;
        options.settings = f.settings.get();
        options.keychain = &f.keychain;
        // Reachability is not watched but set by hand below, so the outcome does not depend on the
        // network of the machine running the tests.
        options.monitorReachability = false;
        options.host = server.origin();
        network = std::make_unique<Network>(options);
        network->applyReachability(http::Reachability::Reachable);
        client = std::make_unique<VemorClient>(
            VemorClient::Options {network.get(), f.settings.get(), f.db.get(), {}});
        f.client = client.get();
        FirestoreManager::Options storeOptions;
        storeOptions.context = f.context();
        // The fixed time decides which month the page opens on and where backToToday returns to.
        storeOptions.clock = [] { return StoreFixture::now; };
        storeOptions.panels = &panels;
        f.store = std::make_unique<FirestoreManager>(storeOptions);
        store = f.store.get();
        areas = std::make_unique<Areas>(*store);
        store->user()->setCurrentUser(makeUser(QStringLiteral("u1"), QStringLiteral("t1")));
        // The symbol and the two category lists are what the tests look for later: "$" before each
        // amount, two expense types and one income type.
        AppTeam team = makeTeam(QStringLiteral("t1"), {QStringLiteral("u1")});
        team.preference.CurrencySymbol.balance = QStringLiteral("$");
        team.preference.CurrencySymbol.percition = 2;
        team.preference.expenseType = {QStringLiteral("房租"), QStringLiteral("办公")};
        team.preference.incomeType = {QStringLiteral("退款")};
        store->team()->setTeam(team);
        // The team is put into the database as well, so that the stored record agrees with the one
        // held in memory.
        f.put(docpath::team(team.id), team);
    }
    ~FinanceFixture()
    {
        // The areas refer to the store, so they go first. The store is then dropped by hand
        // because it belongs to f, which as an earlier member would outlive the client, the
        // network and the image cache the store was given.
        areas.reset();
        f.store.reset();
    }

    Session &session() { return areas->session; }
    FinanceData &data() { return *areas->finance; }
    Navigator &navigator() { return areas->navigator(); }

    // Writes a small JPEG into the fixture's temporary folder and returns its file address, as a
    // file panel would give it.
    QUrl picture(const QString &name)
    {
        QImage image(120, 80, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        const QString path = files.filePath(name);
        image.save(path, "JPEG");
        return QUrl::fromLocalFile(path);
    }

    // Reads the entry back from the database, not from the ledger's model. An absent document or a
    // failed read gives nullopt; a document that cannot be decoded gives a default Transaction, so
    // it still counts as present.
    std::optional<Transaction> stored(const QString &id)
    {
        const auto read = f.db->document(docpath::transaction(u"t1", id)).get();
        if (!read || !read->exists()) return std::nullopt;
        return decodeRecord<Transaction>(read->json()).valueOr(Transaction {});
    }

    // Reads the team's tax documents from the database. One that cannot be decoded is added as a
    // default Document, so the list's size is the number of stored documents.
    QList<Document> receipts()
    {
        QList<Document> found;
        const auto read = f.db->collection(docpath::documents(u"t1", DocumentCategory::taxDoc)).get();
        for (const docdb::DocumentSnapshot &document : read->documents())
            found << decodeRecord<Document>(document.json()).valueOr(Document {});
        return found;
    }
};

QJsonObject figures()
{
    // Amounts are keyed by year, then kind, then two-digit month. A kind or month left out counts
    // as zero: June 2024 has no income, and its tile shows $0.
    return QJsonDocument::fromJson(R"({"teamId": "t1",
        "2024": {"orderSale": {"07": 1000, "06": 300}, "income": {"07": 200}, "expense": {"07": 50},
                 "orderCost": {"07": 600, "06": 120}, "shipping": {"07": 30}, "purchase": {"07": 400},
                 "stockCost": {"07": 100}},
        "2023": {"orderSale": {"12": 88.5}}})")
        .object();
}

QStringList tileTexts(FinanceView &page)
{
    // The month tile's two totals come first, then the figure tiles in the page's order; the
    // expected lists in the tests rely on this order.
    QStringList texts {page.monthTile()->value(), page.monthTile()->secondValue()};
    for (FinanceSummaryView *tile : page.figureTiles())
        texts << tile->value();
    return texts;
}

// The editor the ledger opened last, once its sheet is up.
QPointer<NewTrasactionView> openEditor(AllTransactionView *ledger, const std::optional<Transaction> &entry)
{
    // No entry opens the editor for a new one, and an entry opens it for changes. The QPointer
    // becomes null when the editor is deleted, which is why callers wait for "!editor ||
    // !editor->isVisible()" after saving.
    ledger->openEditor(entry);
    return ledger->editor();
}

} // namespace

// The finance tab on the real page: the month's tiles in the team's currency, stepping months, and
// the ledger's entries written, attached, listed in their month and deleted.
class TestFinancePage : public QObject {
    Q_OBJECT
    QTemporaryDir m_home;

private Q_SLOTS:
    void initTestCase()
    {
        // Data and cache folders are moved into a temporary home before a test creates anything,
        // so a run neither reads nor changes the user's own files.
        qputenv("XDG_DATA_HOME", m_home.filePath(QStringLiteral("data")).toUtf8());
        qputenv("XDG_CACHE_HOME", m_home.filePath(QStringLiteral("cache")).toUtf8());
        // Dates as the program shows them (its interface locale).
        QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
        ui::installAppStyle();
    }

    void tilesFollowTheMonth()
    {
        FinanceFixture x;
        x.f.putRaw(docpath::finance(u"t1"), figures());
        // The test gives the model its team itself; the aggregate then arrives through the event
        // loop, hence the waiting comparison below.
        x.data().model()->setTeam(x.store->team()->team());
        FinanceView page(x.session(), x.data(), x.navigator());
        page.resize(1500, 720);
        page.show();
        QCOMPARE(page.currentMonth(), QStringLiteral("202407"));
        // July's totals are 1000 + 200 = 1200 in and 500 + 50 + 400 + 30 = 980 out, where 500 is
        // the order cost of 600 less 100 of stock cost. That leaves 1200 - 980 = 220. The 520
        // leaves purchases aside and takes the full order cost: 1200 - 600 - 50 - 30.
        QTRY_COMPARE(tileTexts(page),
            QStringList({"$1200", "$980", "$1000", "$200", "$520", "$220", "$500", "$50", "$400", "$30"}));
        QCOMPARE(page.monthTile()->shownYear(), QStringLiteral("2024"));
        QCOMPARE(page.monthTile()->shownMonth(), QStringLiteral("07"));
        QVERIFY(testsupport::saveScreenshot(&page, QStringLiteral("finance-202407")));

        page.monthTile()->stepBack();
        QCOMPARE(page.currentMonth(), QStringLiteral("202406"));
        // The ledger below the tiles has to follow the same step, or it would list another month's
        // entries.
        QCOMPARE(page.ledger()->month(), QStringLiteral("202406"));
        // No waiting here: June is in the aggregate already loaded. With 300 sold and 120 of order
        // cost, both differences are 180 and the kinds without a June figure show $0.
        QCOMPARE(tileTexts(page),
            QStringList({"$300", "$120", "$300", "$0", "$180", "$180", "$120", "$0", "$0", "$0"}));
        QVERIFY(testsupport::saveScreenshot(&page, QStringLiteral("finance-202406")));

        // Across the year: back from January is December of the year before, and back again.
        page.setCurrentMonth(QStringLiteral("202401"));
        page.monthTile()->stepBack();
        QCOMPARE(page.currentMonth(), QStringLiteral("202312"));
        QCOMPARE(page.monthTile()->shownYear(), QStringLiteral("2023"));
        // The amount comes from the "2023" object, so the year changed along with the month. 88.5
        // is shown without a padding zero although the team keeps two decimals.
        QCOMPARE(page.tile(QStringLiteral("订单收入"))->value(), QStringLiteral("$88.5"));
        QVERIFY(testsupport::saveScreenshot(&page, QStringLiteral("finance-202312")));
        page.monthTile()->stepForward();
        QCOMPARE(page.currentMonth(), QStringLiteral("202401"));
        page.monthTile()->backToToday();
        QCOMPARE(page.currentMonth(), QStringLiteral("202407"));

        // A change of the aggregate shows at once, and so does the team's currency.
        QJsonObject changed = figures();
        // Qt's JSON objects are values, so the changed year has to be inserted back into the
        // aggregate. Replacing "income" leaves July's other figures as they were.
        QJsonObject year = changed.value("2024").toObject();
        year.insert("income", QJsonObject {{"07", 260}});
        changed.insert("2024", year);
        x.f.putRaw(docpath::finance(u"t1"), changed);
        QTRY_COMPARE(page.tile(QStringLiteral("记账收入"))->value(), QStringLiteral("$260"));
        AppTeam team = x.store->team()->team();
        team.preference.CurrencySymbol.balance = QStringLiteral("CHF");
        // The team is changed in the store alone, and the tile must follow without waiting. The
        // total is now 1000 + 260 = 1260.
        x.store->team()->setTeam(team);
        QCOMPARE(page.monthTile()->value(), QStringLiteral("CHF1260"));
    }

    // A busy month: nine-digit figures on every tile and more ten-digit entries than the ledger shows.
    // Every figure is shown whole, in smaller type where the page is narrow, and the ledger's rows stay
    // within the list beside its scroll bar.
    void busyMonthFitsThePage_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("the smallest window's page") << QSize(1350, 620);
        QTest::newRow("a large window's page") << QSize(1600, 900);
    }
    void busyMonthFitsThePage()
    {
        QFETCH(QSize, size);
        FinanceFixture x;
        // The fractions are quarters and halves, so a figure that loses its decimals shows up as
        // well as one that is cut short.
        x.f.putRaw(docpath::finance(u"t1"),
            QJsonDocument::fromJson(R"({"teamId": "t1",
            "2024": {"orderSale": {"07": 223483581.25}, "income": {"07": 12345678.75},
                     "expense": {"07": 98765432.5}, "orderCost": {"07": 187654321.25},
                     "shipping": {"07": 7654321.5}, "purchase": {"07": 123456789.75},
                     "stockCost": {"07": 3456789.25}}})")
                .object());
        for (int i = 0; i < 30; ++i) {
            Transaction entry;
            entry.id = QStringLiteral("e%1").arg(i);
            entry.teamId = QStringLiteral("t1");
            // Every third entry is income, starting with the first: 10 of the 30, against 20
            // expenses, so rows of both kinds are laid out.
            entry.isExpense = i % 3 != 0;
            entry.amount = *Decimal::fromString(u"9876543210.75");
            entry.category = QStringLiteral("房租");
            // Entries lie one hour apart going back from the fixed time, so each has its own
            // timestamp. Their month is set outright below.
            entry.timestamp = StoreFixture::now - i * 3600;
            entry.fisycalMonth = QStringLiteral("202407");
            x.f.put(docpath::transaction(u"t1", entry.id), entry);
        }
        x.data().model()->setTeam(x.store->team()->team());
        FinanceView page(x.session(), x.data(), x.navigator());
        page.resize(size);
        page.show();
        // Both waits must pass before the layout is examined; measuring earlier would check a page
        // still without its rows or its long figures.
        QTRY_COMPARE(page.ledger()->model()->rowCount(), 30);
        // In: 223483581.25 + 12345678.75 = 235829260. Out: 187654321.25 - 3456789.25 + 98765432.5
        // + 123456789.75 + 7654321.5 = 414074075.75. The difference is -178244815.75, with the
        // minus sign after the currency symbol.
        QTRY_COMPARE(page.tile(QStringLiteral("净值"))->value(), QStringLiteral("$-178244815.75"));
        // Lets pending layout and resize events run, so the check sees the final geometry.
        QApplication::processEvents();
        // An empty list means no fault was found; otherwise the faults are joined into the failure
        // message, one on each line.
        const QStringList faults = testsupport::layoutcheck::widgetFaults(&page);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
    }

    // The demo's finance page counts the demo's own orders: what its line items sell, what they cost
    // at their order's rate and its shipment's freight, in their month.
    void demoFiguresAreItsOwnOrders()
    {
        FinanceFixture x;
        // The figures come from the demo's own records, so no aggregate is written here.
        x.store->enterDemoMode();
        const QList<OrderLineItem> items = x.store->activeOrderItemPool();
        QVERIFY(!items.isEmpty());
        const QString month = items.constFirst().fisycalMonth;
        // The first order's rate is applied to all line items below.
        const Decimal rate = *Decimal::fromString(x.store->activeOrderPool().constFirst().rate);
        Decimal sale;
        Decimal cost;
        for (const OrderLineItem &item : items) {
            QCOMPARE(item.fisycalMonth, month);
            // Sales are summed in the selling currency, while costs are converted with the rate.
            // An item of quantity 3 with price 10, cost 5 and rate 2 adds 30 to the sale and 30 to
            // the cost.
            sale += item.unitPrice * Decimal(item.qty);
            cost += item.unitCost * Decimal(item.qty) * rate;
        }
        // Without a sale above zero, an empty summary would match the sums and the comparisons
        // below would prove nothing.
        QVERIFY(sale > Decimal());
        const Shipping shipment = x.store->activeShippingPool().constFirst();
        const MonthlyFisycalSummary summary = x.data().model()->monthlySummary(month);
        QCOMPARE(summary.orderSale, sale);
        QCOMPARE(summary.orderCost, cost);
        QCOMPARE(summary.shippingCost, shipment.shippingCost + shipment.fees);

        FinanceView page(x.session(), x.data(), x.navigator());
        page.resize(1500, 720);
        page.show();
        // The demo's month is taken from its items and need not be the month the page opens on.
        page.setCurrentMonth(month);
        // The demo shows its amounts in "¥", not in the "$" of the fixture's team.
        QCOMPARE(page.tile(QStringLiteral("订单收入"))->value(), QStringLiteral("¥") + sale.toString());
    }

    // A stored receipt shows whole in the editor's list, its head and its foot, not cut to a strip of
    // its middle.
    void storedReceiptShowsWhole()
    {
        FinanceFixture x;
        // Shrunk whole into 135 by 70, the picture is about 23 by 70 and keeps some 11 rows of
        // each coloured band. Scaled to fill the width it would be 135 by 405 with bands of about
        // 67 rows, and the middle 70 rows would hold neither colour.
        QImage tall(60, 180, QImage::Format_RGB32);
        tall.fill(Qt::white);
        for (int y = 0; y < 30; ++y)
            for (int column = 0; column < tall.width(); ++column) {
                tall.setPixelColor(column, y, Qt::red);
                tall.setPixelColor(column, tall.height() - 1 - y, Qt::blue);
            }
        // The file lies in the folder the image cache was given as its localFolder, so it is read
        // from disk without an upload. PNG keeps the colours exact.
        const QString path = x.objects.filePath(QStringLiteral("receipt.png"));
        QVERIFY(tall.save(path));
        Transaction entry;
        entry.id = QStringLiteral("e1");
        entry.teamId = QStringLiteral("t1");
        entry.amount = Decimal(40);
        entry.timestamp = StoreFixture::now;
        entry.fisycalMonth = QStringLiteral("202407");
        x.f.put(docpath::transaction(u"t1", entry.id), entry);
        Document receipt;
        receipt.id = QStringLiteral("d1");
        receipt.category = QStringLiteral("TaxDoc");
        receipt.TeamId = QStringLiteral("t1");
        receipt.url = QUrl::fromLocalFile(path).toString();
        receipt.meta.type = QStringLiteral("Receipt");
        receipt.meta.ext = QStringLiteral("png");
        // This binding is what makes the document the entry's receipt: the entry's own image field
        // stays unset, yet the editor finds the document.
        receipt.bind.transaction = {entry.id};
        x.f.put(docpath::document(u"t1", receipt.category, receipt.id), receipt);
        x.data().model()->setTeam(x.store->team()->team());
        FinanceView page(x.session(), x.data(), x.navigator());
        page.resize(1500, 720);
        page.show();

        QPointer<NewTrasactionView> editor = openEditor(page.ledger(), entry);
        QVERIFY(editor);
        // Face 2 is the list of stored receipts; 0 means no receipt, and 1 a picked picture that
        // has not been saved.
        QTRY_COMPARE(editor->receiptFace(), 2);
        auto *list = editor->findChild<QListView *>(QStringLiteral("receiptList"));
        QVERIFY(list);
        // Waits until the picture is decoded at this size, as a grab taken earlier could show the
        // list without it.
        QTRY_VERIFY(!x.images->image(receipt.url, QSize(135, 70)).isNull());
        QVERIFY(
            testsupport::saveScreenshot(editor->window(), QStringLiteral("finance-editor-stored-receipt")));
        // The viewport is grabbed rather than the window, so colours elsewhere in the editor
        // cannot be counted.
        const QImage shown = list->viewport()->grab().toImage();
        int red = 0;
        int blue = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int column = 0; column < shown.width(); ++column) {
                const QColor colour = shown.pixelColor(column, y);
                // Each comparison adds 0 or 1. The wide thresholds still accept pixels slightly
                // blended by scaling.
                red += colour.red() > 200 && colour.green() < 60 && colour.blue() < 60;
                blue += colour.blue() > 200 && colour.red() < 60 && colour.green() < 60;
            }
        // Well under the number of pixels a whole thumbnail shows of each band, but enough to rule
        // out a few stray ones.
        QVERIFY2(red > 20 && blue > 20, "the receipt's head or foot is cut off");
    }

    // Two entries, one with a receipt stored on the loopback, each listed in its own month; one is
    // then deleted and its receipt keeps only its other bindings.
    void ledgerEntriesWithAReceipt()
    {
        FinanceFixture x;
        x.data().model()->setTeam(x.store->team()->team());
        FinanceView page(x.session(), x.data(), x.navigator());
        page.resize(1500, 720);
        page.show();
        AllTransactionView *ledger = page.ledger();
        QVERIFY(ledger->createButton()->isVisible());
        // With no entries the ledger shows its placeholder and one title; the title changes to
        // "筛选" once a row exists.
        QVERIFY(ledger->showsPlaceholder());
        QCOMPARE(ledger->headerTitle(), QStringLiteral("费用记账"));
        QCOMPARE(ledger->monthText(), QStringLiteral("2024年07月"));

        // A July rent without a receipt.
        QPointer<NewTrasactionView> editor = openEditor(ledger, std::nullopt);
        QVERIFY(editor && editor->createMode());
        // An entry not yet stored has nothing to delete, so the editor offers no trash button.
        QVERIFY(!editor->trashButton());
        editor->setAmount(Decimal::fromDouble(120.5));
        QCOMPARE(editor->categoryOptions(), QStringList({"房租", "办公"}));
        editor->selectCategory(QStringLiteral("房租"));
        editor->setNote(QStringLiteral("七月房租"));
        QVERIFY(testsupport::saveScreenshot(editor->window(), QStringLiteral("finance-editor")));
        QTest::mouseClick(editor->confirmButton(), Qt::LeftButton);
        // Saving closes the editor, and it may be deleted or merely hidden when this is checked;
        // both count as closed.
        QTRY_VERIFY(!editor || !editor->isVisible());
        QTRY_COMPARE(ledger->model()->rowCount(), 1);
        QCOMPARE(ledger->subtotalText(), QStringLiteral("支出小计：120.5 收入小计：0"));
        QCOMPARE(ledger->headerTitle(), QStringLiteral("筛选"));

        // A June refund with a picture: nothing is stored until "确认", and a second press while
        // the upload runs is ignored.
        editor = openEditor(ledger, std::nullopt);
        // False selects income. No category is set after the switch, and the one chosen next comes
        // from the team's income types.
        editor->selectKind(false);
        QCOMPARE(editor->newTransaction().category, QString());
        editor->selectCategory(QStringLiteral("退款"));
        editor->setAmount(Decimal(40));
        // The date moves the entry's bookkeeping month to June, although the page behind the
        // editor still shows July.
        editor->applyDate(QDate(2024, 6, 10));
        QCOMPARE(editor->newTransaction().fisycalMonth, QStringLiteral("202406"));
        x.panels.picked = {x.picture(QStringLiteral("receipt.jpeg"))};
        // Runs the coroutine to its end. The picture is now held by the editor as face 1, and the
        // database still has no receipt.
        QCoro::waitFor(editor->attachPickedFile());
        QCOMPARE(editor->receiptFace(), 1);
        QVERIFY(x.receipts().isEmpty());
        // Storage replies under this path are held back until release(), which keeps the save in
        // its uploading state long enough for a second press.
        x.server.onPrefix("PUT", "/vemor-erp/IMAGE/TaxDoc/", CannedReply::text("").whenReleased());
        // Taken before saving, because the editor may be gone by the time the id is needed.
        const QString refundId = editor->newTransaction().id;
        QTest::mouseClick(editor->confirmButton(), Qt::LeftButton);
        QTRY_COMPARE(x.server.heldCount(), 1);
        QVERIFY(editor->busy());
        QTest::mouseClick(editor->confirmButton(), Qt::LeftButton);
        x.server.release();
        QTRY_VERIFY(!editor || !editor->isVisible());
        // One signature request means one upload: the press made while the editor was busy started
        // nothing.
        QCOMPARE(x.server.requestsTo("GET", "/v1/compute/picUploadSignature").size(), 1);
        const QList<Document> stored = x.receipts();
        QCOMPARE(stored.size(), 1);
        QCOMPARE(stored.first().bind.transaction, QStringList {refundId});
        QCOMPARE(stored.first().meta.type, QStringLiteral("Receipt"));
        // The entry refers to its new receipt.
        QCOMPARE(x.stored(refundId)->image, stored.first().url);
        QVERIFY(stored.first().url.startsWith(x.server.origin()));

        // July lists only the rent; June only the refund.
        QCOMPARE(ledger->model()->rowCount(), 1);
        page.monthTile()->stepBack();
        // The count is 1 in both months, so the id below is what proves that the list has changed.
        QTRY_COMPARE(ledger->model()->rowCount(), 1);
        QCOMPARE(ledger->model()->entry(0).id, refundId);
        QCOMPARE(ledger->monthText(), QStringLiteral("2024年06月"));
        QCOMPARE(ledger->subtotalText(), QStringLiteral("支出小计：0 收入小计：40"));
        // Rows carry the team's bookkeeping currency.
        QCOMPARE(
            TransactionRowItemView::columnTexts(ledger->model()->index(0, 0), QStringLiteral("$"), 2).first(),
            QStringLiteral("$40"));
        QCOMPARE(static_cast<TransactionRowItemView *>(ledger->list()->itemDelegate())->currency(),
            QStringLiteral("$"));
        QVERIFY(testsupport::saveScreenshot(&page, QStringLiteral("finance-ledger-202406")));

        // The receipt serves an order too: deleting the entry leaves that binding.
        QJsonObject bind
            = x.f.db->document(docpath::document(u"t1", DocumentCategory::taxDoc, stored.first().id))
                  .get()
                  ->data()
                  .value("bind")
                  .toObject();
        // The whole binding was read first and goes back with the order added, so the link to the
        // entry is kept. Merging leaves the document's other fields alone.
        bind.insert("order", QJsonArray {"o1"});
        QVERIFY(x.f.db->document(docpath::document(u"t1", DocumentCategory::taxDoc, stored.first().id))
                    .set({{"bind", bind}}, docdb::SetOptions::merge()));
        // Clicks the middle of the row, so the editor is opened by the list itself and not by the
        // openEditor helper.
        QTest::mouseClick(ledger->list()->viewport(), Qt::LeftButton, {},
            ledger->list()->visualRect(ledger->model()->index(0, 0)).center());
        editor = ledger->editor();
        QVERIFY(editor && !editor->createMode());
        QTRY_COMPARE(editor->receiptFace(), 2);
        QVERIFY(testsupport::saveScreenshot(editor->window(), QStringLiteral("finance-editor-receipt")));
        int asked = 0;
        // Refuses the first time and agrees the second: asked is 1 at the first question, and 1 >
        // 1 is false. The entry must survive the refusal.
        editor->setDeleteConfirmation([&](QWidget *) { return ++asked > 1; });
        QTest::mouseClick(editor->trashButton(), Qt::LeftButton);
        QCOMPARE(asked, 1);
        QVERIFY(x.stored(refundId));
        QTest::mouseClick(editor->trashButton(), Qt::LeftButton);
        QTRY_VERIFY(!editor || !editor->isVisible());
        QVERIFY(!x.stored(refundId));
        QTRY_COMPARE(ledger->model()->rowCount(), 0);
        QVERIFY(ledger->showsPlaceholder());
        // The document itself stays, since an order still uses it; deleting the entry took away
        // just its own id.
        const Document kept = x.receipts().value(0);
        QCOMPARE(kept.bind.transaction, QStringList());
        QCOMPARE(kept.bind.order, QStringList {"o1"});
    }

    // A write that fails is shown and keeps the editor open with what was typed.
    void failedSaveKeepsTheEditorOpen()
    {
        FinanceFixture x;
        x.data().model()->setTeam(x.store->team()->team());
        AllTransactionView ledger(x.session(), x.data(), x.navigator());
        ledger.setMonth(QStringLiteral("202407"));
        ledger.show();
        Transaction broken;
        // The slash makes this an id the database does not accept, which provokes a failed write
        // without touching the database.
        broken.id = QStringLiteral("a/b");
        QPointer<NewTrasactionView> editor = openEditor(&ledger, broken);
        editor->setNote(QStringLiteral("留着"));
        QTest::mouseClick(editor->confirmButton(), Qt::LeftButton);
        QTRY_COMPARE(x.store->showToast().title, QStringLiteral("保存失败"));
        // In the user's words, not the database's.
        QCOMPARE(x.store->showToast().subtitle, QStringLiteral("数据库未接受此修改"));
        // The editor must also have left its busy state, or the user could not press confirm again
        // after the failure.
        QVERIFY(editor->window()->isVisible());
        QCOMPARE(editor->newTransaction().note, QStringLiteral("留着"));
        QVERIFY(!editor->busy());
    }

    // The category options open again after a category was chosen from them.
    void categoryChosenTwice()
    {
        FinanceFixture x;
        x.data().model()->setTeam(x.store->team()->team());
        AllTransactionView ledger(x.session(), x.data(), x.navigator());
        ledger.setMonth(QStringLiteral("202407"));
        QPointer<NewTrasactionView> editor = openEditor(&ledger, std::nullopt);
        QTRY_VERIFY(editor && editor->isVisible());
        for (const int row : {0, 1}) {
            QTest::mouseClick(editor->categoryButton(), Qt::LeftButton);
            // The options list is looked up afresh in each round, because the previous one was
            // deleted after the choice.
            QPointer<QListView> options;
            QTRY_VERIFY((options = editor->findChild<QListView *>(QStringLiteral("categoryOptions")))
                && options->isVisible());
            QTest::mouseClick(options->viewport(), Qt::LeftButton, {},
                options->visualRect(options->model()->index(row, 0)).center());
            QCOMPARE(editor->newTransaction().category, QStringList({"房租", "办公"}).at(row));
            // Waits until the list is really gone; otherwise the second round could find the
            // closing one and click into it.
            QTRY_VERIFY(!options);
        }
    }

    // A cancelled panel stores nothing and saves nothing.
    void cancelledPanelSavesNothing()
    {
        FinanceFixture x;
        x.data().model()->setTeam(x.store->team()->team());
        AllTransactionView ledger(x.session(), x.data(), x.navigator());
        ledger.setMonth(QStringLiteral("202407"));
        // The entry is handed to the editor but not put into the database, so finding "e1" stored
        // afterwards would reveal an unwanted save.
        Transaction entry;
        entry.id = QStringLiteral("e1");
        QPointer<NewTrasactionView> editor = openEditor(&ledger, entry);
        x.panels.picked.clear();
        // Both ways of adding a receipt are tried: the one that stores files at once and the one
        // that keeps a picture until confirm.
        QCoro::waitFor(editor->addReceiptDocuments());
        QCoro::waitFor(editor->attachPickedFile());
        QCOMPARE(editor->receiptFace(), 0);
        QVERIFY(!x.stored(QStringLiteral("e1")));
        QVERIFY(x.receipts().isEmpty());
    }

    // As a user does it, with the program's own file panel: a receipt attached to a stored entry (a
    // cancelled panel first), saved, opened in the document viewer from the entry, and more receipts
    // added, one of them unreadable.
    void receiptsThroughTheRealFilePanel()
    {
        FinanceFixture x;
        x.panels.realPanel = true;
        x.data().model()->setTeam(x.store->team()->team());
        Transaction entry;
        entry.id = QStringLiteral("e1");
        entry.teamId = QStringLiteral("t1");
        entry.amount = Decimal(35);
        entry.timestamp = StoreFixture::now;
        // Unlike in the cancelled case, the entry is stored first, so confirming updates an
        // existing document.
        x.f.put(docpath::transaction(u"t1", u"e1"), entry);
        AllTransactionView ledger(x.session(), x.data(), x.navigator());
        ledger.setMonth(QStringLiteral("202407"));
        ledger.resize(900, 600);
        ledger.show();
        QPointer<NewTrasactionView> editor = openEditor(&ledger, entry);
        QTRY_VERIFY(editor && editor->isVisible());
        QCOMPARE(editor->receiptFace(), 0);
        const QString photo = x.picture(QStringLiteral("receipt.jpeg")).toLocalFile();
        const auto attach = editor->findChild<ui::Button3 *>(QStringLiteral("attachReceipt"));

        QTest::mouseClick(attach, Qt::LeftButton);
        QFileDialog *panel = testsupport::shownFilePanel();
        QVERIFY(panel);
        QVERIFY(testsupport::saveScreenshot(panel, QStringLiteral("finance-file-panel")));
        QVERIFY(testsupport::cancelFilePanel(panel));
        // The editor's own window may be modal, so the wait ends when no modal window is left or
        // when the editor is on top again.
        QTRY_VERIFY(
            !QApplication::activeModalWidget() || QApplication::activeModalWidget() == editor->window());
        QCOMPARE(editor->receiptFace(), 0);
        // Cancelling is not an error, so no message may appear.
        QVERIFY(!x.store->showToast().show);

        QTest::mouseClick(attach, Qt::LeftButton);
        panel = testsupport::shownFilePanel();
        QVERIFY(panel);
        QVERIFY(testsupport::typeAndAccept(panel, photo));
        QTRY_COMPARE(editor->receiptFace(), 1);
        // The picked picture waits in the editor for the confirm press; nothing is uploaded yet.
        QVERIFY(x.receipts().isEmpty());
        // Clicking the waiting picture opens it enlarged in a popover, before it has been stored.
        auto *pending = editor->findChild<ui::Tappable *>(QStringLiteral("pendingPictureFrame"));
        QTest::mouseClick(pending, Qt::LeftButton);
        QTRY_VERIFY(editor->findChild<QWidget *>(QStringLiteral("pendingPicturePopover")));

        QTest::mouseClick(editor->confirmButton(), Qt::LeftButton);
        QTRY_VERIFY(!editor || !editor->isVisible());
        QTRY_COMPARE(x.receipts().size(), 1);
        const Document stored = x.receipts().first();
        QCOMPARE(stored.bind.transaction, QStringList {QStringLiteral("e1")});
        QCOMPARE(x.stored(QStringLiteral("e1"))->image, stored.url);

        // The entry opens its receipt in the document viewer, with its editing.
        editor = openEditor(&ledger, *x.stored(QStringLiteral("e1")));
        QTRY_COMPARE(editor->receiptFace(), 2);
        QListView *list = editor->receiptList();
        QTest::mouseClick(
            list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(0, 0)).center());
        auto *viewerSheet = editor->findChild<QDialog *>(QStringLiteral("documentViewerSheet"));
        QVERIFY(viewerSheet);
        QTRY_VERIFY(viewerSheet->isVisible());
        QVERIFY(viewerSheet->findChild<QWidget *>(QStringLiteral("SingleReceiptView")));
        QVERIFY(testsupport::saveScreenshot(viewerSheet, QStringLiteral("finance-receipt-viewer")));
        viewerSheet->close();

        // More receipts: a pipe cannot be read and is told; a PDF is stored at once.
        const auto add = editor->findChild<ui::Button3 *>(QStringLiteral("addReceipts"));
        const QString pipe = x.files.filePath(QStringLiteral("stream.pdf"));
        // A named pipe has a name like any PDF, but opening one for reading can block while nobody
        // writes to it, so the program must turn it down without hanging.
        QCOMPARE(mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        QTest::mouseClick(add, Qt::LeftButton);
        panel = testsupport::shownFilePanel();
        QVERIFY(panel);
        QVERIFY(testsupport::typeAndAccept(panel, pipe));
        QTRY_COMPARE(x.store->showToast().title, QStringLiteral("无法读取文件"));
        // The refused file leaves the number of stored receipts unchanged.
        QCOMPARE(x.receipts().size(), 1);
        QFile scan(x.files.filePath(QStringLiteral("scan.pdf")));
        QVERIFY(scan.open(QIODevice::WriteOnly) && scan.write("%PDF-1.4") > 0);
        // Closed before it is picked, so that the bytes are on disk when the program reads the
        // file.
        scan.close();
        QTest::mouseClick(add, Qt::LeftButton);
        panel = testsupport::shownFilePanel();
        QVERIFY(panel);
        QVERIFY(testsupport::typeAndAccept(panel, scan.fileName()));
        // Added receipts are stored without a press on confirm, and the open editor's own list
        // must grow with the database.
        QTRY_COMPARE(x.receipts().size(), 2);
        QTRY_COMPARE(editor->doc().size(), 2);
    }
};

VEMOR_TEST_MAIN(TestFinancePage)

} // namespace tst_financepage

#include "tst_financepage.moc"
