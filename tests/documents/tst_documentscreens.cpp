/*
 * Drives the documents screens offscreen the way a user would and checks the widgets together with
 * what ends up in the store. A test puts records into its fixture, builds the areas or a panel on
 * the same store, opens a view, and then triggers menus, buttons or mouse clicks. Afterwards it
 * compares the rows shown with the stored documents, since a change made in one view has to reach
 * the store and the views that opened it. Loading, uploading and closing may need turns of the
 * event loop, so such results are waited for with the QTRY macros or QCoro::waitFor.
 */
#include "app/areas.h"
#include "clients/data/clientmodel.h"
#include "documents/adddocrelationview.h"
#include "documents/data/clientrelatedrecords.h"
#include "documents/data/documentcentre.h"
#include "documents/data/documentediting.h"
#include "documents/data/documentlistmodel.h"
#include "documents/data/documentrelations.h"
#include "documents/data/relateddocuments.h"
#include "documents/documentpage.h"
#include "documents/documentrowdelegate.h"
#include "documents/invoicecenterview.h"
#include "documents/receiptrelationview.h"
#include "documents/relatedinvoicecenterview.h"
#include "documents/relatedrecordview.h"
#include "documents/singlereceiptview.h"
#include "documentsfixture.h"
#include "finance/entryeditor.h"
#include "finance/financeview.h"
#include "products/data/productmodel.h"
#include "products/data/productsdata.h"
#include "purchasing/data/purchaserecordmodel.h"
#include "purchasing/data/purchasingdata.h"
#include "purchasing/purchaserecordview.h"
#include "shipping/data/recordrowsmodels.h"
#include "support/recordingnavigator.h"
#include "support/screenshot.h"
#include "support/testmain.h"
#include "ui/buttons.h"
#include "ui/modifiers.h"
#include "ui/monthpickers.h"
#include "ui/recentsearches.h"
#include "ui/searchfield.h"
#include "ui/style.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

namespace tst_documentscreens {

namespace {

DocumentBindRelation boundTo(const QString &purchaseId)
{
    DocumentBindRelation bind;
    bind.purchase = {purchaseId};
    return bind;
}

QAction *action(QMenu *menu, const QString &text)
{
    // Menu entries are found by the text shown, compared exactly; null comes back when no entry
    // has it.
    for (QAction *candidate : menu->actions())
        if (candidate->text() == text) return candidate;
    return nullptr;
}

// A click where a user clicks: on the row's rectangle at `at` (its centre when null).
void clickRow(QListView *list, int row, QPoint at = {})
{
    // visualRect is in viewport coordinates, so the click goes to the viewport as well. A null
    // point stands for the row's centre, which means that the point 0,0 can't be asked for.
    const QRect rect = list->visualRect(list->model()->index(row, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at.isNull() ? rect.center() : at);
}

} // namespace

// The documents panel offscreen as the purchase-order page and the order page open it. Set
// VEMOR_SCREENSHOT_DIR to keep pictures of it.
class TestDocumentScreens : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { ui::installAppStyle(); }

    void receiptButtonOnlyInEditMode_data()
    {
        QTest::addColumn<bool>("creatMode");
        QTest::newRow("create") << true;
        QTest::newRow("edit") << false;
    }
    void receiptButtonOnlyInEditMode()
    {
        QFETCH(bool, creatMode);
        DocumentsFixture f;
        Areas areas(f.store);
        areas.products->product()->setTeam(f.store.team()->team());
        PurchaseRecordView page(areas.session, *areas.purchasing, areas.navigator(),
            DocumentsFixture::records().purchaseOrder, {}, creatMode);
        QCOMPARE(page.receiptButtonShown(), !creatMode);
        // In create mode openReceipts() gives null besides the button being hidden, so callers
        // have to check its result.
        QCOMPARE(page.openReceipts() != nullptr, !creatMode);
    }

    // "采购票据" shows the order's two documents; what the panel changes, the page keeps.
    void purchaseOrderDocuments()
    {
        DocumentsFixture f;
        f.putDocument("r1", "Receipt", boundTo("p1"));
        // Written twice under the same path, first as putDocument makes it and then as a pdf, so
        // it still counts as one document.
        Document second = f.putDocument("r2", "Receipt", boundTo("p1"));
        second.meta.ext = "pdf";
        f.put(docpath::document(f.team(), DocumentCategory::taxDoc, u"r2"), second);
        f.putDocument("other", "Receipt", boundTo("p2"));
        Areas areas(f.store);
        areas.products->product()->setTeam(f.store.team()->team());
        PurchaseRecordView page(areas.session, *areas.purchasing, areas.navigator(),
            DocumentsFixture::records().purchaseOrder, {}, false);
        page.resize(1200, 760);
        page.show();
        QVERIFY(testsupport::saveScreenshot(&page, "documents_purchase_page"));

        auto *panel = qobject_cast<RelatedInvoiceCenterView *>(page.openReceipts());
        QVERIFY(panel);
        QTRY_VERIFY(panel->isVisible());
        QCOMPARE(panel->list()->model()->rowCount(), 2);
        // The page keeps its own list of receipts, which has to agree with the panel's before and
        // after the unlinking.
        QCOMPARE(page.model()->receipts().size(), 2);
        QVERIFY(testsupport::saveScreenshot(panel->window(), "documents_purchase"));

        QMenu *menu = panel->rowMenu(0);
        QVERIFY(action(menu, "删除票据"));
        action(menu, "取消关联")->trigger();
        QCOMPARE(panel->list()->model()->rowCount(), 1);
        QCOMPARE(page.model()->receipts().size(), 1);
        // Unlinking clears the relation and leaves the record; deleting is the other menu entry.
        QVERIFY(f.stored("r1"));

        panel->findChild<ui::Tappable *>("closePanel")->clicked();
        QTRY_VERIFY(!page.findChild<QDialog *>("relatedDocumentsSheet"));
    }

    // An order chooses what to upload; the other records upload receipts at once.
    void addAsksOnlyForOrders_data()
    {
        QTest::addColumn<RelatedInvoiceKind>("kind");
        QTest::addColumn<bool>("asks");
        QTest::newRow("order") << RelatedInvoiceKind::order << true;
        QTest::newRow("line item") << RelatedInvoiceKind::lineItem << false;
        QTest::newRow("purchase") << RelatedInvoiceKind::purchase << false;
    }
    void addAsksOnlyForOrders()
    {
        QFETCH(RelatedInvoiceKind, kind);
        QFETCH(bool, asks);
        DocumentsFixture f;
        // Stands ready before add is tapped: for a line item or a purchase the upload starts at
        // once and has to end with this one file as a row.
        f.picked = {f.file("scan.jpeg", "jpeg bytes")};
        const documents::RelatedRecords r = DocumentsFixture::records();
        testsupport::RecordingNavigator navigator;
        RelatedInvoiceCenterView panel(
            f.session, *f.documents, navigator, {}, r.lineitem, {}, r.order, r.purchaseOrder, kind);
        panel.resize(400, 600);
        panel.show();

        panel.addTapped();

        QCOMPARE(panel.uploadOption() != nullptr, asks);
        if (asks) {
            QStringList buttons;
            for (QAbstractButton *button : panel.uploadOption()->buttons())
                if (button->isEnabled()) buttons << button->text();
            // The order of buttons in a message box varies with the platform's style, so the texts
            // are sorted before comparing.
            buttons.sort();
            QCOMPARE(buttons, (QStringList {"Invoice", "取消", "开出的发票"}));
            QVERIFY(testsupport::saveScreenshot(panel.uploadOption(), "documents_upload_option"));
            panel.uploadOption()->reject();
        } else {
            QTRY_COMPARE(panel.list()->model()->rowCount(), 1);
        }
    }

    // The picker offers the month's receipts not shown yet; a click on a row shows its picture larger,
    // only its "关联" relates it, and the search that found it is kept.
    void relateFromPicker()
    {
        DocumentsFixture f;
        // Passed to the panel as already listed, so the picker has to leave it out.
        const Document shown = f.putDocument("r1", "Receipt", boundTo("p1"));
        Document free = f.putDocument("free", "Receipt", {});
        free.meta.issuer = "Atelier Nord";
        f.put(docpath::document(f.team(), DocumentCategory::taxDoc, u"free"), free);
        f.putDocument("other", "Receipt", {});
        f.putDocument("invoice", "Invoice", {});
        const documents::RelatedRecords r = DocumentsFixture::records();
        testsupport::RecordingNavigator navigator;
        RelatedInvoiceCenterView panel(f.session, *f.documents, navigator, {shown}, r.lineitem, {}, r.order,
            r.purchaseOrder, RelatedInvoiceKind::purchase);
        panel.resize(400, 600);
        panel.show();

        AddDocRelationView *picker = panel.openBind();
        QVERIFY(picker);
        QTRY_VERIFY(picker->isVisible());
        picker->setMonth(fiscalMonthString(StoreFixture::now));
        // Of the four documents r1 is already shown and invoice has the other type, which leaves
        // free and other.
        QCOMPARE(picker->offered()->rowCount(), 2);
        picker->searchField()->field()->setSearchTerm("Nord");
        QCOMPARE(picker->offered()->rowCount(), 1);
        QCOMPARE(picker->offered()->documentAt(0).id, QString("free"));
        QVERIFY(testsupport::saveScreenshot(picker, "documents_relate_picker"));

        // Twenty pixels in from the row's corner lies outside the relate button, so this is a
        // plain click on the row and must not bind anything.
        clickRow(picker->list(), 0,
            picker->list()->visualRect(picker->list()->model()->index(0, 0)).topLeft() + QPoint(20, 20));
        QTRY_VERIFY(picker->findChild<QWidget *>("documentPreview"));
        QCOMPARE(panel.list()->model()->rowCount(), 1);
        QVERIFY(!f.stored("free")->bind.purchase.contains("p1"));

        // The button belongs to the delegate, so there is no widget to click; relateRect gives its
        // place from the row's rectangle, in the same viewport coordinates.
        const QRectF relate = DocumentRowDelegate::relateRect(
            picker->list()->visualRect(picker->list()->model()->index(0, 0)));
        clickRow(picker->list(), 0, relate.center().toPoint());

        QCOMPARE(panel.list()->model()->rowCount(), 2);
        QCOMPARE(f.stored("free")->bind.purchase, QStringList {"p1"});
        // Read from the saved recent searches, where Nord has to stand first.
        QCOMPARE(ui::loadRecentSearches("relationSearch").value(0), QString("Nord"));
    }

    // The finance page's "票据中心": the month's receipts, then invoices, another month, the tax switch.
    void documentCentreMonthsAndTypes()
    {
        DocumentsFixture f;
        // putDocument stores a plain record, which is then overwritten with the month, the tax
        // flag and an extension taken from the id's ending: r-pdf becomes a pdf, the rest jpeg.
        const auto put = [&](const QString &id, const QString &type, const QString &month, bool tax) {
            Document document = f.putDocument(id, type, {});
            document.meta.physicalMonth = month;
            document.meta.validForTax = tax;
            document.meta.ext = id.endsWith("pdf") ? "pdf" : "jpeg";
            f.put(docpath::document(f.team(), DocumentCategory::taxDoc, id), document);
        };
        put("r-tax", "Receipt", "202407", true);
        put("r-pdf", "Receipt", "202407", false);
        put("i-jul", "Invoice", "202407", false);
        put("r-jun", "Receipt", "202406", false);
        Areas areas(f.store);
        FinanceView finance(areas.session, *areas.finance, areas.navigator());
        finance.resize(1300, 800);
        finance.show();
        QDialog *sheet = qobject_cast<QDialog *>(finance.openDocumentCentre());
        QVERIFY(sheet);
        auto *centre = sheet->findChild<InvoiceCenterView *>();
        QVERIFY(centre);
        QTRY_VERIFY(centre->isVisible());
        // The centre opens on receipts of July 2024, the month of r-tax and r-pdf; the invoice and
        // the June receipt stay out.
        QCOMPARE(centre->list()->model()->rowCount(), 2);
        QVERIFY(testsupport::saveScreenshot(sheet, "documents_centre"));

        centre->typePicker()->setCurrentText("Invoice");
        QCOMPARE(centre->list()->model()->rowCount(), 1);
        // One month back from July with Invoice still chosen: i-jul is out of range, so the list
        // is empty.
        centre->monthPicker()->stepBack();
        QVERIFY(centre->showsEmptyNotice());
        QVERIFY(testsupport::saveScreenshot(sheet, "documents_centre_empty"));
        centre->typePicker()->setCurrentText("Receipt");
        // The month stays at June when the type changes, which brings up r-jun.
        QCOMPARE(centre->centre()->rows()->documentAt(0).id, QString("r-jun"));
        centre->monthPicker()->setCurrentMonth("202407");
        centre->taxSwitch()->setChecked(true);
        // Back in July, r-pdf drops out as it isn't valid for tax.
        QCOMPARE(centre->list()->model()->rowCount(), 1);
        QCOMPARE(centre->centre()->rows()->documentAt(0).id, QString("r-tax"));

        // Deleting asks first; declining keeps the document.
        QMessageBox *ask = centre->askDelete(0);
        QVERIFY(ask);
        ask->reject();
        QVERIFY(f.stored("r-tax"));
        centre->findChild<ui::Tappable *>("closeCentre")->clicked();
        QTRY_VERIFY(!finance.findChild<QDialog *>("documentCentreSheet"));
    }

    // A receipt of a client's line item: viewed, redated, related to an order, unrelated from the order
    // and the client again; the stored bindings after each step, and the client's related records.
    void documentViewedRedatedRelatedAndUnrelated()
    {
        DocumentsFixture f;
        const QString team = f.team();
        Order storedOrder;
        storedOrder.id = "o1";
        storedOrder.orderNumber = "N-1";
        storedOrder.bindContact = "c1";
        // The document holds just ids; the relation rows come from the records stored here.
        f.put(docpath::order(team, u"o1"), storedOrder);
        OrderLineItem item;
        item.id = "li1";
        item.teamId = team;
        item.bindOrder = "o1";
        item.bindContact = "c1";
        item.brand = "Roma";
        item.description = "Tote";
        f.put(docpath::lineItem(team, u"o1", u"li1"), item);
        Client client;
        client.id = "c1";
        client.clientId = 7;
        client.name = "Anna";
        f.put(docpath::client(team, u"c1"), client);
        Areas areas(f.store);
        // The documents read the store's client book, the fixture's; the page's records the areas'.
        for (ClientModel *book : {&f.clients->model(), &areas.clients->model()}) {
            book->setTeam(f.store.team()->team());
            // The books may fill after setTeam has returned, and the pages read from them, so both
            // must hold the client before a page opens.
            QTRY_COMPARE(book->clientList().size(), 1);
        }
        DocumentBindRelation bind;
        bind.lineItem = {"li1"};
        bind.client = {"c1"};
        // A brand is kept in the binding but gets no row on the page, so it shows whether later
        // steps leave it alone.
        bind.brand = {"b1"};
        f.putDocument("d1", "Receipt", bind);
        // Reads the store anew at each call, so a check sees what was written and not a copy from
        // earlier.
        const auto storedBind = [&] { return f.stored("d1")->bind; };

        FinanceView finance(areas.session, *areas.finance, areas.navigator());
        finance.resize(1300, 800);
        finance.show();
        auto *centre = finance.openDocumentCentre()->findChild<InvoiceCenterView *>();
        QVERIFY(centre);
        DocumentPage *page = centre->openDocument(0);
        QVERIFY(page);
        QTRY_VERIFY(page->isVisible());
        // Two groups, each a heading row followed by its one record, make 4 rows.
        QCOMPARE(page->relations()->rowCount(), 4); // 子订单 li1, 客户 c1
        QVERIFY(testsupport::saveScreenshot(page->window(), "documents_page"));

        // Viewed: nothing written.
        const Document before = *f.stored("d1");
        page->save();
        QCOMPARE(*f.stored("d1"), before);

        // Redated: date and month move, the bindings stay.
        Q_EMIT page->viewer()->datePicker()->clicked(QDate(2024, 6, 12));
        // Files the clicked day, 12 June 2024, so the month becomes 202406 while the three binding
        // lists stay as they were.
        page->save();
        QCOMPARE(f.stored("d1")->meta.physicalMonth, QString("202406"));
        QCOMPARE(storedBind(), bind);
        // The centre's list takes over the edited document without a reload by the test.
        QCOMPARE(centre->centre()->presentingList().first().meta.physicalMonth, QString("202406"));
        page->dismissRequested();

        // Related to the order from the order's documents.
        Order order;
        // The order carries just its id, enough for the binding; the client stays c1 from the
        // document's own list.
        order.id = "o1";
        RelatedInvoiceCenterView orderPanel(areas.session, *areas.documents, areas.navigator(), {}, {}, {},
            order, {}, RelatedInvoiceKind::order);
        orderPanel.show();
        AddDocRelationView *picker = orderPanel.openBind();
        QVERIFY(picker);
        picker->setType(documentTaxTypes::Receipt);
        // The document was moved to June above, so the picker has to look there.
        picker->setMonth("202406");
        QCOMPARE(picker->offered()->rowCount(), 1);
        picker->choose(0);
        // The expected binding is built up from the first one, so an added or lost id in the other
        // lists fails the check too.
        DocumentBindRelation related = bind;
        related.order = {"o1"};
        QCOMPARE(storedBind(), related);

        // A click on the order's document opens its page with its relations, not the desktop's viewer.
        orderPanel.resize(400, 600);
        clickRow(orderPanel.list(), 0);
        auto *fromOrder = orderPanel.findChild<DocumentPage *>();
        QVERIFY(fromOrder);
        QTRY_VERIFY(fromOrder->isVisible());
        // Anything handed to the desktop's viewer would be recorded here.
        QVERIFY(f.panels.opened.isEmpty());
        // The new order adds a heading and a record to the four rows from before.
        QCOMPARE(fromOrder->relations()->rowCount(), 6); // 付款单 o1, 子订单 li1, 客户 c1
        QVERIFY(testsupport::saveScreenshot(fromOrder->window(), "documents_page_from_order"));
        Q_EMIT fromOrder->dismissRequested();

        // The client's related records list it.
        RelatedRecordView records(areas.session, *areas.documents, areas.clients->model(), areas.navigator());
        records.resize(600, 400);
        records.show();
        // waitFor runs the event loop until the coroutine has finished, so the list can be read
        // right after it.
        QCoro::waitFor(records.records()->show("c1", "receipt"));
        QCOMPARE(records.documentList()->model()->rowCount(), 1);
        QVERIFY(testsupport::saveScreenshot(&records, "documents_client_records"));

        // Unrelated from the order, then from the client, on the document's page.
        centre->centre()->setFisicalMonth("202406");
        page = centre->openDocument(0);
        QVERIFY(page);
        // Row 0 is the order group's heading, so the order stands in row 1. The first entry of
        // that row's menu is the one that unlinks.
        QCOMPARE(page->relations()->index(1).data(DocumentRelations::IdRole).toString(), QString("o1"));
        page->relationView()->rowMenu(1)->actions().first()->trigger();
        related.order.clear();
        QCOMPARE(storedBind(), related);
        // Looked up by id, since removing the order changes the rows. The result must be greater
        // than 0: -1 means not found and row 0 is a heading.
        int clientRow = -1;
        for (int row = 0; row < page->relations()->rowCount(); ++row)
            if (page->relations()->index(row).data(DocumentRelations::IdRole).toString() == "c1")
                clientRow = row;
        QVERIFY(clientRow > 0);
        page->relationView()->rowMenu(clientRow)->actions().first()->trigger();
        related.client.clear();
        QCOMPARE(storedBind(), related);
        // The line item and the brand are left, both in the store and in the centre's copy.
        QCOMPARE(centre->centre()->presentingList().first().bind, related);

        // Changing to the orders and back makes the view read the receipts again; d1 no longer
        // names c1, so the notice shows.
        QCoro::waitFor(records.records()->show("c1", "order"));
        QCoro::waitFor(records.records()->show("c1", "receipt"));
        QVERIFY(records.showsEmptyNotice());
    }

    // The client page's records: line items and shipments as their areas' compact rows, each list
    // with "刷新"; a line item opens its order, a shipment row its shipment.
    void clientRecordsAreCompactRows()
    {
        DocumentsFixture f;
        const QString team = f.team();
        // Takes an id and a time stamp so that a second item can be added while the list is open.
        const auto putItem = [&](const QString &id, qint64 at) {
            OrderLineItem item;
            item.id = id;
            item.teamId = team;
            item.bindOrder = "o1";
            item.bindContact = "c1";
            item.brand = "Roma";
            item.description = "Tote " + id;
            item.status = "待采购";
            item.timeStamp = at;
            f.put(docpath::lineItem(team, u"o1", id), item);
        };
        putItem("li1", StoreFixture::now);
        Shipping shipping;
        shipping.id = "s1";
        shipping.status = "运输中";
        f.put(docpath::shipping(team, u"s1"), shipping);
        // The manifest ties line item, shipment and client together; the shipment itself names no
        // client, so bindClient is what makes it one of c1's.
        Manifest manifest;
        manifest.bindLineItemId = "li1";
        manifest.bindShippingId = "s1";
        manifest.bindClient = "c1";
        manifest.teamId = team;
        manifest.timeStamp = StoreFixture::now;
        manifest.shippingCost = Decimal(12);
        f.put(docpath::manifest(team, u"s1", u"li1"), manifest);
        Areas areas(f.store);
        areas.clients->model().setTeam(f.store.team()->team());
        RelatedRecordView records(areas.session, *areas.documents, areas.clients->model(), areas.navigator());
        records.resize(700, 400);
        records.show();

        QCoro::waitFor(records.records()->show("c1", "order"));
        QListView *rows = records.recordList();
        // recordList() gives the list for the kind being shown, so it's fetched again after the
        // kind changes, and the object name tells which one it is.
        QCOMPARE(rows->objectName(), QString("OrderRecords"));
        QVERIFY(rows->isVisible());
        QCOMPARE(rows->model()->rowCount(), 1);
        QVERIFY(testsupport::saveScreenshot(&records, "documents_client_line_items"));
        // Stored while the list is already showing one row, so it's the refresh that has to bring
        // the count to two.
        putItem("li2", StoreFixture::now + 60);
        QMenu *menu = records.recordMenu();
        QVERIFY(action(menu, "刷新"));
        action(menu, "刷新")->trigger();
        QTRY_COMPARE(rows->model()->rowCount(), 2);
        clickRow(rows, 0);
        auto *sheet = records.findChild<QDialog *>("relatedRecordSheet");
        QVERIFY(sheet);
        QVERIFY(sheet->findChild<QWidget *>("OrderDetailVIew"));
        sheet->close();

        QCoro::waitFor(records.records()->show("c1", "shipping"));
        rows = records.recordList();
        QCOMPARE(rows->objectName(), QString("ManifestRecords"));
        QVERIFY(rows->isVisible());
        QCOMPARE(rows->model()->rowCount(), 1);
        // The manifest sets no status here; the text comes from the shipment s1.
        QCOMPARE(
            rows->model()->index(0, 0).data(ManifestRecordsModel::StatusRole).toString(), QString("运输中"));
        QVERIFY(testsupport::saveScreenshot(&records, "documents_client_shipments"));
        QVERIFY(action(records.recordMenu(), "刷新"));
        clickRow(rows, 0);
        QTRY_VERIFY(records.findChild<QWidget *>("ShippingDetailView"));
    }

    // The client's documents are the shipping area's compact rows, each with the delete icon beside
    // it: the row opens the document's page, the icon asks and then deletes the record alone.
    void clientReceiptsAreCompactRowsWithDeleteIcon()
    {
        DocumentsFixture f;
        DocumentBindRelation bind;
        bind.client = {"c1"};
        // A receipt and an invoice: the client's documents are listed under "receipt" with either
        // type, hence two rows.
        f.putDocument("d1", "Receipt", bind);
        f.putDocument("d2", "Invoice", bind);
        Areas areas(f.store);
        areas.clients->model().setTeam(f.store.team()->team());
        RelatedRecordView records(areas.session, *areas.documents, areas.clients->model(), areas.navigator());
        records.resize(600, 400);
        records.show();
        QCoro::waitFor(records.records()->show("c1", "receipt"));
        QListView *rows = records.documentList();
        QCOMPARE(rows->objectName(), QString("ReceiptRecordsView"));
        QVERIFY(rows->isVisible());
        QCOMPARE(rows->model()->rowCount(), 2);
        // Row order isn't assumed: the ids are read from the rows, then row 0 is kept and row 1
        // deleted.
        const auto idAt = [rows](int row) {
            return rows->model()->index(row, 0).data(ReceiptRecordsModel::IdRole).toString();
        };
        const QString kept = idAt(0);
        const QString gone = idAt(1);
        QVERIFY(rows->model()
                    ->index(0, 0)
                    .data(ReceiptRecordsModel::SecondLineRole)
                    .toString()
                    .contains("金额："));
        QVERIFY(testsupport::saveScreenshot(&records, "documents_client_receipts"));
        QMenu *menu = records.recordMenu();
        QCOMPARE(menu->actions().size(), 1);
        QVERIFY(action(menu, "刷新"));

        // The row opens the page; the icon does not.
        clickRow(rows, 0);
        auto *sheet = records.findChild<QDialog *>("documentSheet");
        QVERIFY(sheet);
        QCOMPARE(sheet->findChild<DocumentPage *>()->editing()->document().id, kept);
        // Deleted at once so that the search for a document sheet after the click on the icon
        // can't find this one.
        delete sheet;
        const QRect icon = records.deleteIconRect(1);
        // An icon outside the visible part would never get the click, and the checks below would
        // fail for the wrong reason.
        QVERIFY(rows->viewport()->rect().contains(icon));
        QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, icon.center());
        QVERIFY(!records.findChild<QDialog *>("documentSheet"));
        auto *ask = records.findChild<QMessageBox *>("askDelete");
        QVERIFY(ask);
        // Declined: nothing goes.
        ask->reject();
        QVERIFY(f.stored(gone));
        QCOMPARE(rows->model()->rowCount(), 2);
        QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, icon.center());
        ask = records.findChild<QMessageBox *>("askDelete");
        QVERIFY(ask);
        // The button is found by its text; its click deletes the record named by gone, and the
        // other one stays stored and listed.
        for (QAbstractButton *button : ask->buttons())
            if (button->text() == "删除") button->click();
        QVERIFY(!f.stored(gone));
        QVERIFY(f.stored(kept));
        QCOMPARE(rows->model()->rowCount(), 1);
        QCOMPARE(idAt(0), kept);
    }

    void boundEntryOpensInItsEditor()
    {
        DocumentsFixture f;
        const QString team = f.team();
        Transaction entry;
        entry.id = "t1";
        entry.teamId = team;
        entry.amount = Decimal(35);
        entry.note = "快递费";
        f.put(docpath::transaction(team, u"t1"), entry);
        Areas areas(f.store);
        DocumentBindRelation bind;
        bind.transaction = {"t1"};
        // Built straight from the document, with no page around it; load() then looks up the entry
        // behind the id t1.
        DocumentRelations relations(*areas.documents, f.putDocument("d1", "Receipt", bind));
        relations.load();
        QCOMPARE(relations.rowCount(), 2); // 费用记账, t1
        ReceiptRelationView view(areas.session, &relations, areas.navigator());
        view.show();

        auto *sheet = qobject_cast<QDialog *>(view.openRecord(1));
        QVERIFY(sheet);
        auto *editor = sheet->findChild<NewTrasactionView *>();
        QVERIFY(editor);
        QVERIFY(!editor->createMode());
        // The editor has to open on the stored entry, amount and note included, and not on an
        // empty one.
        QCOMPARE(editor->newTransaction(), entry);
        QVERIFY(testsupport::saveScreenshot(sheet, "documents_entry_editor"));

        // Deleted meanwhile: its row goes once the editor closes.
        QVERIFY(f.db->document(docpath::transaction(team, u"t1")).remove());
        // The entry left the store while the editor was open. Closing the editor makes the
        // relations look again, and the heading goes along with its last record, so none of the
        // two rows is left.
        sheet->reject();
        QCOMPARE(relations.rowCount(), 0);
    }
};

VEMOR_TEST_MAIN(TestDocumentScreens)

} // namespace tst_documentscreens

#include "tst_documentscreens.moc"
