/*
 * Drives the waybill list, the waybill builder and parcel tracking through their public methods,
 * as a user's taps would, and checks what reaches the database, the backend and the toast. A test
 * that needs the network builds a Courier first and hands its client pointer to a ShippingFixture,
 * then registers canned replies on the loopback server before a view makes its request. Labels are
 * mostly written straight into the fixture's database, so a view starts from a known state. The
 * outcome is read back by three routes: stored documents, requests recorded by the server, and the
 * title or subtitle of the store's current toast. Screen work runs in coroutines, so the tests
 * wait on them with QCoro::waitFor and poll with the QTRY macros for toasts that come later.
 */
#include "backend/backendfixture.h"
#include "shipping/data/courierrequests.h"
#include "shipping/data/shippingrules.h"
#include "shipping/labeltrackingview.h"
#include "shipping/waybillbuilderview.h"
#include "shipping/waybilllistview.h"
#include "shippingfixture.h"
#include "store/localcache.h"
#include "support/screenshot.h"
#include "support/testmain.h"
#include "ui/style.h"

#include <QDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>
#include <memory>

namespace tst_courierscreens {

namespace {

// A backend on loopback and a client signed in to it.
struct Courier {
    // Declared before the client so that it is destroyed after it: the client works through the
    // Network that belongs to this backend.
    BackendFixture backend;
    std::unique_ptr<VemorClient> client;

    Courier()
    {
        backend.seedToken(4102444800);
        Network &network = backend.start();
        // Reachability is not watched here: the backend answers, so the network counts as up.
        network.applyReachability(http::Reachability::Reachable);
        // The options take a plain pointer to the Network that start() returned by reference, so
        // the client may not outlive the backend.
        VemorClient::Options options;
        options.network = &network;
        client = std::make_unique<VemorClient>(options);
    }
    // Collects copies of the recorded requests in the order the server holds them. The path must
    // match exactly, but the HTTP method is not compared, so a GET and a POST to one path would
    // both be counted. Call it again after further traffic, since an earlier list does not grow.
    QList<RecordedRequest> sent(const QByteArray &path) const
    {
        QList<RecordedRequest> found;
        for (const RecordedRequest &request : backend.server.requests())
            if (request.path == path) found << request;
        return found;
    }
};

// Writes a finished label directly into the database, without going through the operations or the
// backend. The fixture needs at least one order, because the address is taken from the first one.
// An empty lineItemIds gives a label without line items, which is enough for the tests that look
// at printing alone.
ShippingLabel storedLabel(ShippingFixture &f, const QString &shippingId, const QString &id,
    const QString &status, const QString &waybillNo, const QStringList &lineItemIds)
{
    ShippingLabel label;
    label.id = id;
    label.status = status;
    label.bindShipping = shippingId;
    label.courier = QStringLiteral("SF");
    label.waybillNo = waybillNo;
    label.sfResult = QStringLiteral("confirmed");
    label.speed = 1;
    label.payParty = 1;
    label.teamId = f.team();
    label.timeStamp = 1'720'000'000;
    for (const QString &itemId : lineItemIds)
        label.lineItems << f.lineItem(itemId);
    label.shippingAddress = f.orders().first().shippingAddress;
    // A fixed phone number gives the print test a known tail: the last six digits of 13812345678
    // are 345678.
    label.shippingAddress.phone = QStringLiteral("13812345678");
    // A cancelled label that already has a waybill number also carries the remark of a cancelled
    // order, as L2 does in waybillListActions. A cancelled label without a number would get none.
    if (!waybillNo.isEmpty() && status == QStringLiteral("已取消"))
        label.sfRemark = QStringLiteral("已取消下单");
    f.base.put(docpath::label(f.team(), shippingId, id), label);
    return label;
}

// Reads the label from the database rather than from a view's model, so a test sees what was
// really stored. A failed read, a missing document and a record that cannot be decoded all come
// back as a default label, so callers recognise a deletion by an id that no longer matches.
ShippingLabel readLabel(ShippingFixture &f, const QString &shippingId, const QString &id)
{
    const auto snapshot = f.base.db->document(docpath::label(f.team(), shippingId, id)).get();
    if (!snapshot || !snapshot->exists()) return ShippingLabel();
    return decodeRecord<ShippingLabel>(snapshot->json()).valueOr(ShippingLabel());
}

QByteArray formValue(const RecordedRequest &request, const QString &key)
{
    // The fields come from the query when the request has one and from the body otherwise, so the
    // helper serves GET requests and form posts alike. A key that is absent gives an empty value,
    // which fails a comparison with real digits.
    const QUrlQuery query(QString::fromUtf8(request.hasQuery ? request.query : request.body));
    return query.queryItemValue(key, QUrl::FullyDecoded).toUtf8();
}

// Takes the menu over: it is scheduled for deletion once the titles are copied, so the caller must
// pass a fresh menu and not touch it afterwards. deleteLater() leaves the object alive until the
// event loop gets to it.
QStringList menuTitles(QMenu *menu)
{
    QStringList titles;
    for (QAction *action : menu->actions())
        titles << action->text();
    menu->deleteLater();
    return titles;
}

} // namespace

// The courier screens against a loopback backend: the waybill list of a shipment with its print,
// cancel, link and delete actions, the waybill builder with its label setting, and parcel tracking.
class TestCourierScreens : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // QtTest calls this once before the first test, so the views and screenshots of the whole run
    // share one style.
    void initTestCase() { ui::installAppStyle(); }

    // The steps share one view and build on each other: print, link, cancel, then delete. Row 0 is
    // the live label L1 and row 1 the cancelled L2, and the row numbers used below depend on that
    // order and on nothing being removed before the last step.
    void waybillListActions()
    {
        Courier courier;
        // The courier is declared first, so the client whose raw pointer the fixture receives is
        // still there when the fixture is destroyed.
        ShippingFixture f(3, 4, QStringLiteral("t1"), courier.client.get());
        const Result<Shipping> box
            = f.operations().createShipping({f.lineItem(f.itemId(1, 1)), f.lineItem(f.itemId(1, 2))});
        // QVERIFY leaves the test on failure, so box can be dereferenced from here on.
        QVERIFY(box);
        storedLabel(f, box->id, QStringLiteral("L1"), QStringLiteral("未打印"), QStringLiteral("SF100"),
            {f.itemId(1, 1), f.itemId(1, 2)});
        storedLabel(f, box->id, QStringLiteral("L2"), QStringLiteral("已取消"), QStringLiteral("SF200"), {});
        // The reply begins with %PDF, which printing needs to accept it; printRefusesWhatIsNoPdf
        // covers a body that does not.
        courier.backend.server.on("GET", "/v1/shipping/sf/getlabel", CannedReply::text("%PDF-1.7 label"));
        courier.backend.server.on("POST", "/v1/shipping/sf/cancelOrder", CannedReply::text("ok"));
        Shipping shipping = QCoro::waitFor(f.operations().getSingleShipping(box->id));
        SFwayBillListView view(f.session(), f.data(), f.navigator, shipping);
        view.resize(500, 600);
        QCOMPARE(view.model()->rowCount(), 2);
        QVERIFY(!view.showsEmptyNotice());
        // Deleting is offered only for a cancelled label; cancelling only for a live one.
        QCOMPARE(menuTitles(view.contextMenu(0)), QStringList({"取消下单", "关联终程运单号"}));
        QCOMPARE(menuTitles(view.contextMenu(1)), QStringList({"删除", "关联终程运单号"}));
        view.show();
        QVERIFY(testsupport::saveScreenshot(&view, QStringLiteral("courier-waybill-list")));

        // Printing stores the PDF, then marks the label printed, sending the last six phone digits.
        QSignalSpy shown(&view, &SFwayBillListView::labelShown);
        // waitFor runs the event loop until the coroutine has finished, so the signal count, the
        // stored status and the recorded request can be checked right after it.
        QCoro::waitFor(view.printLabel(0));
        QCOMPARE(shown.size(), 1);
        QCOMPARE(readLabel(f, box->id, QStringLiteral("L1")).status, QStringLiteral("已打印"));
        const QList<RecordedRequest> fetched = courier.sent("/v1/shipping/sf/getlabel");
        QCOMPARE(fetched.size(), 1);
        QCOMPARE(formValue(fetched.first(), QStringLiteral("phonedigit")), QByteArray("345678"));
        // Closes the dialogs found under the view before the next step. The loop variable hides
        // the shipment's box inside the loop only; after it, box->id means the shipment again.
        for (QDialog *box : view.findChildren<QDialog *>())
            box->close();

        // Linking writes the number into the label's manifests; again, no "前运单" of its own number.
        view.linkFinalLegNumber(0);
        view.linkFinalLegNumber(0);
        QTRY_COMPARE(f.store->showToast().title, QStringLiteral("设置终程单号成功"));
        // The shipment's two line items both belong to L1, so its number SF100 is expected in the
        // manifests and not the SF200 of the cancelled label.
        for (const Manifest &manifest : f.manifestsOf(box->id)) {
            QCOMPARE(manifest.trackingNumber, QStringLiteral("SF100"));
            QVERIFY(!manifest.note.contains(QStringLiteral("前运单")));
        }

        // Cancelling goes to the backend with the shipment; deleting a cancelled label asks first.
        QCoro::waitFor(view.cancelLabel(0));
        const QList<RecordedRequest> cancels = courier.sent("/v1/shipping/sf/cancelOrder");
        QCOMPARE(cancels.size(), 1);
        QVERIFY(cancels.first().body.contains(box->id.toUtf8()));
        // With the row alone, deleteLabel opens the confirmation box and removes nothing, so the
        // model still has two rows. The second argument true stands for a confirmed question and
        // deletes at once.
        view.deleteLabel(1);
        QVERIFY(view.findChild<QMessageBox *>(QStringLiteral("confirmLabelDeletion")));
        QCOMPARE(view.model()->rowCount(), 2);
        view.deleteLabel(1, true);
        QCOMPARE(view.model()->rowCount(), 1);
        // The document is gone, so readLabel returns a default label and its id differs from L2.
        // This shows the deletion reached the database and not just the model.
        QVERIFY(readLabel(f, box->id, QStringLiteral("L2")).id != QLatin1String("L2"));
    }

    // The two rows separate the two conditions for a printable label. The first has a body that
    // starts like a PDF but comes with status 500, the second has status 200 but a JSON body, so
    // neither a good status nor a good beginning is enough alone.
    void printRefusesWhatIsNoPdf_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("an error body") << 500 << QByteArray("%PDF-1.4 but an error");
        QTest::newRow("not a PDF") << 200 << QByteArray("{\"error\":\"no label\"}");
    }
    // A refused reply must leave no trace beyond the toast: no labelShown signal, and the stored
    // status stays 未打印, so the label can still be printed later.
    void printRefusesWhatIsNoPdf()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        Courier courier;
        ShippingFixture f(1, 1, QStringLiteral("t1"), courier.client.get());
        const Result<Shipping> box = f.operations().createShipping({f.lineItem(f.itemId(1, 1))});
        QVERIFY(box);
        storedLabel(f, box->id, QStringLiteral("L1"), QStringLiteral("未打印"), QStringLiteral("SF1"), {});
        courier.backend.server.on(
            "GET", "/v1/shipping/sf/getlabel", CannedReply {.status = status, .body = body});
        SFwayBillListView view(f.session(), f.data(), f.navigator, *box);
        QSignalSpy shown(&view, &SFwayBillListView::labelShown);
        QCoro::waitFor(view.printLabel(0));
        QCOMPARE(shown.size(), 0);
        // The toast may be raised on a later turn of the event loop, so this polls until the title
        // matches or the time runs out.
        QTRY_COMPARE(f.store->showToast().title, QStringLiteral("暂不可用"));
        QCOMPARE(readLabel(f, box->id, QStringLiteral("L1")).status, QStringLiteral("未打印"));
    }

    // Without a backend address the screens say so at once and send nothing.
    void noBackendSaysSoAtOnce()
    {
        // No client is passed to the fixture, which is how this test leaves the screens without a
        // backend.
        ShippingFixture f(1, 1);
        const Result<Shipping> box = f.operations().createShipping({f.lineItem(f.itemId(1, 1))});
        QVERIFY(box);
        storedLabel(f, box->id, QStringLiteral("L1"), QStringLiteral("已打印"), QStringLiteral("SF1"), {});
        SFwayBillListView view(f.session(), f.data(), f.navigator, *box);
        QCoro::waitFor(view.printLabel(0));
        QTRY_COMPARE(f.store->showToast().title, QStringLiteral("未设置后端服务器"));
        // The phone digits 5678 are supplied, so the view has no reason to ask for them first and
        // the missing backend is what stops the loading.
        LabelTrackingView tracking(
            f.session(), f.data(), QStringLiteral("SF1"), QStringLiteral("3"), QStringLiteral("5678"), {});
        QCoro::waitFor(tracking.loadRoutes());
        QTRY_COMPARE(f.store->showToast().title, QStringLiteral("未设置后端服务器"));
        // The toast points to where the address is set: the settings file, not a screen.
        QVERIFY(f.store->showToast().subtitle.contains(QStringLiteral("backendBaseUrl")));
        QVERIFY(f.store->showToast().subtitle.contains(f.base.settings->fileName()));

        // The builder says so as it opens, and a tap on "创建选择的面单" with nothing selected says
        // that first too, before anything about the labels.
        f.store->setShowToast(Toast {});
        // The builder gets the manifests of the shipment read afresh from the operations. The
        // toast was emptied just before, so the title awaited below must come from the builder and
        // not from the tracking view.
        SFWayBillView builder(
            f.session(), f.data(), QCoro::waitFor(f.operations().getSingleShipping(box->id)).manifest);
        QCoro::waitFor(builder.loadLabels());
        QTRY_COMPARE(f.store->showToast().title, QStringLiteral("未设置后端服务器"));
        // The toast is emptied before the recorder below is connected, since titles.first() must
        // be the title raised by the tap and not a blank one from this reset.
        f.store->setShowToast(Toast {});
        QStringList titles;
        // Records the succession of titles, because the store holds just the current toast and a
        // short-lived earlier one would otherwise go unnoticed.
        connect(f.store, &FirestoreManager::showToastChanged, this,
            [&] { titles << f.store->showToast().title; });
        QCoro::waitFor(builder.createSelectedLabels());
        // The sentinel marks the end of the recording. Once it has arrived, toasts raised by the
        // tap before it have been recorded too, so the check that 无可创建的面单 is absent does not
        // merely pass because it looked too soon.
        f.store->presentToast(ToastState::ok, QStringLiteral("sentinel"), QString());
        QTRY_VERIFY(titles.contains(QStringLiteral("sentinel")));
        QCOMPARE(titles.first(), QStringLiteral("未设置后端服务器"));
        QVERIFY(!titles.contains(QStringLiteral("无可创建的面单")));
    }

    // The builder makes one draft per address (orders to one address share it), pre-checks them,
    // places the selected ones once, and a run in progress ignores a second tap.
    void builderPrechecksAndPlaces()
    {
        Courier courier;
        ShippingFixture f(3, 2, QStringLiteral("t1"), courier.client.get());
        // The second order ships where the first does; the third has no phone.
        Order second = f.orders().at(1);
        // The whole address is copied, its id included, so the first and second order agree in
        // every field by which drafts could be grouped.
        second.shippingAddress = f.orders().at(0).shippingAddress;
        f.base.put(docpath::order(f.team(), second.id), second);
        Order third = f.orders().at(2);
        third.shippingAddress.phone.clear();
        f.base.put(docpath::order(f.team(), third.id), third);
        // The orders were changed in the database behind the operations' back. Waiting until
        // getParentOrder returns the new addresses keeps the shipment and the drafts from being
        // built on the old ones.
        QTRY_VERIFY(f.operations().getParentOrder(third.id).shippingAddress.phone.isEmpty());
        QTRY_COMPARE(f.operations().getParentOrder(second.id).shippingAddress, second.shippingAddress);
        // One line item of the first order, two of the second and one of the third. The first two
        // orders share an address, so the first draft should hold 1 + 2 = 3 line items.
        const Result<Shipping> box = f.operations().createShipping({f.lineItem(f.itemId(1, 1)),
            f.lineItem(f.itemId(2, 1)), f.lineItem(f.itemId(2, 2)), f.lineItem(f.itemId(3, 1))});
        QVERIFY(box);
        // The precheck reply names its entry "orderId", but the value that belongs there is the id
        // of the shipping address, since a draft stands for an address and may cover several
        // orders.
        const QString firstAddress = f.orders().at(0).shippingAddress.id;
        courier.backend.server.on("POST", "/v1/shipping/sf/precheck",
            CannedReply::json(QJsonArray {QJsonObject {{"orderId", firstAddress}, {"filterResult", 2}}}));
        // The delay of 50 ms keeps the first run waiting for its reply while the test makes the
        // second tap; with an immediate reply there might be no run in progress to ignore it.
        courier.backend.server.on("POST", "/v1/shipping/sf/placeorder", CannedReply::text("ok").after(50ms));
        // The team's setting is stored before the builder exists, so loadLabels() can put its
        // pickup address into the drafts.
        LabelSetting team = defaultLabelSetting();
        team.pickupAddress.name = QStringLiteral("寄件人");
        team.pickupAddress.phone = QStringLiteral("13900000000");
        team.pickupAddress.province = QStringLiteral("上海");
        team.pickupAddress.city = QStringLiteral("上海");
        team.pickupAddress.address = QStringLiteral("静安1号");
        f.base.put(docpath::teamLabelSetting(f.team()), team);

        Shipping shipping = QCoro::waitFor(f.operations().getSingleShipping(box->id));
        SFWayBillView builder(f.session(), f.data(), shipping.manifest);
        builder.resize(440, 560);
        QCoro::waitFor(builder.loadLabels());
        WaybillDraftModel &drafts = *builder.model();
        QCOMPARE(drafts.rowCount(), 2);
        QCOMPARE(drafts.labelAt(0).lineItems.size(), 3);
        // The third order has no phone, so its draft still gets a row but holds no line items,
        // although one of its items is in the shipment.
        QVERIFY(drafts.labelAt(1).lineItems.isEmpty());
        QCOMPARE(drafts.labelAt(0).pickupAddress.name, QStringLiteral("寄件人"));
        QVERIFY(drafts.precheckAt(0));
        QCOMPARE(courier.sent("/v1/shipping/sf/precheck").size(), 1);
        QVERIFY(builder.pickupText().startsWith(QStringLiteral("寄件人 139")));
        // Both rows are toggled, yet a single request is expected at placeorder: the draft without
        // line items must not be sent.
        drafts.toggleSelected(0);
        drafts.toggleSelected(1);
        builder.show();
        QVERIFY(testsupport::saveScreenshot(&builder, QStringLiteral("courier-builder")));

        QSignalSpy finished(&builder, &SFWayBillView::finished);
        // The task starts running as soon as it is called and returns at its first wait, so
        // placing() is already true on the next line. It is kept in a variable so that a second
        // call can be made before this one is awaited.
        auto run = builder.createSelectedLabels();
        QVERIFY(builder.placing());
        QCoro::waitFor(builder.createSelectedLabels()); // ignored while the first runs
        // The task is moved because it has a single owner. When it is done, finished must have
        // been emitted once, which shows that the ignored tap did not announce an end of its own.
        QCoro::waitFor(std::move(run));
        QCOMPARE(finished.size(), 1);
        const QList<RecordedRequest> placed = courier.sent("/v1/shipping/sf/placeorder");
        QCOMPARE(placed.size(), 1);
        // The body is the label as JSON. Its three line items identify it as the first draft, and
        // its status is the one a label has before printing.
        const QJsonObject sent = QJsonDocument::fromJson(placed.first().body).object();
        QCOMPARE(sent.value("lineItems").toArray().size(), 3);
        QCOMPARE(sent.value("status").toString(), QStringLiteral("未打印"));
        // Placed once: a later tap sends nothing again.
        QCoro::waitFor(builder.createSelectedLabels());
        QCOMPARE(courier.sent("/v1/shipping/sf/placeorder").size(), 1);
        QTRY_COMPARE(f.store->showToast().title, QStringLiteral("无可创建的面单"));
    }

    // The label setting is the team's: saved to its document and this device's copy for that team,
    // and the drafts are rebuilt with it. The demo team saves nothing.
    void labelSettingSaves()
    {
        // No backend is needed here: the setting is kept in the database and in the local cache.
        ShippingFixture f(1, 1);
        const Result<Shipping> box = f.operations().createShipping({f.lineItem(f.itemId(1, 1))});
        QVERIFY(box);
        Shipping shipping = QCoro::waitFor(f.operations().getSingleShipping(box->id));
        SFWayBillView builder(f.session(), f.data(), shipping.manifest);
        QCoro::waitFor(builder.loadLabels());
        // With no pickup address stored yet, the builder shows its invitation to set one instead
        // of a name and phone.
        QCOMPARE(builder.pickupText(), QStringLiteral("点击设置地址"));
        QDialog *sheet = builder.openLabelSetting();
        // The form is looked up by its type among the children of the sheet. The flips work on the
        // form's own setting, and setting() is read into a separate value that the test then
        // completes with a name and an address.
        auto *form = sheet->findChild<LabelSettingView *>();
        form->flipPayParty();
        form->flipSpeed();
        form->flipDescriptionLevel();
        LabelSetting edited = form->setting();
        QCOMPARE(edited.payParty, 2);
        QCOMPARE(edited.speed, 2);
        QCOMPARE(edited.descriptionLevel, 1);
        edited.pickupAddress.name = QStringLiteral("寄件人");
        edited.pickupAddress.address = QStringLiteral("静安1号");
        sheet->resize(440, 300);
        QVERIFY(testsupport::saveScreenshot(sheet, QStringLiteral("courier-label-setting")));
        // The edited setting is handed to the builder directly, so this tests the saving itself
        // and not a button of the sheet.
        QCoro::waitFor(builder.saveLabelSetting(edited));
        const auto stored = f.operations().fetchLabelSetting();
        // Two things are checked: that the read succeeded, and that it found a setting. The demo
        // case below expects the first without the second.
        QVERIFY(stored && *stored);
        QCOMPARE((*stored)->pickupAddress.name, QStringLiteral("寄件人"));
        // The cached copy carries the team in its key, here LabelSetting/t1. The bare key must
        // stay unused, or a device that changes teams could pick up the setting of another one.
        QCOMPARE(f.store->cache().getCodable<LabelSetting>(QStringLiteral("LabelSetting/t1"))->payParty, 2);
        QVERIFY(!f.store->cache().contains(QStringLiteral("LabelSetting")));
        // loadLabels() is not called again, so the new name and speed can be in the draft only
        // because saving rebuilt it.
        QCOMPARE(builder.model()->labelAt(0).pickupAddress.name, QStringLiteral("寄件人"));
        QCOMPARE(builder.model()->labelAt(0).speed, 2);

        // An empty manifest list is enough, since saving does not depend on drafts. The read must
        // succeed and find nothing, which tells a refused save from a failed read.
        ShippingFixture demo(1, 1, QStringLiteral("demo"));
        SFWayBillView demoBuilder(demo.session(), demo.data(), {});
        QCoro::waitFor(demoBuilder.saveLabelSetting(edited));
        const auto demoStored = demo.operations().fetchLabelSetting();
        QVERIFY(demoStored && !*demoStored);
    }

    // SF tracking with the receiver's last four digits, newest route first; DHL by number alone.
    void trackingSfAndDhl()
    {
        Courier courier;
        ShippingFixture f(1, 1, QStringLiteral("t1"), courier.client.get());
        // The routes are given out of order, 1, 3 and 2 January, so neither keeping nor reversing
        // the reply's order would pass. Sorted newest first they become 已签收, 运输中, 已揽收.
        const QJsonArray sfRoutes {QJsonObject {{"acceptAddress", "深圳"},
                                       {"acceptTime", "2026-01-01 09:00:00"}, {"remark", "已揽收"}},
            QJsonObject {
                {"acceptAddress", "上海"}, {"acceptTime", "2026-01-03 18:00:00"}, {"remark", "已签收"}},
            QJsonObject {{"acceptTime", "2026-01-02 12:00:00"}, {"remark", "运输中"}}};
        courier.backend.server.on("GET", "/v1/shipping/sf/track", CannedReply::json(sfRoutes));
        // For DHL the number is part of the path, so the reply is registered for JD0001 alone.
        courier.backend.server.on("GET", "/v1/shipping/sf/track/dhl/JD0001",
            CannedReply::json(QJsonArray {QJsonObject {
                {"acceptAddress", "LEIPZIG"}, {"acceptTime", "2026-01-01T08:00"}, {"remark", "Processed"}}}));
        LabelTrackingView sf(
            f.session(), f.data(), QStringLiteral("SF100"), QStringLiteral("3"), QStringLiteral("5678"), {});
        sf.resize(500, 600);
        QCoro::waitFor(sf.loadRoutes());
        QCOMPARE(sf.routes()->rowCount(), 3);
        QCOMPARE(sf.routes()->routeAt(0).remark, QStringLiteral("已签收"));
        QCOMPARE(sf.routes()->routeAt(2).remark, QStringLiteral("已揽收"));
        QCOMPARE(sf.statusText(), QStringLiteral("已签收"));
        QCOMPARE(formValue(courier.sent("/v1/shipping/sf/track").first(), QStringLiteral("phone")),
            QByteArray("5678"));
        sf.show();
        QVERIFY(testsupport::saveScreenshot(&sf, QStringLiteral("courier-tracking")));
        // Row 1 is the route of 2 January, which has no acceptAddress. The text joins address,
        // remark and time with spaces, so the empty address leaves a space at the front.
        sf.copyRoute(1);
        QTRY_COMPARE(f.store->showToast().subtitle, QStringLiteral(" 运输中 2026-01-02 12:00:00"));

        // The digits are empty here as well, but with DHL as the courier the view loads without
        // asking for them.
        LabelTrackingView dhl(f.session(), f.data(), QStringLiteral("JD0001"), QStringLiteral("3"), QString(),
            QStringLiteral("DHL"));
        QCoro::waitFor(dhl.loadRoutes());
        QCOMPARE(dhl.routes()->rowCount(), 1);
        // The status is not a copy of the remark: the single route says Processed, and the view
        // shows 运输中.
        QCOMPARE(dhl.statusText(), QStringLiteral("运输中"));
    }

    // The digits are kept per waybill number inside a group of their own, whatever the number looks
    // like: none reaches a setting of the program or another number's digits.
    void rememberedDigitsStayInTheirGroup_data()
    {
        // Besides a plain number, the rows use names that could go astray as a QSettings key: the
        // name of an existing setting, a path that seems to leave the group, slashes, and text
        // that already looks percent-encoded and must come back unchanged.
        QTest::addColumn<QString>("number");
        QTest::newRow("plain") << QStringLiteral("SF1234567");
        QTest::newRow("a setting's name") << QStringLiteral("team");
        QTest::newRow("a group path") << QStringLiteral("../networkMode");
        QTest::newRow("slashes") << QStringLiteral("a/b\\c");
        QTest::newRow("percent") << QStringLiteral("%2F");
    }
    void rememberedDigitsStayInTheirGroup()
    {
        QFETCH(QString, number);
        ShippingFixture f(0, 0);
        QSettings &settings = *f.base.settings;
        // Two settings with known values stand guard. Two of the numbers tried contain their
        // names, so digits stored under an unprotected key could overwrite them.
        settings.setValue(QStringLiteral("team"), QStringLiteral("T"));
        settings.setValue(QStringLiteral("networkMode"), QStringLiteral("sdk"));
        CourierRequests courier(*f.store);
        courier.rememberDigits(number, QStringLiteral("1234"));
        courier.rememberDigits(QStringLiteral("other"), QStringLiteral("9999"));
        QCOMPARE(courier.rememberedDigits(number), QStringLiteral("1234"));
        QCOMPARE(courier.rememberedDigits(QStringLiteral("other")), QStringLiteral("9999"));
        QCOMPARE(settings.value(QStringLiteral("team")).toString(), QStringLiteral("T"));
        QCOMPARE(settings.value(QStringLiteral("networkMode")).toString(), QStringLiteral("sdk"));
        // Writes the pending changes out, so the file itself can be examined through a second
        // QSettings object.
        settings.sync();
        QSettings reread(settings.fileName(), QSettings::IniFormat);
        QCOMPARE(reread.value(CourierRequests::digitsKey(number)).toString(), QStringLiteral("1234"));
        reread.beginGroup(QStringLiteral("trackingDigits"));
        // Exactly two keys are expected, one for the tested number and one for "other". QSettings
        // treats a slash as a group separator, so an unescaped a/b would show up as a child group
        // instead of a key.
        QCOMPARE(reread.childKeys().size(), 2);
        QVERIFY(reread.childGroups().isEmpty());
    }

    // Without digits the view asks; the last four typed are sent (the courier checks the phone
    // number's tail) and remembered under a key of their own once they brought routes, so the next
    // opening asks no more.
    void trackingAsksForDigitsAndRemembers_data()
    {
        // The sent value is the tail of the typed one after blanks are removed: " 138 1234 5678 "
        // gives 5678. Input shorter than four digits is sent as it is, so 78 stays 78.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("sent");
        QTest::newRow("whole phone number") << QStringLiteral("13812345678") << QStringLiteral("5678");
        QTest::newRow("four digits") << QStringLiteral("5678") << QStringLiteral("5678");
        QTest::newRow("two digits") << QStringLiteral("78") << QStringLiteral("78");
        QTest::newRow("blanks around") << QStringLiteral(" 138 1234 5678 ") << QStringLiteral("5678");
    }
    void trackingAsksForDigitsAndRemembers()
    {
        QFETCH(QString, typed);
        QFETCH(QString, sent);
        Courier courier;
        ShippingFixture f(1, 1, QStringLiteral("t1"), courier.client.get());
        courier.backend.server.on("GET", "/v1/shipping/sf/track",
            CannedReply::json(QJsonArray {QJsonObject {{"acceptTime", "2026-01-01"}, {"remark", "已揽收"}}}));
        // A waybill number that looks like a setting's name cannot reach that setting.
        const QString number = QStringLiteral("networkMode");
        // The setting shares its name with the waybill number, so the check after the query shows
        // that remembering the digits did not overwrite it.
        f.base.settings->setValue(number, QStringLiteral("api"));
        LabelTrackingView view(f.session(), f.data(), number, QStringLiteral("3"), QString(), {});
        QCoro::waitFor(view.loadRoutes());
        // Loading without digits must end at the prompt, with no request sent for a number that
        // could not be looked up.
        QVERIFY(view.digitsPrompt());
        QVERIFY(courier.sent("/v1/shipping/sf/track").isEmpty());
        QCoro::waitFor(view.queryWithDigits(typed));
        QCOMPARE(
            formValue(courier.sent("/v1/shipping/sf/track").first(), QStringLiteral("phone")), sent.toUtf8());
        QCOMPARE(view.routes()->rowCount(), 1);
        QCOMPARE(f.base.settings->value(number).toString(), QStringLiteral("api"));
        // A second view on the same number, again opened without digits. It must find the
        // remembered ones and load without a prompt, and trackingPhone() shows the shortened form
        // was kept and not the text as typed.
        LabelTrackingView again(f.session(), f.data(), number, QStringLiteral("3"), QString(), {});
        QCoro::waitFor(again.loadRoutes());
        QVERIFY(!again.digitsPrompt());
        QCOMPARE(again.trackingPhone(), sent);
    }
};

VEMOR_TEST_MAIN(TestCourierScreens)

} // namespace tst_courierscreens

#include "tst_courierscreens.moc"
