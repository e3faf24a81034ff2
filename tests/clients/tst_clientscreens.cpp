/*
 * Drives the client screens offscreen and checks them from three sides: what the widget shows,
 * what ends up in the stored documents and which toast the store raised. A test builds its own
 * ClientFixture, calls start() to get the store, and then opens a screen on the fixture's session
 * and data. The fixture is declared before the widgets in each test, so it is destroyed after
 * them. Changes that arrive through the event loop are awaited with the QTRY_ macros and
 * coroutines with QCoro::waitFor; a plain QCOMPARE means the result must already be there when the
 * call returns.
 */
#include "clientfixture.h"
#include "clients/clientdetailview.h"
#include "clients/clienteditor.h"
#include "clients/clientimportview.h"
#include "clients/clientlevelsettingview.h"
#include "clients/clientlistview.h"
#include "clients/clientpicker.h"
#include "clients/data/clientimport.h"
#include "documents/data/clientrelatedrecords.h"
#include "documents/relatedrecordview.h"
#include "orders/data/orderoperations.h"
#include "orders/data/ordersdata.h"
#include "pdf/pdfviewerview.h"
#include "support/screenshot.h"
#include "support/testmain.h"
#include "ui/buttons.h"
#include "ui/popover.h"
#include "ui/smallviews.h"
#include "ui/style.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDialog>
#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTabBar>
#include <QTableView>
#include <QTest>

namespace tst_clientscreens {

namespace {

// Baseline client for the tests that need filled-in fields. Later checks depend on its exact
// values, such as the 1200 balance, the default address text and the photo id number, so changing
// one here means changing those expectations too.
Client fullClient(const QString &id, qint64 number)
{
    Client client = ClientFixture::makeClient(id, number, QStringLiteral("陈小姐"));
    client.level = QStringLiteral("金卡");
    client.sqlId = QStringLiteral("SQ-%1").arg(number);
    client.email = QStringLiteral("chen@example.com");
    ClientAddress home;
    home.id = QStringLiteral("A1");
    home.name = QStringLiteral("陈静");
    home.phone = QStringLiteral("13912345678");
    home.province = QStringLiteral("上海市");
    home.city = QStringLiteral("上海市");
    home.address = QStringLiteral("徐汇区漕溪北路88号");
    home.photoIdNum = QStringLiteral("310101199001011234");
    home.isdefault = true;
    // The second address is a copy, so name, phone, province, city and photo id number match the
    // first. Only the id, the default flag and the street differ, which leaves one default among
    // the two.
    ClientAddress office = home;
    office.id = QStringLiteral("A2");
    office.isdefault = false;
    office.address = QStringLiteral("静安区南京西路1266号");
    client.address = {home, office};
    // The first figure is the cash balance. The deposit test takes 100 from these 1200 and expects
    // 1100.
    client.clientDepositSummary = ClientDepositSummary {1200, 50};
    // Starts at zero so that a later total can only come from the page adding up the yearly
    // figures.
    client.totalSale = Decimal(0);
    return client;
}

} // namespace

// The client screens offscreen, as a user works with them.
class TestClientScreens : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this once before the first test function, so every screen below is built with
    // the app style already in place.
    void initTestCase() { ui::installAppStyle(); }

    void listShowsAHundredThenAllAndSearches()
    {
        ClientFixture f;
        for (int i = 1; i <= 250; ++i)
            f.putClient(ClientFixture::makeClient(QStringLiteral("c%1").arg(i), i));
        f.start();
        // All 250 clients must have arrived before the view is built, because the row count after
        // show() is compared without waiting.
        QTRY_COMPARE(f.clients()->clientList().size(), 250);
        ClientView view(f.session(), f.data(), f.navigator());
        view.resize(1200, 760);
        view.show();
        QCOMPARE(view.listView()->model()->rowCount(), 100);
        QVERIFY(view.loadMoreVisible());
        // A new client lands at the top; the list still shows a hundred.
        f.putClient(ClientFixture::makeClient(QStringLiteral("c251"), 251));
        // Waits for the 251st client to reach the data first; otherwise the count of 100 below
        // could pass simply because nothing had changed yet.
        QTRY_COMPARE(f.clients()->clientList().size(), 251);
        QCOMPARE(view.listView()->model()->rowCount(), 100);
        // The first client is selected and its page shown.
        QTRY_VERIFY(f.clients()->clientNavigator().has_value());
        QVERIFY(testsupport::saveScreenshot(&view, QStringLiteral("client-list")));

        view.setSearchText(QStringLiteral("客户7"));
        // An empty result would make the loop below pass without checking a single row.
        QVERIFY(view.listView()->model()->rowCount() > 0);
        QVERIFY(!view.loadMoreVisible());
        // Among c1 to c251 the ids starting with "c7" are c7 and c70 to c79. A row such as c17,
        // where the 7 is not the leading digit, would fail here.
        for (int row = 0; row < view.listView()->model()->rowCount(); ++row)
            QVERIFY(view.listView()
                        ->model()
                        ->index(row, 0)
                        .data(LiveListModel::IdRole)
                        .toString()
                        .startsWith("c7"));
        // A client arriving during a search is searched too, and one renamed away leaves it.
        const int found = view.listView()->model()->rowCount();
        // The search text is still set, so the new client has to be matched against it on arrival:
        // the count goes from found to found + 1.
        f.putClient(ClientFixture::makeClient(QStringLiteral("c700"), 700));
        QTRY_COMPARE(view.listView()->model()->rowCount(), found + 1);
        // Only the name changes and the id stays c700, so the row must leave because the search is
        // run again on the updated client.
        QVERIFY(f.db->document(docpath::client(u"t1", u"c700")).update({{"name", "改名"}}));
        QTRY_COMPARE(view.listView()->model()->rowCount(), found);
        // A search that matches nobody brings back the capped list of 100 rows, not an empty list.
        view.setSearchText(QStringLiteral("无此人"));
        QCOMPARE(view.listView()->model()->rowCount(), 100);
        view.setSearchText(QString());
        view.showAll();
        // The 250 initial clients plus c251 and c700 make 252; the renamed c700 still counts once
        // the search is cleared.
        QCOMPARE(view.listView()->model()->rowCount(), 252);
        QVERIFY(!view.loadMoreVisible());

        // One client is switched to inactive, so the filter below has one row to show and the
        // count proves that the active clients are left out.
        QVERIFY(f.db->document(docpath::client(u"t1", u"c3")).update({{"active", false}}));
        view.setActiveClient(QStringLiteral("非活跃"));
        QTRY_COMPARE(view.listView()->model()->rowCount(), 1);
    }

    void addingNumbersAClientAndOpensItsPage()
    {
        ClientFixture f;
        // The counter is set well apart from the clients' own numbers 1 and 2. A number derived
        // from the highest client would be 3, so the 57 in the toast shows that the stored counter
        // is used.
        f.putRaw(docpath::clientRoot(u"t1"), {{"nextAvailableId", 57}});
        for (int n : {1, 2})
            f.putClient(ClientFixture::makeClient(QStringLiteral("c%1").arg(n), n));
        FirestoreManager &store = f.start();
        QTRY_COMPARE(f.clients()->clientList().size(), 2);
        ClientView view(f.session(), f.data(), f.navigator());
        view.show();
        // Reads the current row afresh on each call, which lets QTRY_COMPARE poll it. With no
        // current row the index is invalid and the result is an empty string.
        auto highlighted
            = [&] { return view.listView()->currentIndex().data(LiveListModel::IdRole).toString(); };
        // Establishes the earlier selection. Without it the later check that c2 is no longer
        // highlighted would prove nothing.
        QTRY_COMPARE(highlighted(), QStringLiteral("c2"));
        QCoro::waitFor(view.addClient());
        QTRY_COMPARE(store.showToast().subtitle, QStringLiteral("备注客户微信名#57，以方便查找与管理"));
        // The navigator is an optional and is dereferenced on the next line; a failed QVERIFY
        // returns from the test before that happens.
        QVERIFY(f.clients()->clientNavigator());
        const QString created = *f.clients()->clientNavigator();
        // The detail page can be absent while the view switches clients, so its pointer is tested
        // before its id on each poll.
        QTRY_VERIFY(view.detailView() && view.detailView()->clientId() == created);
        // The list highlights the client the page shows, never the one before.
        QVERIFY(highlighted() != QStringLiteral("c2"));
        QTRY_COMPARE(highlighted(), created);
        QVERIFY(testsupport::saveScreenshot(&view, QStringLiteral("client-list-added")));
        // An edit elsewhere keeps it highlighted.
        QVERIFY(f.db->document(docpath::client(u"t1", created)).update({{"name", "新名字"}}));
        // Waits until the rename has reached the client data, so the highlight is checked after
        // the list had a change to react to.
        QTRY_COMPARE(f.clients()->getClient(created).name, QStringLiteral("新名字"));
        QCOMPARE(highlighted(), created);

        // A second store whose team has the id "demo". Adding a client there must end in the demo
        // notice, and the toast is read from this store, not from the one started above.
        FirestoreManager &demo = f.makeStore();
        AppTeam team;
        team.id = QStringLiteral("demo");
        demo.team()->setTeam(team);
        ClientView demoView(f.session(), f.data(), f.navigator());
        QCoro::waitFor(demoView.addClient());
        QTRY_COMPARE(demo.showToast().title, QStringLiteral("Demo模式"));
    }

    void pageShowsTheClientAndSavesTheNoteWhenLeavingTheTab()
    {
        ClientFixture f;
        Client client = fullClient(QStringLiteral("c1"), 42);
        f.putClient(client);
        // Yearly figures sit under the year, then "totalSale", then the month. January's 300 and
        // February's 20.5 give the 320.5 expected below. This is written after putClient, so it
        // lands on top of the stored client.
        QVERIFY(
            f.db->document(docpath::client(u"t1", u"c1"))
                .update({{"2024", QJsonObject {{"totalSale", QJsonObject {{"01", 300}, {"02", 20.5}}}}}}));
        FirestoreManager &store = f.start();
        // The page is handed an empty Client along with the id, so the name checked below has to
        // come from the stored document.
        ClientDetailView page(f.session(), f.data(), f.navigator(), QStringLiteral("c1"), Client {});
        page.resize(1000, 720);
        page.show();
        QTRY_COMPARE(page.presentedClient().name, QStringLiteral("陈小姐"));
        // The yearly figures' sum is written back once.
        QTRY_COMPARE(f.document(docpath::client(u"t1", u"c1")).value("totalSale").toDouble(), 320.5);
        QVERIFY(testsupport::saveScreenshot(&page, QStringLiteral("client-page")));

        // Choosing a tab also stores the choice in the cache under this key, which is checked
        // right after the call.
        page.setFilterType(QStringLiteral("note"));
        QCOMPARE(store.cache().value(QStringLiteral("lastChoosedClientFilterType")).toString(),
            QStringLiteral("note"));
        page.noteEditor()->setPlainText(QStringLiteral("喜欢小号尺码"));
        // Switching away from the note tab triggers the save. The document is read without
        // waiting, so the write must have gone through by the time setFilterType returns.
        page.setFilterType(QStringLiteral("order"));
        QCOMPARE(f.document(docpath::client(u"t1", u"c1")).value("note").toString(),
            QStringLiteral("喜欢小号尺码"));

        // The statistics tab is an empty area, as the page lays it out.
        page.setFilterType(QStringLiteral("stats"));
        // isVisible() is true only if every ancestor is visible too, so this also depends on the
        // page having been shown above.
        const auto *stats = page.findChild<QWidget *>(QStringLiteral("statsPage"));
        QVERIFY(stats && stats->isVisible());
        page.setFilterType(QStringLiteral("order"));

        // The default address is the first one, so the Xuhui street is copied and not the office.
        // Name and phone go on one line, then province, city and street joined without separators;
        // 上海市 appears twice because it is both province and city.
        page.copyDefaultAddress();
        QCOMPARE(QApplication::clipboard()->text(),
            QStringLiteral("陈静 13912345678\n上海市上海市徐汇区漕溪北路88号"));
        page.copyAddressFormLink();
        QCOMPARE(
            QApplication::clipboard()->text(), f.server.origin() + QStringLiteral("/form/client.html?id=c1"));
    }

    // The header's three figures are read down as a column: a nine-digit balance set smaller to fit
    // its tile takes its neighbours down to the same type, none of them cut.
    void headerFiguresShrinkTogether()
    {
        ClientFixture f;
        Client client = fullClient(QStringLiteral("c1"), 42);
        // Nine digits are too wide for a tile at the normal size, while the 12 beside it would fit
        // easily. That contrast shows whether the neighbours shrink along with it.
        client.clientDepositSummary = ClientDepositSummary {223483581, 12};
        f.putClient(client);
        f.start();
        ClientDetailView page(f.session(), f.data(), f.navigator(), QStringLiteral("c1"), Client {});
        page.resize(1000, 720);
        page.show();
        // The page starts from an empty client with no summary, so value_or supplies a default
        // until the stored one arrives.
        QTRY_COMPARE(
            page.presentedClient().clientDepositSummary.value_or(ClientDepositSummary {}).cash, 223483581);
        const QList<ui::FakeButton *> tiles
            = page.findChild<QWidget *>(QStringLiteral("clientHeader"))->findChildren<ui::FakeButton *>();
        QCOMPARE(tiles.size(), 3);
        QList<qreal> sizes;
        for (const ui::FakeButton *tile : tiles) {
            // The full text is measured in the font really drawn and compared with the label's
            // inner width. If it fits, the label has no need to cut it.
            const ui::ElidedLabel *value = tile->valueLabel();
            const QFont shown = value->shownFont();
            QVERIFY2(
                QFontMetricsF(shown).horizontalAdvance(value->fullText()) <= value->contentsRect().width(),
                qPrintable(value->fullText()));
            // QFont reports a pixel size of -1 when the font was set in points, so the point size
            // is the fallback. The same rule is used for the label's own font below, which keeps
            // the two comparable.
            sizes << (shown.pixelSize() > 0 ? shown.pixelSize() : shown.pointSizeF());
        }
        QCOMPARE(sizes.at(1), sizes.at(0));
        QCOMPARE(sizes.at(2), sizes.at(0));
        const QFont own = tiles.first()->valueLabel()->font();
        // Without this check the test would pass if all three figures simply stayed at full size.
        // The drawn size must be smaller than the size the label was given.
        QVERIFY(sizes.first() < (own.pixelSize() > 0 ? own.pixelSize() : own.pointSizeF()));
    }

    // The page's record tabs follow what is saved: an order made from "创建订单" shows on "订单" once
    // it is stored, an edit of its line item too, and a document bound to the client on "单据",
    // without leaving the tab and coming back.
    void recordTabsFollowWhatIsSaved()
    {
        ClientFixture f;
        Client client = fullClient(QStringLiteral("c1"), 42);
        f.putClient(client);
        f.start();
        ClientDetailView page(f.session(), f.data(), f.navigator(), QStringLiteral("c1"), Client {});
        page.resize(1000, 720);
        page.show();
        auto *records = page.findChild<RelatedRecordView *>();
        QVERIFY(records);
        QTRY_COMPARE(page.presentedClient().name, QStringLiteral("陈小姐"));
        // Nothing is stored for the client yet, so the notice is the starting point that the saved
        // order has to change.
        QVERIFY(records->showsEmptyNotice());

        // What the new-order form writes on saving the order the chip prefilled.
        const Order order = newOrderForClient(page.presentedClient(), QStringLiteral("7"), StoreFixture::now);
        OrderLineItem item = makeItem(QStringLiteral("li1"), QStringLiteral("t1"), QStringLiteral("待采购"));
        // The item takes both the order's id and its contact, so order and item point at the same
        // client.
        item.bindOrder = order.id;
        item.bindContact = order.bindContact;
        item.timeStamp = StoreFixture::now;
        QVERIFY(f.areas->orders->operations().writeNewOrder(order, {item}));
        QTRY_VERIFY(!records->showsEmptyNotice());
        QCOMPARE(records->recordList()->model()->rowCount(), 1);

        QVERIFY(f.areas->orders->operations().updateLineItemFields(
            order.id, item.id, {{QStringLiteral("status"), QStringLiteral("已采购")}}));
        // value(0) yields a default item when the list is empty, so polling is fine even while the
        // records are being reloaded.
        QTRY_COMPARE(records->records()->records().LineItemList.value(0).status, QStringLiteral("已采购"));

        page.setFilterType(QStringLiteral("receipt"));
        // The stored order does not count here: the document tab shows its own notice until a
        // document is bound to the client.
        QTRY_VERIFY(records->showsEmptyNotice());
        Document receipt;
        receipt.id = QStringLiteral("d1");
        receipt.category = QStringLiteral("TaxDoc");
        receipt.TeamId = QStringLiteral("t1");
        // This list ties the document to the client. Category and id also form its storage path,
        // so they are set before the put below.
        receipt.bind.client = {QStringLiteral("c1")};
        f.put(docpath::document(u"t1", receipt.category, receipt.id), receipt);
        QTRY_COMPARE(records->documentList()->model()->rowCount(), 1);
        QVERIFY(!records->showsEmptyNotice());
    }

    void depositMakesAReceiptThenChangesTheBalance()
    {
        ClientFixture f;
        f.putClient(fullClient(QStringLiteral("c1"), 42));
        FirestoreManager &store = f.start();
        ClientDetailView page(f.session(), f.data(), f.navigator(), QStringLiteral("c1"), Client {});
        page.show();
        QTRY_COMPARE(page.presentedClient().clientId, qint64(42));
        // QPointer turns null if the dialog is deleted, which lets the later check accept both a
        // hidden sheet and a destroyed one.
        QPointer<QDialog> sheet = page.openDepositSheet();
        QVERIFY(testsupport::saveScreenshot(sheet, QStringLiteral("client-deposit")));

        // No amounts have been entered, so the call must end with the "no change" toast and write
        // nothing.
        QCoro::waitFor(page.recordDeposit(false));
        QTRY_COMPARE(store.showToast().title, QStringLiteral("没有更改"));
        // 12.5 is refused because amounts have to be whole numbers. The count of 0 below covers
        // this attempt and the empty one before it.
        page.setDepositAmounts(Decimal::fromDouble(12.5), Decimal(0));
        QCoro::waitFor(page.recordDeposit(false));
        QTRY_COMPARE(store.showToast().subtitle, QStringLiteral("金额须为整数"));
        QCOMPARE(f.count(docpath::clientDeposits(u"t1", u"c1")), 0);

        page.setDepositAmounts(Decimal(100), Decimal(0));
        // Passing true records an expense: the file name carries "expense" and the balance goes
        // from 1200 to 1100.
        QCoro::waitFor(page.recordDeposit(true));
        // The team's name, "Receipt-", the kind of operation and the receipt number.
        const QString teamName = QString(store.team()->team().teamName).replace(u' ', u'-');
        QVERIFY(QRegularExpression(QRegularExpression::anchoredPattern(QRegularExpression::escape(teamName)
                                       + QStringLiteral("Receipt-expense-\\d+\\.pdf")))
                    .match(QFileInfo(page.lastReceipt()).fileName())
                    .hasMatch());
        QVERIFY(QFile::exists(page.lastReceipt()));
        QTRY_COMPARE(page.presentedClient().clientDepositSummary->cash, qint64(1100));
        QCOMPARE(f.count(docpath::clientDeposits(u"t1", u"c1")), 1);
        QTRY_VERIFY(!sheet || !sheet->isVisible());
        // The statement is handed over to be opened or saved, in a popover on the chip "储值卡" that
        // leaves the window usable.
        auto *statement = page.findChild<ui::Popover *>(QStringLiteral("receiptPreviewPopover"));
        QVERIFY(statement);
        QTRY_VERIFY(statement->isVisible());
        // The popover belongs to the chip, not to the page, and the next check makes sure that it
        // does not block the window as a modal dialog would.
        QCOMPARE(statement->parentWidget(), page.findChild<QWidget *>(QStringLiteral("chip-储值卡")));
        QVERIFY(!QApplication::activeModalWidget());
        auto *viewer = statement->findChild<PdfViewerView *>();
        QVERIFY(viewer);
        QCOMPARE(viewer->url(), page.lastReceipt());
        QVERIFY(testsupport::saveScreenshot(statement, QStringLiteral("client-statement")));
        // The receipt is a real file on disk, so it is removed once the viewer has been checked
        // against it.
        QFile::remove(page.lastReceipt());
    }

    void editorEditsAddressesAndSavesOnFinish()
    {
        ClientFixture f;
        Client client = fullClient(QStringLiteral("c1"), 42);
        f.putClient(client);
        FirestoreManager &store = f.start();

        ClientInfoEditingView editor(f.session(), f.data(), client, 0);
        editor.resize(500, 640);
        editor.show();
        QVERIFY(testsupport::saveScreenshot(&editor, QStringLiteral("client-editor")));
        QVERIFY(!editor.isChanged());
        // Default switch: shown on the default address, hidden on the other while one is default.
        QVERIFY(editor.defaultSwitchVisible());
        editor.selectAddress(1);
        QVERIFY(!editor.defaultSwitchVisible());
        // Adding gives three addresses but leaves the selection at index 1, which is why the new
        // one is selected explicitly before it is removed. It is not made the default, since the
        // first address already is.
        editor.addAddress();
        QCOMPARE(editor.client().address.size(), 3);
        QCOMPARE(editor.addressPicker(), 1);
        QVERIFY(!editor.client().address.last().isdefault);
        editor.selectAddress(2);
        editor.removeSelectedAddress();
        // Removing an address moves the selection back to the first one, so the index stays valid
        // for the shorter list.
        QCOMPARE(editor.addressPicker(), 0);
        QCOMPARE(editor.client().address.size(), 2);

        // The number is picked out of free text: " No.43 " and "4 3" both come out as 43.
        editor.setClientIdText(QStringLiteral(" No.43 "));
        QCOMPARE(editor.client().clientId, qint64(43));
        editor.setClientIdText(QStringLiteral("4 3"));
        QCOMPARE(editor.client().clientId, qint64(43));
        editor.setClientIdText(QStringLiteral("1"));
        QCOMPARE(editor.client().clientId, qint64(1));
        // finish() writes the edited client. The new number 1 is found under the path of c1, since
        // the number is a field and the document id does not follow it.
        editor.finish();
        QCOMPARE(f.document(docpath::client(u"t1", u"c1")).value("clientId").toInteger(), 1);

        // With one address left, removal is refused with a toast and the list keeps its single
        // entry.
        Client single = client;
        single.address = {client.address.first()};
        ClientInfoEditingView one(f.session(), f.data(), single, 0);
        one.removeSelectedAddress();
        QTRY_COMPARE(store.showToast().subtitle, QStringLiteral("最后一个地址无法删除"));
        QCOMPARE(one.client().address.size(), 1);

        // A client without addresses gets one on opening, marked as default. The editor then
        // counts as changed although nobody has typed anything, unlike the first editor, which
        // opened unchanged.
        Client none = client;
        none.address.clear();
        ClientInfoEditingView empty(f.session(), f.data(), none, 0);
        QCOMPARE(empty.client().address.size(), 1);
        QVERIFY(empty.client().address.first().isdefault);
        QVERIFY(empty.isChanged());
    }

    void editorRecognisesAPastedAddressAndNeverRevivesADeletedClient()
    {
        ClientFixture f;
        Client client = fullClient(QStringLiteral("c1"), 42);
        client.clientDepositSummary.reset();
        f.putClient(client);
        // The canned reply stands in for the recognition service. County and detail come as
        // separate fields and there is no photo id number in it; both matter for the checks below.
        f.server.on("GET", "/v1/compute/processClientAddress",
            CannedReply::json(QJsonObject {{"province", "浙江省"}, {"city", "杭州市"},
                {"province_code", "33"}, {"log_id", 1}, {"text", ""}, {"town", ""},
                {"phonenum", "13800001111"}, {"detail", "文三路1号"}, {"county", "西湖区"},
                {"person", "赵六"}, {"town_code", ""}, {"county_code", ""}, {"city_code", ""}}));
        f.start();
        ClientInfoEditingView editor(f.session(), f.data(), client, 0);
        editor.show();
        // recognizeAddress() takes no argument, so the text is placed on the clipboard first.
        QApplication::clipboard()->setText(QStringLiteral("赵六 13800001111 浙江省杭州市西湖区文三路1号"));
        QCoro::waitFor(editor.recognizeAddress());
        QVERIFY(editor.recognitionDialog());
        QVERIFY(editor.recognitionDialog()->text().contains(QStringLiteral("姓名:赵六")));
        // Recognition by itself only opens a dialog with the result; this call applies it and
        // stores the client.
        editor.fillRecognizedAddress();
        const QJsonArray addresses = f.document(docpath::client(u"t1", u"c1")).value("address").toArray();
        // County and detail are joined into the street line: 西湖区 plus 文三路1号. The photo id number
        // checked next is the client's earlier one, because filling in an address must not wipe
        // fields the reply does not cover.
        QCOMPARE(addresses.first().toObject().value("address").toString(), QStringLiteral("西湖区文三路1号"));
        QCOMPARE(addresses.first().toObject().value("photoIdNum").toString(),
            QStringLiteral("310101199001011234"));

        QCoro::waitFor(editor.deleteClient());
        QVERIFY(editor.isDeleted());
        // Closing the editor normally saves the client. After a deletion it must not, or the
        // document would be written again; an empty document shows that it stayed deleted.
        editor.finish();
        QVERIFY(f.document(docpath::client(u"t1", u"c1")).isEmpty());
    }

    void pickerSearchesChoosesAndCreates()
    {
        ClientFixture f;
        f.putClient(fullClient(QStringLiteral("c9"), 9));
        Client other = ClientFixture::makeClient(QStringLiteral("c3"), 3, QStringLiteral("陈先生"));
        f.putClient(other);
        FirestoreManager &store = f.start();
        QTRY_COMPARE(f.clients()->clientList().size(), 2);
        QWidget host;
        host.resize(360, 300);
        // The picker is a child of host, which deletes it when the test ends.
        auto *picker = new ClientPicker(f.session(), f.data(), QString(), &host);
        picker->resize(360, 300);
        host.show();
        QSignalSpy chosen(picker, &ClientPicker::selectedClientIdChanged);
        picker->setInput(QStringLiteral("陈"));
        QVERIFY(picker->resultsShown());
        // c3 is expected first although c9 was stored first, so the results do not follow the
        // order of storing. The choice below relies on this, as last() has to be c9.
        QCOMPARE(idsOf(picker->resultList()), (QStringList {"c3", "c9"}));
        QVERIFY(testsupport::saveScreenshot(&host, QStringLiteral("client-picker")));
        picker->choose(picker->resultList().last());
        // The signal may have been emitted more than once, so only the latest emission is
        // compared.
        QCOMPARE(chosen.takeLast().first().toString(), QStringLiteral("c9"));
        QVERIFY(!picker->resultsShown());
        picker->clearChoice();
        QCOMPARE(picker->selectedClientId(), QString());

        picker->setInput(QStringLiteral("无此人"));
        QVERIFY(picker->resultList().isEmpty());
        // The list view holds one row even with no matching client, so its row count is not the
        // number of results.
        QCOMPARE(qobject_cast<QListView *>(picker->findChild<QListView *>())->model()->rowCount(), 1);
        // The navigator points at an existing client before the creation. If the picker took its
        // choice from there without a new client being made, it would end up with c3, which the
        // last checks rule out.
        f.clients()->setClientNavigator(QStringLiteral("c3"));
        // The backend keeps refusing until this list is cleared, so the same call can be checked
        // first as a failure and then as a success.
        f.backend->failing = {QStringLiteral("CLIENT/")};
        QCoro::waitFor(picker->createClient());
        QCOMPARE(picker->selectedClientId(), QString()); // a failed creation chooses nobody
        QTRY_COMPARE(store.showToast().title, QStringLiteral("创建失败")); // and says so
        f.backend->failing.clear();
        QCoro::waitFor(picker->createClient());
        QVERIFY(!picker->selectedClientId().isEmpty());
        QVERIFY(picker->selectedClientId() != QStringLiteral("c3"));
        QTRY_COMPARE(store.showToast().title, QStringLiteral("新建了客户"));
    }

    void gradesAreSavedOnEveryChange()
    {
        ClientFixture f;
        // Grades are kept in the team's preferences, so the team document has to exist before the
        // store starts.
        f.put(docpath::team(u"t1"), makeTeam(QStringLiteral("t1"), {QStringLiteral("u1")}));
        FirestoreManager &store = f.start();
        ClientLevelSettingView view(f.session(), f.data(), {});
        view.resize(560, 500);
        view.show();
        // Opened without grades, the view offers one ready-made entry named 新等级.
        QCOMPARE(view.levelconf().size(), 1);
        QCOMPARE(view.levelconf().first().levelName, QStringLiteral("新等级"));
        // A copy keeps the entry's id, so committing it replaces that entry. The count stays at 1
        // after the commit, reaches 2 with addLevel and returns to 1 after the deletion.
        ClientLevel gold = view.levelconf().first();
        gold.levelName = QStringLiteral("金卡");
        gold.totalSpend = Decimal(1000);
        gold.totalOrder = Decimal(5);
        view.commitLevel(gold);
        view.addLevel();
        // The row's summary is built from the two thresholds just committed, 1000 spent and 5
        // orders.
        QCOMPARE(view.listView()->model()->index(0, 0).data(Qt::UserRole).toString(),
            QStringLiteral("门槛消费：1000  门槛订单5"));
        QTRY_COMPARE(f.document(docpath::team(u"t1"))
                         .value("preference")
                         .toObject()
                         .value("clientLevel")
                         .toArray()
                         .size(),
            2);
        QVERIFY(testsupport::saveScreenshot(&view, QStringLiteral("client-grades")));
        view.deleteLevel(gold.id);
        QCOMPARE(view.levelconf().size(), 1);
        QCOMPARE(store.team()->team().preference.clientLevel, view.levelconf());

        // A write the database refuses is told, and the page and the team go back to what is stored.
        const QList<ClientLevel> stored = view.levelconf();
        f.backend->failing = {docpath::team(u"t1")};
        view.addLevel();
        QTRY_COMPARE(store.showToast().title, QStringLiteral("保存失败"));
        QCOMPARE(view.levelconf(), stored);
        QCOMPARE(store.team()->team().preference.clientLevel, stored);
        f.backend->failing.clear();
    }

    void importScreenLoadsPreviewsAndImports()
    {
        ClientFixture f;
        FirestoreManager &store = f.start();
        // The directory and the CSV files written into it are removed when the test ends.
        QTemporaryDir dir;
        ClientImportView view(f.session(), f.data());
        view.resize(680, 560);
        view.show();
        QVERIFY(testsupport::saveScreenshot(&view, QStringLiteral("client-import-template")));
        // A template that cannot be written there says so in the program's words, not the system's.
        view.savePanel = [&dir](const QString &name) { return dir.filePath(QStringLiteral("none/")) + name; };
        view.downloadTemplate();
        QTRY_COMPARE(store.showToast().title, QStringLiteral("保存失败"));
        QCOMPARE(store.showToast().subtitle, QStringLiteral("无法写入所选位置"));

        const QString bad = dir.filePath(QStringLiteral("bad.csv"));
        QFile badFile(bad);
        QVERIFY(badFile.open(QIODevice::WriteOnly));
        badFile.write("id,name,sqlid,email,province,city,address,phone,cash,credit,idnum\n0,a,,,,,,,0,0,\n2,"
                      "b,,,,,,,x,0,\n");
        badFile.close();
        QCoro::waitFor(view.chooseFile(bad));
        // A file with errors leaves the screen at its first stage, so there is nothing to start
        // importing.
        QCOMPARE(view.stage(), 0);
        QCOMPARE(view.shownErrors().size(), 2);
        QVERIFY(view.shownErrors().first().startsWith(QStringLiteral("第2行")));
        QVERIFY(testsupport::saveScreenshot(&view, QStringLiteral("client-import-errors")));

        const QString good = dir.filePath(QStringLiteral("good.csv"));
        // The template itself serves as the good file. It contains one record, which is where the
        // counts of 1 below come from.
        QVERIFY(saveCSVTemplate(clientImportTemplate(), good));
        QCoro::waitFor(view.chooseFile(good));
        QCOMPARE(view.stage(), 1);
        QVERIFY(view.previewText().startsWith(QStringLiteral("文件含有1条记录")));
        // The rows are shown before anything is written.
        auto *rows = view.findChild<QTableView *>(QStringLiteral("importPreviewRows"));
        QVERIFY(rows && rows->isVisible());
        QCOMPARE(rows->model()->rowCount(), 1);
        // The preview has its row while the database still has no client; the write happens in
        // startImport().
        QCOMPARE(f.count(docpath::clients(u"t1")), 0);
        QVERIFY(testsupport::saveScreenshot(&view, QStringLiteral("client-import-preview")));
        QCoro::waitFor(view.startImport());
        QTRY_COMPARE(store.showToast().subtitle, QStringLiteral("导入成功"));
        QCOMPARE(f.count(docpath::clients(u"t1")), 1);
        // The start button is gone after success: a second tap cannot import the file again.
        QCOMPARE(view.stage(), 2);
        // findChild also finds hidden widgets, so a non-null pointer alone would not show that the
        // button is gone.
        auto *start = view.findChild<QWidget *>(QStringLiteral("startImport"));
        QVERIFY(start && !start->isVisible());
        QVERIFY(view.findChild<QLabel *>(QStringLiteral("importDone"))
                    ->text()
                    .contains(QStringLiteral("1位客户")));
        QVERIFY(testsupport::saveScreenshot(&view, QStringLiteral("client-import-done")));
    }
};

// The class with Q_OBJECT is declared in this source file and not in a header, so the moc output
// has to be included after it, as the last line does.
VEMOR_TEST_MAIN(TestClientScreens)

} // namespace tst_clientscreens

#include "tst_clientscreens.moc"
