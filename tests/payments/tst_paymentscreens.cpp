/*
 * Drives the payment widgets against a loopback HTTP server and a document store, and checks what
 * each step leaves behind. Every test builds its own Payments fixture, adjusts its documents or
 * canned replies, and then creates the widget over the fixture's session and payments data. Widget
 * methods are mostly called directly, with coroutines run to completion through QCoro::waitFor.
 * The results are then read from four places: the view's state, the requests the server recorded,
 * the toasts collected by the fixture and the stored documents. Replies and records have to be in
 * place before the call that uses them.
 */
#include "backend/backendfixture.h"
#include "backend/vemorclient.h"
#include "model/docpaths.h"
#include "payments/alipaysettingview.h"
#include "payments/data/paymentsdata.h"
#include "payments/paymentsheet.h"
#include "payments/qrcodedisplayview.h"
#include "payments/qrpaymentlist.h"
#include "payments/qrpayview.h"
#include "platform/docdb/docdb.h"
#include "store/session.h"
#include "store/storefixture.h"
#include "support/screenshot.h"
#include "support/testmain.h"
#include "ui/inputfields.h"
#include "ui/style.h"

#include <QBuffer>
#include <QClipboard>
#include <QDialog>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QListView>
#include <QMenu>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>
#include <memory>

namespace tst_paymentscreens {

namespace {

// The text has to parse, since the result is dereferenced unchecked.
Decimal dec(const char *text)
{
    return *Decimal::fromString(QString::fromLatin1(text));
}

// Gives the bytes of a plain 64 by 64 PNG, used as the body of the QR image replies. It decodes as
// an image but carries no readable code, which is enough for tests that only look at the request
// and the page.
QByteArray pngOf(QColor colour)
{
    QImage image(64, 64, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Reads a field from the query string if the request has one and otherwise from the body, so a
// test need not know which way the request was sent. A missing key gives an empty value.
QByteArray formValue(const RecordedRequest &request, const QString &key)
{
    const QUrlQuery query(QString::fromUtf8(request.hasQuery ? request.query : request.body));
    return query.queryItemValue(key, QUrl::FullyDecoded).toUtf8();
}

// A team "t1" with an order of sale total 200 and three payment records, over a loopback backend in
// the given network mode, with the payments data over the store. Every toast the store raises is
// recorded.
struct Payments {
    // Members are destroyed in reverse order of declaration, and the order here relies on that:
    // data goes before the store it refers to, base before the client it points at, and the client
    // before the backend behind it.
    BackendFixture backend;
    std::unique_ptr<VemorClient> client;
    StoreFixture base;
    // Not owned here; it refers to the store that base creates in the constructor.
    FirestoreManager *store = nullptr;
    std::unique_ptr<PaymentsData> data;
    Order order;
    QList<Toast> toasts;

    // Brings up the network and client first, then writes the documents, and only then makes the
    // store and the payments data over it. The mode string selects how the network reaches the
    // payment service, and qrOn sets the team's QR-payment switch.
    explicit Payments(bool qrOn = true, const QString &mode = QStringLiteral("api"),
        const QString &teamId = QStringLiteral("t1"))
    {
        backend.seedToken(4102444800);
        Network &network = backend.start(mode);
        Identity identity;
        // A fixed signed-in user and token stand behind the network, so no real sign-in takes
        // place. The user id matches the single member of the team below.
        identity.currentUid = [] { return std::optional<QString>(QStringLiteral("u1")); };
        identity.idToken = []() -> QCoro::Task<Result<QString>> { co_return QStringLiteral("id-token"); };
        network.setIdentity(identity);
        network.applyReachability(http::Reachability::Reachable);
        VemorClient::Options options;
        options.network = &network;
        client = std::make_unique<VemorClient>(options);
        base.client = client.get();

        AppTeam team = makeTeam(teamId, {"u1"});
        team.preference.qrcodePayment = qrOn;
        base.put(docpath::team(teamId), team);
        order = makeOrder(QStringLiteral("o1"), QStringLiteral("active"));
        order.subSale = dec("200");
        base.put(docpath::order(teamId, order.id), order);
        // The records are chosen to differ in every way the tests need. Trade numbers 2024B, 2024A
        // and empty give the list order p1, p2, p3. The p1 code expired an hour ago and has 70
        // left to refund, p2 is paid with its code still valid, and p3 is unpaid and valid.
        putPayment(record("p1", true, "100", "30", "2024B", StoreFixture::now - 3600));
        putPayment(record("p2", true, "50", "0", "2024A", StoreFixture::now + 600));
        putPayment(record("p3", false, "80", "0", "", StoreFixture::now + 3600));
        store = &base.makeStore();
        data = std::make_unique<PaymentsData>(*store);
        // The same team value goes into the document and into the store's memory, so both copies
        // of the switch start out equal.
        store->team()->setTeam(team);
        // Records a toast only when it is being shown. The change that hides it again is skipped,
        // so a toast stays in the list after it has left the screen.
        QObject::connect(store, &FirestoreManager::showToastChanged, [this] {
            if (store->showToast().show) toasts << store->showToast();
        });
        // The default replies all mean success. A test that needs a refusal registers another
        // reply for the same method and path before it acts.
        backend.server.on("POST", "/v1/pay/alipay",
            CannedReply::json(QJsonObject {{"qrCode", "https://qr.example/CODE"}, {"tradeNo", ""}}));
        // The image path answers both GET and POST, so drawing works whichever method the client
        // uses.
        backend.server.on("GET", "/v1/pay/createQRCode",
            CannedReply {CannedReply::Kind::Http, 200, {{"Content-Type", "image/png"}}, pngOf(Qt::black)});
        backend.server.on("POST", "/v1/pay/createQRCode",
            CannedReply {CannedReply::Kind::Http, 200, {{"Content-Type", "image/png"}}, pngOf(Qt::black)});
        backend.server.on("POST", "/v1/pay/refund", CannedReply::json(QJsonObject {{"code", "10000"}}));
    }

    Session &session() const { return *store->session(); }

    // Static, so that tests can also build extra records. The code is derived from the id, which
    // lets a test tell from a request which record's code was drawn.
    static QRpayment record(
        const char *id, bool pay, const char *amount, const char *refund, const char *tradeNo, qint64 expire)
    {
        QRpayment p;
        p.id = QString::fromLatin1(id);
        p.code = QStringLiteral("code-") + p.id;
        p.bindOrder = QStringLiteral("o1");
        p.amount = dec(amount);
        p.refund = dec(refund);
        p.pay = pay;
        p.alipayTradeNo = QString::fromLatin1(tradeNo);
        p.teamId = QStringLiteral("t1");
        p.expire = expire;
        return p;
    }
    // Always writes under team t1, whichever teamId the fixture was built with.
    void putPayment(const QRpayment &p)
    {
        base.put(docpath::payment(QStringLiteral("t1"), p.bindOrder, p.id), p);
    }
    // A missing record comes back as a default one here; use storedIn where absence itself
    // matters.
    QRpayment stored(const QString &id) const { return storedIn(id).value_or(QRpayment {}); }
    // Empty only if the document does not exist. A document that fails to decode still yields a
    // default record, so it does not pass for a deleted one.
    std::optional<QRpayment> storedIn(const QString &id) const
    {
        const auto snapshot
            = base.db->document(docpath::payment(QStringLiteral("t1"), QStringLiteral("o1"), id)).get();
        if (!snapshot || !snapshot->exists()) return std::nullopt;
        return decodeRecord<QRpayment>(snapshot->json()).valueOr(QRpayment {});
    }
    // Returns the raw JSON, with an empty object for a missing document. That is how tests tell
    // that nothing was written.
    QJsonObject document(const QString &path) const
    {
        const auto snapshot = base.db->document(path).get();
        return snapshot && snapshot->exists() ? QJsonDocument::fromJson(snapshot->json()).object()
                                              : QJsonObject();
    }
    // Reads the switch from the stored document rather than from the store's memory, so a change
    // made in only one of the two places is noticed. A missing field reads as false.
    bool storedSwitch() const
    {
        return document(docpath::team(QStringLiteral("t1")))
            .value("preference")
            .toObject()
            .value("qrcodePayment")
            .toBool();
    }
    // Filters by path alone, regardless of method, and keeps the order in which the server
    // recorded the requests.
    QList<RecordedRequest> sent(const QByteArray &path) const
    {
        QList<RecordedRequest> found;
        for (const RecordedRequest &request : backend.server.requests())
            if (request.path == path) found << request;
        return found;
    }
    // Pending events run first, so toasts raised through the event loop are counted. The search
    // covers the fixture's whole record, not just the latest toast, and both texts must match
    // exactly.
    bool toasted(const QString &title, const QString &subtitle)
    {
        QCoreApplication::processEvents();
        for (const Toast &toast : toasts)
            if (toast.title == title && toast.subtitle == subtitle) return true;
        return false;
    }
};

// Ids in the order of the model's rows, so comparisons check sorting as well as content.
QStringList rowIds(const QRpayView &view)
{
    QStringList ids;
    for (const QRpayment &p : view.model()->rows())
        ids << p.id;
    return ids;
}

} // namespace

// The order's QR-payment sheet, the payment card and the provider settings against a loopback
// backend.
class TestPaymentScreens : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this once before the other slots, so every widget is created with the
    // application style already in place.
    void initTestCase() { ui::installAppStyle(); }

    // The first create() only opens the amount field, filled in with the remainder. No code is
    // requested until create() is called again.
    void sheetListsPaymentsAndOffersTheRemainder()
    {
        Payments f;
        QRpayView view(f.session(), *f.data, f.order);
        view.resize(400, 600);
        QCOMPARE(rowIds(view), (QStringList {"p1", "p2", "p3"}));
        QVERIFY(!view.state().showAmountField);
        (void)QCoro::waitFor(view.create());
        QVERIFY(view.state().showAmountField);
        // 200 - (100 - 30) - 50; the unpaid 80 counts nothing.
        QCOMPARE(view.state().showingAmount, dec("80"));
        QVERIFY(f.sent("/v1/pay/alipay").isEmpty());
        QVERIFY(testsupport::saveScreenshot(&view, QStringLiteral("qrpayview")));
    }

    void createCode_data()
    {
        QTest::addColumn<bool>("backendAnswers");
        QTest::newRow("a code comes back") << true;
        QTest::newRow("the backend refuses") << false;
    }
    void createCode()
    {
        QFETCH(bool, backendAnswers);
        Payments f;
        // Replaces the fixture's successful reply with a status 500 before the view asks for a
        // code.
        if (!backendAnswers)
            f.backend.server.on("POST", "/v1/pay/alipay", CannedReply::json(QJsonObject(), 500));
        QRpayView view(f.session(), *f.data, f.order);
        (void)QCoro::waitFor(view.create());
        // Overwrites the suggested 80, so the request shows whether the typed amount is the one
        // sent.
        view.setShowingAmount(dec("12.5"));
        (void)QCoro::waitFor(view.create());
        const QList<RecordedRequest> asked = f.sent("/v1/pay/alipay");
        // Two calls to create() but one request, because the first call only opened the field.
        QCOMPARE(asked.size(), 1);
        QCOMPARE(formValue(asked.first(), "amount"), QByteArray("12.5"));
        QCOMPARE(formValue(asked.first(), "orderid"), QByteArray("o1"));
        QCOMPARE(view.state().showCode, backendAnswers);
        QCOMPARE(view.codePage() != nullptr, backendAnswers);
        QCOMPARE(f.toasted(QStringLiteral("失败"), QStringLiteral("请检查设置或网络")), !backendAnswers);
        if (!backendAnswers) {
            // After a refusal the amount field stays open and no code page exists.
            QVERIFY(view.state().showAmountField);
            return;
        }
        // A new code is valid for 7200 seconds, which the card shows as 7200 / 60 = 120 minutes.
        QCOMPARE(view.state().showingExpire, StoreFixture::now + 7200);
        QCOMPARE(view.codePage()->card()->content().amount, dec("12.5"));
        QCOMPARE(view.codePage()->card()->content().minutesLeft, qint64(120));
        // A payment made while the code was up shows once the page closes.
        f.putPayment(Payments::record("p4", true, "12.5", "0", "2024C", StoreFixture::now + 7200));
        // Closing the page loads the list again. p4 comes first because its trade number 2024C
        // sorts above 2024B.
        view.closeCodePage();
        QVERIFY(!view.state().showCode);
        QVERIFY(!view.state().showAmountField);
        QCOMPARE(rowIds(view), (QStringList {"p4", "p1", "p2", "p3"}));
    }

    // The three rows separate the two conditions: p3 is unpaid and fails only through its expiry,
    // while p2 has time left and fails only because it is paid.
    void showCodeAgain_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<qint64>("expire");
        QTest::addColumn<bool>("shown");
        QTest::newRow("unpaid and valid") << QStringLiteral("p3") << StoreFixture::now + 3600 << true;
        QTest::newRow("unpaid, expiring this second") << QStringLiteral("p3") << StoreFixture::now << false;
        QTest::newRow("paid, still valid") << QStringLiteral("p2") << StoreFixture::now + 600 << false;
    }
    void showCodeAgain()
    {
        QFETCH(QString, id);
        QFETCH(qint64, expire);
        QFETCH(bool, shown);
        Payments f;

        {
            // The expiry is changed in the stored record before the view is built, so the list and
            // the record passed to the view agree.
            QRpayment p = f.stored(id);
            p.expire = expire;
            f.putPayment(p);
        }
        QRpayView view(f.session(), *f.data, f.order);
        (void)QCoro::waitFor(view.showCodeAgain(f.stored(id)));
        const QList<RecordedRequest> drawn = f.sent("/v1/pay/createQRCode");
        // A refused record must not cause a drawing request either; the check comes before the
        // network is used.
        QCOMPARE(drawn.size(), shown ? 1 : 0);
        QCOMPARE(view.codePage() != nullptr, shown);
        // Lets a toast still waiting in the event loop appear before checking for none. Both
        // outcomes are silent: refusing to show a code raises no message.
        QCoreApplication::processEvents();
        QVERIFY(!f.store->showToast().show);
        if (!shown) return;
        // Only the p3 row gets this far. The image is drawn from the code kept in the record, and
        // the amount and expiry come from the record too, so no new payment is requested.
        QCOMPARE(formValue(drawn.first(), "text"), QByteArray("code-p3"));
        QCOMPARE(view.state().showingAmount, dec("80"));
        QCOMPARE(view.state().showingExpire, expire);
    }

    // All rows refund p1, which has 100 - 30 = 70 left. The amounts are compared as the text sent
    // in the form, so 70 must not arrive as 70.00.
    void refunds_data()
    {
        QTest::addColumn<bool>("partial");
        QTest::addColumn<bool>("backendAgrees");
        QTest::addColumn<QByteArray>("sentAmount");
        QTest::addColumn<QString>("subtitle");
        QTest::newRow("full refund of what is left") << false << true << QByteArray("70") << "退款¥70元";
        QTest::newRow("full refund refused") << false << false << QByteArray("70") << "网络不佳或余额不足";
        QTest::newRow("partial refund as typed") << true << true << QByteArray("20.5") << "退款¥20.5元";
        QTest::newRow("partial refund refused")
            << true << false << QByteArray("20.5") << "网络不佳或余额不足";
    }
    void refunds()
    {
        QFETCH(bool, partial);
        QFETCH(bool, backendAgrees);
        QFETCH(QByteArray, sentAmount);
        QFETCH(QString, subtitle);
        Payments f;
        // The refusal is carried in the reply's code field: the fixture's accepting answer is the
        // same kind of JSON reply with 10000.
        if (!backendAgrees)
            f.backend.server.on("POST", "/v1/pay/refund", CannedReply::json(QJsonObject {{"code", "40004"}}));
        QRpayView view(f.session(), *f.data, f.order);
        view.resize(400, 600);
        const QRpayment p1 = f.stored(QStringLiteral("p1"));
        if (partial) {
            view.openPartialRefund(p1);
            // The editor opens with everything still refundable, 70, and the test then replaces it
            // with 20.5 to show that the typed value is sent.
            QCOMPARE(view.state().partialRefunAmount, dec("70"));
            view.setPartialRefunAmount(dec("20.5"));
            (void)QCoro::waitFor(view.confirmPartialRefund());
        } else {
            (void)QCoro::waitFor(view.fullRefund(p1));
        }
        const QList<RecordedRequest> asked = f.sent("/v1/pay/refund");
        QCOMPARE(asked.size(), 1);
        // The refund names the payment by its record id, not by its trade number.
        QCOMPARE(formValue(asked.first(), "transactionId"), QByteArray("p1"));
        QCOMPARE(formValue(asked.first(), "amount"), sentAmount);
        // On success the subtitle states the refunded amount; on refusal it is the same text for
        // full and partial refunds.
        QVERIFY(f.toasted(backendAgrees ? QStringLiteral("成功") : QStringLiteral("失败"), subtitle));
        // The editor stays open for the same payment, with the typed amount.
        QCOMPARE(view.state().partialRefun, partial ? QStringLiteral("p1") : QString());
        if (partial) {
            QCOMPARE(view.state().partialRefunAmount, dec("20.5"));
            // p1 is row 0 because it has the highest trade number, and the editor is a widget set
            // on that row of the list.
            QVERIFY(view.list()->indexWidget(view.model()->index(0)));
            QVERIFY(testsupport::saveScreenshot(&view, QStringLiteral("qrpayview-partial-refund")));
            view.closePartialRefund();
            QVERIFY(view.state().partialRefun.isEmpty());
        }
    }

    void deleteDropsTheRecordAtOnce()
    {
        Payments f;
        QRpayView view(f.session(), *f.data, f.order);
        // The menu is built for the row of p2, and the test deletes it itself after use.
        QMenu *menu = view.actionMenu(view.model()->rowOf(QStringLiteral("p2")));
        QAction *remove = menu->findChild<QAction *>(QStringLiteral("删除记录"));
        QVERIFY(remove);
        // Triggering the action runs its handler directly, without opening the menu. The rows are
        // compared with no wait in between, so the record has to leave the list during this call.
        remove->trigger();
        delete menu;
        QCOMPARE(rowIds(view), (QStringList {"p1", "p3"}));
        QVERIFY(!f.storedIn(QStringLiteral("p2")));
        QVERIFY(f.storedIn(QStringLiteral("p1")));
        // Deleting a record is a change to stored documents only; the payment backend receives no
        // request for it.
        QVERIFY(f.backend.server.requests().isEmpty());
    }

    // Covers the three ways a save can end: the file is written, the user cancels the panel, or
    // the chosen path cannot be written.
    void codePageSavesTheCard_data()
    {
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<bool>("writable");
        QTest::newRow("saved") << false << true;
        QTest::newRow("panel cancelled") << true << true;
        QTest::newRow("folder not writable") << false << false;
    }
    void codePageSavesTheCard()
    {
        QFETCH(bool, cancel);
        QFETCH(bool, writable);
        Payments f;
        QImage code(200, 200, QImage::Format_RGB32);
        code.fill(Qt::black);
        // The expiry is one second short of two hours, so the card must show 119 minutes: 7199 /
        // 60 cut down.
        QRCodeDisplayView page(f.session(), StoreFixture::now + 7199, dec("80"), code);
        // A drag of 60 to the left passes the limit of 50 and moves the theme from state 0 to
        // state 1, green.
        page.drag(-60);
        QCOMPARE(page.tellState(), 1);
        QTemporaryDir dir;
        QString suggested;
        // The failing path points into a folder that was never created, so the write fails without
        // any change of permissions.
        const QString path = writable ? dir.filePath(QStringLiteral("card.jpg"))
                                      : dir.filePath(QStringLiteral("missing/card.jpg"));
        // Stands in for the save panel. It notes the suggested name and returns either a path or
        // nothing, where nothing means cancelled.
        page.setPathChooser([&](const QString &name) -> std::optional<QString> {
            suggested = name;
            if (cancel) return std::nullopt;
            return path;
        });
        QSignalSpy closed(&page, &QRCodeDisplayView::dismissRequested);
        // save() reports true only when the file was written. The request to close the page and
        // the success toast depend on the same condition, so a cancelled or failed save leaves the
        // page open without that toast.
        QCOMPARE(page.save(), !cancel && writable);
        // The suggested name carries the expiry in seconds and is offered even when the user then
        // cancels.
        QCOMPARE(suggested, QStringLiteral("ERP-QRPAY-%1").arg(StoreFixture::now + 7199));
        QCOMPARE(closed.size(), !cancel && writable ? 1 : 0);
        QCOMPARE(f.toasted(QStringLiteral("成功"), QStringLiteral("已保存图片")), !cancel && writable);
        if (cancel || !writable) return;
        // The file shows the theme chosen when it was saved.
        const QImage saved(path, "JPEG");
        QVERIFY(!saved.isNull());
        // A pixel near the corner shows the card's background. JPEG is lossy, so each channel may
        // differ from the theme colour by up to 11.
        const QColor corner = saved.pixelColor(4, 4);
        const QColor green = ui::namedColor(u"green");
        QVERIFY2(qAbs(corner.red() - green.red()) < 12 && qAbs(corner.green() - green.green()) < 12
                && qAbs(corner.blue() - green.blue()) < 12,
            qPrintable(corner.name()));
        QCOMPARE(page.card()->content().minutesLeft, qint64(119));
        page.resize(page.sizeHint());
        QVERIFY(testsupport::saveScreenshot(&page, QStringLiteral("qrcodedisplayview")));
    }

    // started means that the setting document was written, formOpen that the form is still open
    // afterwards, and switchAfter the final state of QR payment. In sdk mode a complete save or a
    // clear writes the document, closes the form and turns the switch off. In api mode neither the
    // document nor the switch changes.
    void saveSetting_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("clear");
        QTest::addColumn<AlipaySetting>("typed");
        QTest::addColumn<bool>("started");
        QTest::addColumn<bool>("formOpen");
        QTest::addColumn<bool>("switchAfter");

        const AlipaySetting full {"pub-key", "2021000", "private-key"};
        QTest::newRow("saved and switched off") << "sdk" << false << full << true << false << false;
        QTest::newRow("a field left empty")
            << "sdk" << false << AlipaySetting {"pub-key", "", "private-key"} << false << true << true;
        QTest::newRow("blanks are saved as typed")
            << "sdk" << false << AlipaySetting {" ", "\n", "  "} << true << false << false;
        QTest::newRow("api mode saves nothing") << "api" << false << full << false << true << true;
        QTest::newRow("cleared and switched off") << "sdk" << true << full << true << false << false;
        // Clearing in api mode still empties and closes the form, although nothing is stored.
        // Saving in that mode leaves the form open.
        QTest::newRow("api mode clears the form only") << "api" << true << full << false << false << true;
    }
    void saveSetting()
    {
        QFETCH(QString, mode);
        QFETCH(bool, clear);
        QFETCH(AlipaySetting, typed);
        QFETCH(bool, started);
        QFETCH(bool, formOpen);
        QFETCH(bool, switchAfter);
        Payments f(true, mode);
        // The stored switch is set to on by updating that single field, so an off value at the end
        // can only come from the page.
        QVERIFY(f.base.db->document(docpath::team(QStringLiteral("t1")))
                    .update({{"preference.qrcodePayment", true}}));
        AlipaySettingView page(f.session(), *f.data);
        // Opens the form first, so a closed form at the end means that the save or clear closed
        // it.
        page.toggleSetting();
        page.setConf(typed);
        if (clear)
            page.clearTapped();
        else
            page.saveTapped();
        QCOMPARE(page.showSetting(), formOpen);
        // The switch lives both in the store's team and in the team document; the two checks
        // together catch a change that reaches only one of them.
        QCOMPARE(f.store->team()->team().preference.qrcodePayment, switchAfter);
        QCOMPARE(f.storedSwitch(), switchAfter);
        const QJsonObject stored = f.document(docpath::teamPaymentSetting(QStringLiteral("t1")));
        QCOMPARE(!stored.isEmpty(), started);
        if (started) {
            // Clearing overwrites the document with an empty setting instead of deleting it, which
            // is why the document is still expected to exist after a clear.
            const AlipaySetting expected = clear ? AlipaySetting {} : typed;
            // The fallback value x matches none of the expected settings, so a document that fails
            // to decode fails the test instead of passing as a cleared one.
            QCOMPARE(decodeRecord<AlipaySetting>(QJsonDocument(stored).toJson())
                         .valueOr(AlipaySetting {"x", "x", "x"}),
                expected);
        }
        if (clear) QCOMPARE(page.conf(), AlipaySetting {});
        // Only the row without an app id is turned down for an empty field. The newline in the
        // blanks row is not empty, so that row is saved without the warning.
        const bool refusedEmpty = !clear && typed.appId.isEmpty();
        QCOMPARE(f.toasted(QStringLiteral("参数都为必填"), QString()), refusedEmpty);
    }

    void paymentTest_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("backendAnswers");
        QTest::newRow("a code switches QR payment on") << "sdk" << true;
        QTest::newRow("no code leaves the switch") << "sdk" << false;
        QTest::newRow("api mode still writes the switch") << "api" << true;
    }
    // The payment test runs twice. The first run leaves a code on the page, so that a failing
    // second run can show that the old code is dropped and not kept.
    void paymentTest()
    {
        QFETCH(QString, mode);
        QFETCH(bool, backendAnswers);
        Payments f(false, mode);
        AlipaySettingView page(f.session(), *f.data);
        page.resize(400, 600);
        // A code of an earlier test, replaced by whatever this one brings.
        (void)QCoro::waitFor(page.runPaymentTest());
        QVERIFY(page.testCode());
        // The first run may have turned the switch on, so both the document and the store's team
        // are set back to off. The recorded requests are cleared as well, which makes the count
        // below cover the second run alone.
        QVERIFY(f.base.db->document(docpath::team(QStringLiteral("t1")))
                    .update({{"preference.qrcodePayment", false}}));
        AppTeam off = f.store->team()->team();
        off.preference.qrcodePayment = false;
        f.store->team()->setTeam(off);
        f.backend.server.clearRequests();
        if (!backendAnswers)
            f.backend.server.on("POST", "/v1/pay/alipay", CannedReply::json(QJsonObject(), 500));

        (void)QCoro::waitFor(page.runPaymentTest());
        const QList<RecordedRequest> asked = f.sent("/v1/pay/alipay");
        QCOMPARE(asked.size(), 1);
        // The trial payment is for 0.01 under the fixed order id testPay, not for one of the
        // team's orders.
        QCOMPARE(formValue(asked.first(), "amount"), QByteArray("0.01"));
        QCOMPARE(formValue(asked.first(), "orderid"), QByteArray("testPay"));
        QCOMPARE(page.testCode().has_value(), backendAnswers);
        // Only a returned code turns QR payment on, in memory and in the document. This holds in
        // api mode too, unlike saving the settings, which changes nothing there.
        QCOMPARE(f.store->team()->team().preference.qrcodePayment, backendAnswers);
        QCOMPARE(f.storedSwitch(), backendAnswers);
        // The status label has to follow the switch without the page being rebuilt.
        QCOMPARE(page.findChild<QLabel *>(QStringLiteral("status"))->text(),
            backendAnswers ? QStringLiteral("已启用") : QStringLiteral("未启用"));
        if (backendAnswers && mode == u"sdk")
            QVERIFY(testsupport::saveScreenshot(&page, QStringLiteral("alipaysettingview")));
    }

    void settingsPageGuardsTheSecret()
    {
        Payments f(false, QStringLiteral("sdk"));
        AlipaySettingView page(f.session(), *f.data);
        page.resize(400, 600);
        page.toggleSetting();
        auto *secret = page.findChild<ui::CaptionedLineField *>(QStringLiteral("appPrivateKey"));
        QVERIFY(secret);
        // The private key is masked as it is typed.
        QCOMPARE(secret->lineEdit()->echoMode(), QLineEdit::Password);
        page.setConf({"pub-key", "2021000", "private-key"});
        page.show();
        QVERIFY(testsupport::saveScreenshot(&page, QStringLiteral("alipaysettingview-form")));
        // The public key's caption copies it; the private key's copies nothing.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        // The clipboard was given a known text beforehand, so an unwanted copy of the key would
        // show up as a change.
        QTest::mouseClick(secret->caption(), Qt::LeftButton);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
        auto *open = page.findChild<ui::CaptionedLineField *>(QStringLiteral("alipayPublicKey"));
        QTest::mouseClick(open->caption(), Qt::LeftButton);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("pub-key"));
    }

    // Follows both popovers through real mouse clicks: a tutorial step that copies an address, and
    // a privacy notice that leads on to the terms.
    void popoversCopyAndChain()
    {
        Payments f(false, QStringLiteral("sdk"));
        AlipaySettingView page(f.session(), *f.data);
        page.resize(400, 600);
        page.show();
        page.toggleTutorial();
        QVERIFY(page.tutorialPopover() && page.tutorialPopover()->isVisible());
        auto *step = page.tutorialPopover()->findChild<ui::Tappable *>(QStringLiteral("step32"));
        QVERIFY(step);
        QVERIFY(testsupport::saveScreenshot(page.tutorialPopover(), QStringLiteral("alipay-tutorial")));
        QTest::mouseClick(step, Qt::LeftButton);
        // The notification address begins with the client's backend, here the loopback server, so
        // the expected text is put together at run time.
        const QString notify = f.backend.server.origin() + QStringLiteral("/v1/pay/notify");
        QCOMPARE(QGuiApplication::clipboard()->text(), notify);
        QVERIFY(f.toasted(QStringLiteral("复制成功"), notify));
        page.toggleTutorial();
        // A closed popover may be either gone or just hidden; both are accepted.
        QVERIFY(!page.tutorialPopover() || !page.tutorialPopover()->isVisible());

        page.togglePrivacy();
        QVERIFY(page.privacyPopover());
        auto *terms = page.privacyPopover()->findChild<ui::Tappable *>(QStringLiteral("termsButton"));
        QVERIFY(terms);
        QVERIFY(testsupport::saveScreenshot(page.privacyPopover(), QStringLiteral("alipay-privacy")));
        QTest::mouseClick(terms, Qt::LeftButton);
        // Opening the terms closes the privacy popover, so the two are never left on screen
        // together.
        QVERIFY(!page.privacyPopover() || !page.privacyPopover()->isVisible());
        QVERIFY(page.termsPopover() && page.termsPopover()->isVisible());
        QVERIFY(testsupport::saveScreenshot(page.termsPopover(), QStringLiteral("alipay-terms")));
    }

    // The team id demo is what sets this case apart; even in sdk mode the page shows a notice in
    // place of the settings.
    void demoTeamCannotSetUp()
    {
        Payments f(false, QStringLiteral("sdk"), QStringLiteral("demo"));
        AlipaySettingView page(f.session(), *f.data);
        auto *area = page.findChild<QStackedWidget *>();
        QVERIFY(area);
        QCOMPARE(qobject_cast<QLabel *>(area->currentWidget())->text(),
            QStringLiteral("demo演示账户无法设置此功能"));
        QRpayView sheet(f.session(), *f.data, f.order);
        // The order sheet of the demo team lists no payments.
        QVERIFY(sheet.model()->rows().isEmpty());
    }

    void sheetFollowsTheSwitch_data()
    {
        QTest::addColumn<bool>("qrOn");
        QTest::newRow("on: the order's payments") << true;
        QTest::newRow("off: the provider settings") << false;
    }
    // The same entry point serves both states of the switch, and exactly one of the two views may
    // be present in the dialog it returns.
    void sheetFollowsTheSwitch()
    {
        QFETCH(bool, qrOn);
        Payments f(qrOn);
        QWidget parent;
        QDialog *sheet = payments::openPaymentSheet(f.session(), *f.data, f.order, &parent);
        QCOMPARE(sheet->size(), QSize(400, 600));
        QCOMPARE(sheet->findChild<QRpayView *>() != nullptr, qrOn);
        QCOMPARE(sheet->findChild<AlipaySettingView *>() != nullptr, !qrOn);
        QVERIFY(testsupport::saveScreenshot(
            sheet, qrOn ? QStringLiteral("sheet-on") : QStringLiteral("sheet-off")));
        delete sheet;
    }
};

VEMOR_TEST_MAIN(TestPaymentScreens)

} // namespace tst_paymentscreens

#include "tst_paymentscreens.moc"
