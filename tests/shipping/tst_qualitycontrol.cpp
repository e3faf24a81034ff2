/*
 * Checks the picture gallery of quality control from the inside out: first the plain rules for
 * retention, sizes, rows and selection, then the shared QualityControlState with its list models,
 * and finally the whole view. An upload runs from the file picker through a signature request and
 * a PUT to a document in the database, after which the state reloads and the models follow.
 * Deletion runs from delete mode through a selection back to the same reload. The Gallery helper
 * supplies the database, a loopback server that plays both backend and object store, and a picker
 * whose answer the test decides.
 */
#include "backend/backendsettings.h"
#include "clients/data/clientmodel.h"
#include "platform/imagecache/imagecache.h"
#include "shipping/data/qualitycontrolmodels.h"
#include "shipping/data/qualitycontrolrules.h"
#include "shipping/data/qualitycontrolstate.h"
#include "shipping/qualitycontroldelegates.h"
#include "shipping/qualitycontrolshippingview.h"
#include "shippingfixture.h"
#include "support/loopbackserver.h"
#include "support/screenshot.h"
#include "support/testmain.h"
#include "ui/buttons.h"
#include "ui/popover.h"
#include "ui/style.h"
#include "ui/thumbnailview.h"

#include <QAbstractItemModelTester>
#include <QImage>
#include <QJsonObject>
#include <QLabel>
#include <QListView>
#include <QTemporaryDir>
#include <QTest>

namespace tst_qualitycontrol {

namespace {

using testsupport::CannedReply;

// The fixture's clock stands still at this moment. Ages are subtracted from it, so the days left
// come out the same on each run.
constexpr qint64 kNow = StoreFixture::now;
// Serves both as the category written into a document and as the collection it is stored in, so
// helpers and state look in the same place.
const QString kKind = QStringLiteral("QAImages");

// Builds a picture document in memory without storing it. When no url is given it gets one ending
// in its id, so pictures with different ids also differ in address. Several line items may be
// named, and the picture then belongs to each of them.
Document picture(const QString &id, const QStringList &lineItems, qint64 timeStamp, const QString &url = {})
{
    Document document;
    document.id = id;
    document.url = url.isEmpty() ? QStringLiteral("https://img.test/") + id : url;
    document.category = kKind;
    document.timeStamp = timeStamp;
    document.bind.lineItem = lineItems;
    return document;
}

// A gallery over the first order's three line items (l11, l12, l13) of team `team`, whose uploads
// go to a loopback backend and object store, with files to pick from and a picker the test steers.
struct Gallery {
    // The order of the members matters: the state is built on the fixture's data and talks to the
    // server, and being declared last it is destroyed before them.
    ShippingFixture f;
    testsupport::LoopbackServer server;
    QTemporaryDir files;
    // The picker's answer. Left empty, it stands for a panel that was cancelled.
    QList<QUrl> chosen;
    // Runs while the open panel is up.
    std::function<void()> whilePicking;
    // Held by pointer because it is built at the end of the constructor, after the settings and
    // replies it relies on are in place.
    std::unique_ptr<QualityControlState> state;

    explicit Gallery(const QString &team = QStringLiteral("t1"))
        : f(1, 3, team)
    {
        // Backend and object store share one server, so requests() sees the signature request as
        // well as the upload and puts() can count the latter.
        f.base.settings->setValue(backendsettings::backendBaseUrlKey, server.origin());
        f.base.settings->setValue(backendsettings::objectStoreHostKey, server.origin());
        server.on("GET", "/v1/compute/picUploadSignature",
            CannedReply::json(
                QJsonObject {{"result", "UPYUN op:sig"}, {"date", "Wed, 01 Jan 2025 00:00:00 GMT"}}));
        // Matched by prefix, so a test need not know the object name under which an upload is
        // stored.
        server.onPrefix("PUT", "/vemor-erp/", CannedReply::text(""));
        state = std::make_unique<QualityControlState>(f.data(), lineItems());
        // Replaces the open panel. The hook runs before chosen is read, so it can change the
        // selection, and even the answer, at the moment when a user would have the panel open. The
        // lambda keeps a pointer to this Gallery, which must stay where it was built.
        state->setFilePicker([this]() -> QCoro::Task<QList<QUrl>> {
            if (whilePicking) whilePicking();
            co_return chosen;
        });
    }

    // Returns fresh copies, so a test may alter them, for example to bind another contact, and
    // build a state or view of its own from the result.
    QList<OrderLineItem> lineItems()
    {
        return {f.lineItem(QStringLiteral("l11")), f.lineItem(QStringLiteral("l12")),
            f.lineItem(QStringLiteral("l13"))};
    }

    // Writes a small file and returns its URL. The URL is returned even if the file cannot be
    // opened: QFile creates no folders, so a name such as missing/none.jpeg yields the address of
    // a file that is not there, which the upload test uses.
    QUrl file(const QString &name)
    {
        QFile out(files.filePath(name));
        if (out.open(QIODevice::WriteOnly)) out.write("bytes of " + name.toUtf8());
        return QUrl::fromLocalFile(out.fileName());
    }

    // Writes to the database without telling the state, so a state that has already loaded must be
    // made to reload before it can show the picture.
    void store(const Document &document)
    {
        f.base.put(docpath::document(f.team(), kKind, document.id), document);
    }

    // Reads from the database, not from the state, so tests can compare what is stored with what
    // is shown.
    QList<Document> stored()
    {
        return f.readAll<Document>(f.base.db->collection(docpath::documents(f.team(), kKind)));
    }

    // Counts upload attempts that reached the server, by method alone, and leaves out the
    // signature requests.
    int puts() const
    {
        int count = 0;
        for (const testsupport::RecordedRequest &request : server.requests())
            count += request.method == "PUT";
        return count;
    }
};

} // namespace

// The quality-control gallery: its rules, its state over the embedded database with uploads to a
// loopback backend, and the screen.
class TestQualityControl : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { ui::installAppStyle(); }

    // Whole days are counted and the rest is cut off towards zero. A picture 5 seconds old has
    // just under 365 days left and gives 364. Past the end the same cut gives 0 for up to a day
    // less a second, and -1 is first reached at 366 days. The value 0 therefore covers both the
    // last day and the first day after it.
    void retentionDaysLeft_data()
    {
        QTest::addColumn<qint64>("age");
        QTest::addColumn<qint64>("days");
        QTest::newRow("stored this second") << qint64(0) << qint64(365);
        QTest::newRow("a few seconds old") << qint64(5) << qint64(364);
        QTest::newRow("a day and a second old") << kDaySeconds + 1 << qint64(363);
        QTest::newRow("364 days old") << 364 * kDaySeconds << qint64(1);
        QTest::newRow("one second short of a year") << kPictureRetentionSeconds - 1 << qint64(0);
        QTest::newRow("a year old") << kPictureRetentionSeconds << qint64(0);
        QTest::newRow("a year and a day short of a second")
            << kPictureRetentionSeconds + kDaySeconds - 1 << qint64(0);
        QTest::newRow("366 days old") << 366 * kDaySeconds << qint64(-1);
    }
    void retentionDaysLeft()
    {
        QFETCH(qint64, age);
        QFETCH(qint64, days);
        // The leading :: is needed because this test has the same name as the function it checks
        // and would hide it.
        QCOMPARE(::retentionDaysLeft(kNow - age, kNow), days);
    }

    // The size is split at the slash and the first part that is not empty is shown. "EU 38/UK 5"
    // gives EU 38, while "/UK 5" skips the empty part in front and gives UK 5. A size without a
    // slash, or an empty one, comes through unchanged.
    void tileTexts_data()
    {
        QTest::addColumn<QString>("size");
        QTest::addColumn<QString>("shownSize");
        QTest::newRow("two notations") << "EU 38/UK 5"
                                       << "EU 38";
        QTest::newRow("leading slash") << "/UK 5"
                                       << "UK 5";
        QTest::newRow("one notation") << "均码"
                                      << "均码";
        QTest::newRow("empty") << ""
                               << "";
    }
    void tileTexts()
    {
        QFETCH(QString, size);
        QFETCH(QString, shownSize);
        QCOMPARE(firstSizeNotation(size), shownSize);
    }

    // Up to two line items stand in one row, three or more in two. Nine still give two rows, so a
    // longer list does not make the strip taller.
    void stripRows_data()
    {
        QTest::addColumn<int>("lineItems");
        QTest::addColumn<int>("rows");
        QTest::newRow("one") << 1 << 1;
        QTest::newRow("two") << 2 << 1;
        QTest::newRow("three") << 3 << 2;
        QTest::newRow("nine") << 9 << 2;
    }
    void stripRows()
    {
        QFETCH(int, lineItems);
        QFETCH(int, rows);
        QCOMPARE(lineItemStripRows(lineItems), rows);
    }

    // Newest first; pictures of one time keep the order read; pictures of other line items stay out.
    void picturesOfLineItemNewestFirst()
    {
        // Picture b belongs to both l2 and l1, so it appears in the list of l1 and counts for l2
        // too. For l1 the times 300, 200, 100, 100 give b, e, a, d, with a before d because it was
        // read first.
        const QList<Document> read {picture("a", {"l1"}, 100), picture("b", {"l2", "l1"}, 300),
            picture("c", {"l2"}, 500), picture("d", {"l1"}, 100), picture("e", {"l1"}, 200)};
        QCOMPARE(idsOf(picturesOfLineItem(read, "l1")), QStringList({"b", "e", "a", "d"}));
        QCOMPARE(pictureCountOfLineItem(read, "l2"), 2);
        QCOMPARE(pictureCountOfLineItem(read, "l3"), 0);
    }

    // A second click deselects; the selection keeps the order of the clicks.
    void toggleDeletionSelectsAndDeselects()
    {
        QList<Document> selection;
        const Document a = picture("a", {"l1"}, 1), b = picture("b", {"l1"}, 2);
        ::toggleDeletion(selection, a);
        ::toggleDeletion(selection, b);
        ::toggleDeletion(selection, a);
        // After a, b and a again, the second click on a has removed it and b is left alone. The ::
        // above reaches the free function instead of a member.
        QCOMPARE(idsOf(selection), QStringList({"b"}));
    }

    // The label is the client number, a space and the name. Number 0 counts as no number, so 无客户
    // takes its place while the name stays. A contact missing from the client list has no name
    // either, which leaves the space at the end.
    void clientLabels_data()
    {
        QTest::addColumn<qint64>("clientId");
        QTest::addColumn<QString>("bindContact");
        QTest::addColumn<QString>("label");
        QTest::newRow("known client") << qint64(1024) << "c1"
                                      << "1024 王女士";
        QTest::newRow("client number 0") << qint64(0) << "c1"
                                         << "无客户 王女士";
        QTest::newRow("not in the client list") << qint64(1024) << "nobody"
                                                << "无客户 ";
    }
    void clientLabels()
    {
        QFETCH(qint64, clientId);
        QFETCH(QString, bindContact);
        QFETCH(QString, label);
        Gallery g;
        Client client;
        client.id = QStringLiteral("c1");
        client.clientId = clientId;
        client.name = QStringLiteral("王女士");
        // The client list is filled before the state and model are made, so the label can be
        // looked up from the contact bound to the first line item.
        g.f.shipping->clients().setClientList({client});
        QList<OrderLineItem> items = g.lineItems();
        items[0].bindContact = bindContact;
        // A state of its own is made here because the one in the Gallery was built from unaltered
        // line items.
        QualityControlState state(g.f.data(), items);
        QualityControlLineItemModel model(&state);
        QCOMPARE(model.index(0).data(QualityControlLineItemModel::ClientLabelRole).toString(), label);
    }

    // The pictures go to the line item selected when the panel closes, whatever was selected when it
    // opened; the tiles count them from the reload.
    void uploadBindsToSelectedLineItem_data()
    {
        // An empty first column means the selection is left alone while the panel is open, so the
        // pictures go to l11, which appear() has selected.
        QTest::addColumn<QString>("selectWhilePicking");
        QTest::addColumn<QString>("boundTo");
        QTest::newRow("first line item, selected on appearance") << ""
                                                                 << "l11";
        QTest::newRow("another line item picked meanwhile") << "l12"
                                                            << "l12";
    }
    void uploadBindsToSelectedLineItem()
    {
        QFETCH(QString, selectWhilePicking);
        QFETCH(QString, boundTo);
        Gallery g;
        QualityControlLineItemModel tiles(g.state.get());
        QualityControlPictureModel grid(g.state.get());
        // The testers follow both models through the selection change and the reload, and report a
        // broken model contract as a failure of this test.
        QAbstractItemModelTester tileTester(&tiles, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QAbstractItemModelTester gridTester(&grid, QAbstractItemModelTester::FailureReportingMode::QtTest);
        g.state->appear();
        QCOMPARE(g.state->selectedLineitem(), QStringLiteral("l11"));
        // The middle file does not exist. It must be left out without stopping the PDF behind it,
        // so three chosen files lead to two uploads and two documents.
        g.chosen = {g.file("front.jpeg"), g.file("missing/none.jpeg"), g.file("seal.pdf")};
        g.whilePicking = [&] {
            if (!selectWhilePicking.isEmpty()) g.state->setSelectedLineitem(selectWhilePicking);
        };
        QCoro::waitFor(g.state->addPictures());
        // Gives the event loop a turn, so work queued by the reload is done before the results are
        // examined.
        QTest::qWait(0);

        const QList<Document> stored = g.stored();
        QCOMPARE(stored.size(), 2);
        QCOMPARE(g.puts(), 2);
        for (const Document &document : stored) {
            QCOMPARE(document.bind.lineItem, QStringList {boundTo});
            QCOMPARE(document.category, kKind);
            QCOMPARE(document.meta.type, QStringLiteral("Receipt"));
            QCOMPARE(document.timeStamp, kNow);
        }
        // The documents come back in no promised order, so the extensions are sorted before the
        // comparison.
        QStringList extensions {stored[0].meta.ext, stored[1].meta.ext};
        extensions.sort();
        QCOMPARE(extensions, QStringList({"jpeg", "pdf"}));
        for (int row = 0; row < tiles.rowCount(); ++row) {
            const QModelIndex tile = tiles.index(row);
            // Both uploads must be counted on the tile they are bound to and none on the other
            // two, which would show pictures bound to the wrong line item or to several.
            const bool bound = tile.data(QualityControlLineItemModel::IdRole).toString() == boundTo;
            QCOMPARE(tile.data(QualityControlLineItemModel::CountRole).toInt(), bound ? 2 : 0);
        }
        // The add tile and the two pictures of the selected line item.
        QCOMPARE(grid.rowCount(), 3);
        QVERIFY(grid.index(0).data(QualityControlPictureModel::IsAddTileRole).toBool());
        // Stored at the fixture's standing clock: the whole year is left.
        QCOMPARE(grid.index(1).data(QualityControlPictureModel::DaysLeftRole).toLongLong(), 365);
    }

    // A cancelled panel uploads nothing, asks nothing of the backend, and still reads the pictures.
    void cancelledPanelOnlyReloads()
    {
        Gallery g;
        g.state->appear();
        QVERIFY(g.state->documents().isEmpty());
        // Stored after appear() has loaded an empty list, so p1 can turn up in the state only
        // through the reload that follows the cancelled panel.
        g.store(picture("p1", {"l12"}, kNow));
        QCoro::waitFor(g.state->addPictures());
        // No request at all, so not even a signature was fetched for an upload that does not take
        // place.
        QVERIFY(g.server.requests().isEmpty());
        QCOMPARE(idsOf(g.state->documents()), QStringList({"p1"}));
    }

    // Two of three pictures selected: "删除选中" deletes exactly those and leaves the mode; "取消"
    // leaves it with nothing deleted and no selection.
    void deleteSelectedPictures_data()
    {
        // The second column lists the pictures that remain, sorted by id. q1 belongs to another
        // line item and must survive both ways out of the mode.
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<QStringList>("left");
        QTest::newRow("删除选中") << true << QStringList({"p2", "q1"});
        QTest::newRow("取消") << false << QStringList({"p1", "p2", "p3", "q1"});
    }
    void deleteSelectedPictures()
    {
        QFETCH(bool, confirm);
        QFETCH(QStringList, left);
        Gallery g;
        // The times place p3 newest and p1 oldest among the pictures of l11, which fixes the rows
        // clicked below.
        for (const Document &document : {picture("p1", {"l11"}, kNow - 30), picture("p2", {"l11"}, kNow - 20),
                 picture("p3", {"l11"}, kNow - 10), picture("q1", {"l12"}, kNow)})
            g.store(document);
        // The view makes its own state, so the test acts on view.state() and not on the one in the
        // Gallery. It gets no image cache, as the pictures themselves do not matter here.
        QualityControlShippingView view(g.f.data(), g.lineItems(), nullptr);
        view.resize(450, 600);
        view.show();
        QualityControlState *state = view.state();
        // isVisibleTo asks whether the button would show inside the view, so the answer does not
        // depend on the window really being on the screen.
        QVERIFY(view.modeButton()->isVisibleTo(&view));
        QVERIFY(!view.deleteButton()->isVisibleTo(&view));

        state->toggleDeleteMode();
        QCOMPARE(view.modeButton()->title(), QStringLiteral("取消"));
        // Rows: the add tile, then p3, p2, p1.
        view.activatePicture(1);
        // Row 1 is p3, row 3 is p1, and row 2, p2, is clicked twice and so deselected. That leaves
        // two selected pictures, and p2 is the one that confirming must spare.
        view.activatePicture(3);
        view.activatePicture(2);
        view.activatePicture(2);
        QCOMPARE(view.selectionCount()->text(), QStringLiteral("已选2"));
        QVERIFY(view.deleteButton()->isVisibleTo(&view));
        QVERIFY(view.pictureModel()->index(1).data(QualityControlPictureModel::MarkedRole).toBool());
        QVERIFY(!view.pictureModel()->index(2).data(QualityControlPictureModel::MarkedRole).toBool());
        // In delete mode a click selects a picture; it must not open a popover as well.
        QVERIFY(!view.openPopover());

        if (confirm)
            state->deleteSelectedPictures();
        else
            state->toggleDeleteMode();
        QVERIFY(!state->deleteMode());
        QVERIFY(state->deleDocs().isEmpty());
        QVERIFY(!view.deleteButton()->isVisibleTo(&view));
        // Database and state are compared separately, both sorted, so a deletion that removed a
        // picture from the screen but not from storage, or the reverse, is noticed.
        QStringList stored = idsOf(g.stored());
        stored.sort();
        QCOMPARE(stored, left);
        QStringList shown = idsOf(state->documents());
        shown.sort();
        QCOMPARE(shown, left);
    }

    // "批量选择" is offered when any line item of the gallery has pictures, also while the selected
    // one has none; without any, it is not.
    void modeButtonForPicturesOfAnyLineItem()
    {
        Gallery g;
        QualityControlShippingView view(g.f.data(), g.lineItems(), nullptr);
        view.show();
        QVERIFY(!view.modeButton()->isVisibleTo(&view));
        // The view has already loaded, so the new picture needs an explicit reload. It belongs to
        // l13 while l11 stays selected, and the grid therefore holds just the add tile.
        g.store(picture("q1", {"l13"}, kNow));
        view.state()->loadDocuments();
        QCOMPARE(view.state()->selectedLineitem(), QStringLiteral("l11"));
        QCOMPARE(view.pictureModel()->rowCount(), 1);
        QVERIFY(view.modeButton()->isVisibleTo(&view));
        QCOMPARE(view.modeButton()->title(), QStringLiteral("批量选择"));
    }

    // The demo account neither uploads nor deletes.
    void demoAccountRefused()
    {
        Gallery g(QStringLiteral("demo"));
        g.store(picture("p1", {"l11"}, kNow));
        g.state->appear();
        // The file exists and the server would accept it, so the account is what must stop the
        // upload.
        g.chosen = {g.file("front.jpeg")};
        QCoro::waitFor(g.state->addPictures());
        g.state->toggleDeleteMode();
        // The stored picture is really selected before deletion is attempted; with an empty
        // selection its survival would prove nothing.
        g.state->toggleDeletion(g.state->documents().first());
        g.state->deleteSelectedPictures();
        // The refusal's toast is raised a turn after both refusals were made.
        QTRY_COMPARE(g.f.store->showToast().title, QStringLiteral("无法新增记录"));
        QCOMPARE(idsOf(g.stored()), QStringList({"p1"}));
        QCOMPARE(g.puts(), 0);
    }

    // Three line items, pictures of the first; looked at offscreen.
    void screenshot()
    {
        Gallery g;
        QTemporaryDir pictures;
        imagecache::Options options;
        // The cache lives inside the temporary folder, which is declared before it and so is
        // removed after the cache is gone.
        options.folder = pictures.filePath(QStringLiteral("cache"));
        imagecache::ImageCache cache(options);
        const QList<QColor> colours {
            QColor(196, 160, 120), QColor(90, 110, 140), QColor(160, 60, 60), QColor(70, 130, 90)};
        QStringList addresses;
        for (int n = 0; n < colours.size(); ++n) {
            QImage image(300, 300, QImage::Format_RGB32);
            image.fill(colours[n]);
            const QString path = pictures.filePath(QStringLiteral("p%1.png").arg(n));
            QVERIFY(image.save(path));
            addresses << QUrl::fromLocalFile(path).toString();
        }
        // Seen from the standing clock these ages leave 365, 325, 165 and 0 days, so the picture
        // shows the full range from just stored to the last day.
        const qint64 ages[] {0, 40 * kDaySeconds, 200 * kDaySeconds, 365 * kDaySeconds - 1};
        for (int n = 0; n < 4; ++n)
            g.store(picture(QStringLiteral("p%1").arg(n), {"l11"}, kNow - ages[n], addresses[n]));
        g.store(picture(QStringLiteral("q1"), {"l12"}, kNow, addresses[1]));
        Client client;
        client.id = QStringLiteral("c1");
        client.clientId = 1024;
        client.name = QStringLiteral("王女士");
        g.f.shipping->clients().setClientList({client});
        // The three line items differ on purpose: the first two have images, the second is bound
        // to a contact that is not in the client list, and the third has no size.
        QList<OrderLineItem> items = g.lineItems();
        items[0].image = addresses[0];
        items[1].image = addresses[1];
        items[1].bindContact = QStringLiteral("nobody");
        items[2].size = QString();

        QualityControlShippingView view(g.f.data(), items, &cache);
        view.resize(450, 600);
        view.show();
        // Each address is loaded beforehand at the two sizes used, the small one of the strip and
        // the square one of the grid, so the screenshot need not wait for pictures. The results
        // are discarded, as just the filled cache matters.
        for (const QString &address : addresses) {
            (void)QCoro::waitFor(cache.load(address, ui::thumbnailTarget(QSizeF(40, 45))));
            (void)QCoro::waitFor(cache.load(address,
                ui::thumbnailTarget(
                    QSizeF(qualitycontrollayout::kPictureTile, qualitycontrollayout::kPictureTile))));
        }
        view.state()->toggleDeleteMode();
        // Row 2 is p1, the second newest after the add tile and p0. Selecting it makes the mark of
        // a chosen picture part of the screenshot.
        view.activatePicture(2);
        // Two rows, filled column by column: the second line item stands below the first.
        const QRect first = view.lineItemStrip()->visualRect(view.lineItemModel()->index(0));
        const QRect second = view.lineItemStrip()->visualRect(view.lineItemModel()->index(1));
        QCOMPARE(second.left(), first.left());
        QVERIFY(second.top() > first.top());
        // The add tile and the four pictures of the first line item; q1 belongs to the second and
        // is not among them.
        QCOMPARE(view.pictureModel()->rowCount(), 5);
        QVERIFY(testsupport::saveScreenshot(&view, QStringLiteral("quality-control")));
        // The help opens in the same popover slot that the deletion test expects to be empty, and
        // it is captured as a picture of its own.
        view.showRetentionHelp();
        QVERIFY(view.openPopover());
        QVERIFY(testsupport::saveScreenshot(view.openPopover(), QStringLiteral("quality-control-help")));
    }
};

VEMOR_TEST_MAIN(TestQualityControl)

} // namespace tst_qualitycontrol

#include "tst_qualitycontrol.moc"
