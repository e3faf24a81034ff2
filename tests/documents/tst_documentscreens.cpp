#include "app/areas.h"
#include "documents/adddocrelationview.h"
#include "documents/data/documentlistmodel.h"
#include "documents/data/relateddocuments.h"
#include "documents/relatedinvoicecenterview.h"
#include "documentsfixture.h"
#include "products/data/productmodel.h"
#include "products/data/productsdata.h"
#include "purchasing/data/purchaserecordmodel.h"
#include "purchasing/data/purchasingdata.h"
#include "purchasing/purchaserecordview.h"
#include "support/screenshot.h"
#include "ui/modifiers.h"
#include "ui/style.h"

#include <QDialog>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

namespace {

DocumentBindRelation boundTo(const QString &purchaseId)
{
    DocumentBindRelation bind;
    bind.purchase = {purchaseId};
    return bind;
}

QAction *action(QMenu *menu, const QString &text)
{
    for (QAction *candidate : menu->actions())
        if (candidate->text() == text) return candidate;
    return nullptr;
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
        QCOMPARE(page.openReceipts() != nullptr, !creatMode);
    }

    // "采购票据" shows the order's two documents; what the panel changes, the page keeps.
    void purchaseOrderDocuments()
    {
        DocumentsFixture f;
        f.putDocument("r1", "Receipt", boundTo("p1"));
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
        QCOMPARE(page.model()->receipts().size(), 2);
        QVERIFY(testsupport::saveScreenshot(panel->window(), "documents_purchase"));

        QMenu *menu = panel->rowMenu(0);
        QVERIFY(action(menu, "删除票据"));
        action(menu, "取消关联")->trigger();
        QCOMPARE(panel->list()->model()->rowCount(), 1);
        QCOMPARE(page.model()->receipts().size(), 1);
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
        f.picked = {f.file("scan.jpeg", "jpeg bytes")};
        const documents::RelatedRecords r = DocumentsFixture::records();
        RelatedInvoiceCenterView panel(
            f.session, *f.documents, {}, r.lineitem, {}, r.order, r.purchaseOrder, kind);
        panel.resize(400, 600);
        panel.show();

        panel.addTapped();

        QCOMPARE(panel.uploadOption() != nullptr, asks);
        if (asks) {
            QStringList buttons;
            for (QAbstractButton *button : panel.uploadOption()->buttons())
                if (button->isEnabled()) buttons << button->text();
            buttons.sort();
            QCOMPARE(buttons, (QStringList {"Invoice", "取消", "开出的发票"}));
            QVERIFY(testsupport::saveScreenshot(panel.uploadOption(), "documents_upload_option"));
            panel.uploadOption()->reject();
        } else {
            QTRY_COMPARE(panel.list()->model()->rowCount(), 1);
        }
    }

    // The picker offers the month's receipts not shown yet; choosing one binds it.
    void relateFromPicker()
    {
        DocumentsFixture f;
        const Document shown = f.putDocument("r1", "Receipt", boundTo("p1"));
        f.putDocument("free", "Receipt", {});
        f.putDocument("invoice", "Invoice", {});
        const documents::RelatedRecords r = DocumentsFixture::records();
        RelatedInvoiceCenterView panel(f.session, *f.documents, {shown}, r.lineitem, {}, r.order,
            r.purchaseOrder, RelatedInvoiceKind::purchase);
        panel.resize(400, 600);
        panel.show();

        AddDocRelationView *picker = panel.openBind();
        QVERIFY(picker);
        picker->setMonth(fiscalMonthString(StoreFixture::now));
        QCOMPARE(picker->offered()->rowCount(), 1);
        QCOMPARE(picker->offered()->documentAt(0).id, QString("free"));
        QVERIFY(testsupport::saveScreenshot(picker, "documents_relate_picker"));
        picker->choose(0);

        QCOMPARE(panel.list()->model()->rowCount(), 2);
        QCOMPARE(f.stored("free")->bind.purchase, QStringList {"p1"});
    }
};

QTEST_MAIN(TestDocumentScreens)
#include "tst_documentscreens.moc"
