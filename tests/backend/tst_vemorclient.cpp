/*
 * Checks how the client turns server replies into results for search keys, payments, account
 * deletion, courier orders, parcel tracking, teams, finance and client lists. ClientFixture::make
 * wires a client to the fake server, the settings, an in-memory database and a fixed identity; a
 * test then registers replies, runs one call to its end and compares both the result and the
 * recorded request. Failures reach the caller as false, an empty optional or an empty list, and
 * the rows pin which replies count as failures. The settings matter as well: some calls write a
 * cache there, and direct mode reads the team from it.
 */
#include "backend/vemorclient.h"
#include "backendfixture.h"
#include "platform/docdb/docdb.h"
#include "support/testmain.h"

#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

namespace tst_vemorclient {

namespace {

// Encodes a 4 by 4 picture in memory, so that paymentCode can recognise the decoded image by its
// size. QBuffer writes straight into bytes and must be open before save is called.
QByteArray pngBytes()
{
    QImage image(4, 4, QImage::Format_RGB32);
    // A new QImage has uninitialised pixels; filling it makes the encoded bytes the same on each
    // run.
    image.fill(Qt::black);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Sends just the bytes and the status: the headers that CannedReply::text may have set are
// removed, so the client has to judge the body by its content.
CannedReply rawBody(const QByteArray &body, int status = 200)
{
    CannedReply reply = CannedReply::text(body, status);
    reply.headers.clear();
    return reply;
}

// Sets the id and the members and leaves the other fields at their defaults. Passed through toJson
// it gives a record that decodes again, which the damaged record in teamInDirectModeFailures
// starts from.
AppTeam team(const QString &id, const QStringList &members)
{
    AppTeam t;
    t.id = id;
    t.member = members;
    return t;
}

// A client over a fixture in the "api" mode with a valid token, or in the direct mode with a
// signed-in user "fb-uid".
struct ClientFixture : BackendFixture {
    // Declared before the client, which gets a raw pointer to it. Members are destroyed in reverse
    // order, so the client goes first and the database and the error list outlive it.
    std::unique_ptr<docdb::Database> db;
    QStringList loggedErrors;
    std::unique_ptr<VemorClient> client;

    // Builds the whole setup and returns a reference to the client owned by the fixture. The
    // reference holds until the fixture is destroyed or make is called again, which replaces the
    // client. Tests fill settings, routes and documents after this call, since the database exists
    // only from here on.
    VemorClient &make(const QString &mode = QStringLiteral("api"))
    {
        seedToken(now + 100000);
        Network &net = start(mode);
        Identity identity;
        identity.currentUid = [] { return std::optional<QString>("fb-uid"); };
        // The lambda captures nothing on purpose of lifetime: captures of a coroutine lambda live
        // in the lambda object, not in the coroutine, and could be gone when it resumes.
        identity.idToken = []() -> QCoro::Task<Result<QString>> { co_return QStringLiteral("fb-token"); };
        net.setIdentity(identity);
        auto opened = docdb::Database::openInMemory();
        Q_ASSERT(opened);
        db = std::move(opened).value();
        VemorClient::Options options;
        options.network = &net;
        options.settings = &settings;
        options.db = db.get();
        // Captures this, so the fixture must stay at the same address as long as the client can
        // log.
        options.logError = [this](const QString &description) { loggedErrors.append(description); };
        client = std::make_unique<VemorClient>(options);
        return *client;
    }
};

} // namespace

class TestVemorClient : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void searchKey_data()
    {
        QTest::addColumn<CannedReply>("reply");
        QTest::addColumn<QString>("key");
        QTest::newRow("key given") << CannedReply::json(QJsonObject {{"key", "k-2"}}) << "k-2";
        QTest::newRow("no key") << CannedReply::json(QJsonObject {{"other", "x"}}) << "";
        QTest::newRow("server error page") << CannedReply::text("<html>", 500) << "";
    }
    void searchKey()
    {
        QFETCH(CannedReply, reply);
        QFETCH(QString, key);
        ClientFixture f;
        VemorClient &client = f.make();
        // An older key is stored first, so that the test can tell an overwritten setting from one
        // left alone.
        f.settings.setValue("ProductSearchKey", "k-1");
        f.server.on("GET", "/v1/compute/algolia/searchkey", reply);
        QCOMPARE(QCoro::waitFor(client.fetchSearchKey()), key);
        // On failure the caller gets an empty key, not the stored "k-1", and the stored one
        // survives. Only a non-empty key replaces it.
        QCOMPARE(
            f.settings.value("ProductSearchKey").toString(), key.isEmpty() ? QStringLiteral("k-1") : key);
    }

    void paymentCode()
    {
        ClientFixture f;
        VemorClient &client = f.make();
        // The path handed to requireSignature lacks the "/v1" of the route itself.
        f.server.on("POST", "/v1/pay/alipay",
            testsupport::requireSignature("/pay/alipay",
                CannedReply::json(QJsonObject {{"qrCode", "https://qr/1"}, {"tradeNo", "T9"}})));
        f.server.on("GET", "/v1/pay/createQRCode", rawBody(pngBytes()));
        // One call makes two requests: a POST for the payment, whose qrCode is then passed on as
        // the text of a GET that returns the picture.
        const auto image
            = QCoro::waitFor(client.requestAlipayQRCode({{"amount", "88.5"}, {"orderid", "O-1"}}));
        QVERIFY(image);
        QCOMPARE(image->size(), QSize(4, 4));
        const RecordedRequest pay = f.server.requestsTo("POST", "/v1/pay/alipay").first();
        // Although this is a POST, the parameters travel in the query and the body stays empty.
        QCOMPARE(pay.query, QByteArray("amount=88.5&orderid=O-1"));
        QVERIFY(pay.body.isEmpty());
        QCOMPARE(f.server.requestsTo("GET", "/v1/pay/createQRCode").first().query,
            QByteArray("text=https%3A//qr/1"));
    }

    void paymentCodeFailures_data()
    {
        QTest::addColumn<CannedReply>("payReply");
        QTest::addColumn<CannedReply>("pictureReply");
        QTest::addColumn<QByteArray>("pictureQuery"); // empty: no picture asked for
        QTest::addColumn<bool>("hasImage");
        // The qrCode member has to be present but may be empty; the second request then goes out
        // with nothing after "text=".
        QTest::newRow("empty code still asks for a picture")
            << CannedReply::json(QJsonObject {{"qrCode", ""}, {"tradeNo", "T"}}) << rawBody(pngBytes())
            << QByteArray("text=") << true;
        // tradeNo is required even though the picture request does not use it: without it the call
        // stops after the POST.
        QTest::newRow("reply without tradeNo") << CannedReply::json(QJsonObject {{"qrCode", "c"}})
                                               << rawBody(pngBytes()) << QByteArray() << false;
        QTest::newRow("picture bytes are no image")
            << CannedReply::json(QJsonObject {{"qrCode", "c"}, {"tradeNo", "T"}}) << rawBody("not a png")
            << QByteArray("text=c") << false;
        QTest::newRow("no answer") << CannedReply::drop() << rawBody(pngBytes()) << QByteArray() << false;
    }
    void paymentCodeFailures()
    {
        QFETCH(CannedReply, payReply);
        QFETCH(CannedReply, pictureReply);
        QFETCH(QByteArray, pictureQuery);
        QFETCH(bool, hasImage);
        ClientFixture f;
        VemorClient &client = f.make();
        f.server.on("POST", "/v1/pay/alipay", payReply);
        f.server.on("GET", "/v1/pay/createQRCode", pictureReply);
        const auto image = QCoro::waitFor(client.requestAlipayQRCode({{"amount", "1"}, {"orderid", "O"}}));
        QCOMPARE(image.has_value(), hasImage);
        const auto pictures = f.server.requestsTo("GET", "/v1/pay/createQRCode");
        // An empty pictureQuery stands for no request. The row with an empty code is not affected,
        // as its "text=" is itself a non-empty string.
        QCOMPARE(pictures.size(), pictureQuery.isEmpty() ? 0 : 1);
        if (!pictures.isEmpty()) QCOMPARE(pictures.first().query, pictureQuery);
    }

    void refund_data()
    {
        QTest::addColumn<CannedReply>("reply");
        QTest::addColumn<bool>("confirmed");
        // The refund is confirmed by the JSON string "10000" alone. The HTTP status plays no part,
        // and the number 10000 is turned down.
        QTest::newRow("code 10000") << CannedReply::json(QJsonObject {{"code", "10000"}, {"msg", "Success"}})
                                    << true;
        QTest::newRow("error status, code 10000")
            << CannedReply::json(QJsonObject {{"code", "10000"}}, 500) << true;
        QTest::newRow("other code") << CannedReply::json(QJsonObject {{"code", "40004"}}) << false;
        QTest::newRow("code as a number") << CannedReply::json(QJsonObject {{"code", 10000}}) << false;
        QTest::newRow("no code") << CannedReply::json(QJsonObject {{"msg", "x"}}) << false;
        QTest::newRow("empty body") << rawBody("") << false;
        // A false result means unconfirmed, not refused: after a dropped connection the caller
        // cannot know whether the refund went through.
        QTest::newRow("connection dropped") << CannedReply::drop() << false;
    }
    void refund()
    {
        QFETCH(CannedReply, reply);
        QFETCH(bool, confirmed);
        ClientFixture f;
        VemorClient &client = f.make();
        f.server.on("POST", "/v1/pay/refund", reply);
        QCOMPARE(QCoro::waitFor(client.refundPayment({{"amount", "5"}, {"transactionId", "tx"}})), confirmed);
        QCOMPARE(f.server.requests().constLast().query, QByteArray("amount=5&transactionId=tx"));
    }

    void accountDeletion_data()
    {
        QTest::addColumn<CannedReply>("reply");
        QTest::addColumn<bool>("deleted");
        // The reply must be a JSON document holding the string, quotes included. This is the
        // reverse of courierOrder, where the bare word counts and the quoted one does not, so the
        // two checks cannot share one parser.
        QTest::newRow("JSON text ok") << rawBody("\"ok\"") << true;
        QTest::newRow("bare ok") << rawBody("ok") << false;
        QTest::newRow("JSON text other") << rawBody("\"failed\"") << false;
        QTest::newRow("JSON object") << CannedReply::json(QJsonObject {{"ok", true}}) << false;
        QTest::newRow("no answer") << CannedReply::drop() << false;
    }
    void accountDeletion()
    {
        QFETCH(CannedReply, reply);
        QFETCH(bool, deleted);
        ClientFixture f;
        VemorClient &client = f.make();
        f.server.on("GET", "/v1/user/deleteMyself", reply);
        QCOMPARE(QCoro::waitFor(client.deleteMyAccount({})), deleted);
    }

    void courierOrder_data()
    {
        QTest::addColumn<CannedReply>("reply");
        QTest::addColumn<bool>("placed");
        // The body is compared as it stands: exactly the two characters, with no trimming, no JSON
        // decoding and no look at the status.
        QTest::newRow("bare ok") << rawBody("ok") << true;
        QTest::newRow("bare ok with error status") << rawBody("ok", 500) << true;
        QTest::newRow("JSON text ok") << rawBody("\"ok\"") << false;
        QTest::newRow("ok and a line break") << rawBody("ok\n") << false;
        QTest::newRow("empty body") << rawBody("") << false;
        QTest::newRow("not UTF-8") << rawBody("\xff\xfe") << false;
        QTest::newRow("no answer") << CannedReply::drop() << false;
    }
    void courierOrder()
    {
        QFETCH(CannedReply, reply);
        QFETCH(bool, placed);
        ClientFixture f;
        VemorClient &client = f.make();
        f.server.on(
            "POST", "/v1/shipping/sf/placeorder", testsupport::requireSignature("/shipping/sf", reply));
        // Both routes give the same reply, so each row checks placing and cancelling against one
        // expected result.
        f.server.on(
            "POST", "/v1/shipping/sf/cancelOrder", testsupport::requireSignature("/shipping/sf", reply));
        ShippingLabel label;
        label.id = QStringLiteral("L1");
        label.courier = QStringLiteral("SF");
        QCOMPARE(QCoro::waitFor(client.placeCourierOrder(label)), placed);
        QCOMPARE(QCoro::waitFor(client.cancelCourierOrder({{"id", "L1"}, {"shippingId", "S1"}})), placed);

        const RecordedRequest place = f.server.requestsTo("POST", "/v1/shipping/sf/placeorder").first();
        QCOMPARE(place.header("Content-Type"), QByteArray("application/json"));
        // The label goes in the JSON body, unlike the payment calls, which use the query.
        QVERIFY(!place.hasQuery);
        // Comparing parsed objects leaves key order and white space out of the test.
        QCOMPARE(QJsonDocument::fromJson(place.body).object(), toJson(label));
        const RecordedRequest cancel = f.server.requestsTo("POST", "/v1/shipping/sf/cancelOrder").first();
        QCOMPARE(QJsonDocument::fromJson(cancel.body).object(),
            (QJsonObject {{"id", "L1"}, {"shippingId", "S1"}}));
    }

    void precheck_data()
    {
        QTest::addColumn<CannedReply>("reply");
        QTest::addColumn<int>("count");
        QTest::newRow("list of verdicts")
            << CannedReply::json(QJsonArray {QJsonObject {{"orderId", "L1"}, {"filterResult", 2}},
                   QJsonObject {{"orderId", "L2"}, {"filterResult", 3}, {"remark", "far"}}})
            << 2;
        // A single verdict outside an array is not taken as a list of one.
        QTest::newRow("not a list") << CannedReply::json(QJsonObject {{"orderId", "L1"}, {"filterResult", 2}})
                                    << 0;
        // A verdict that cannot be tied to an order is not handed on; here that leaves an empty
        // result.
        QTest::newRow("verdict without orderId")
            << CannedReply::json(QJsonArray {QJsonObject {{"filterResult", 2}}}) << 0;
        QTest::newRow("garbage") << CannedReply::garbage("\x10\x11") << 0;
    }
    void precheck()
    {
        QFETCH(CannedReply, reply);
        QFETCH(int, count);
        ClientFixture f;
        VemorClient &client = f.make();
        f.server.on("POST", "/v1/shipping/sf/precheck", reply);
        PreCheckShippingLabel label;
        const auto results = QCoro::waitFor(client.precheckCourierOrder(label));
        QCOMPARE(results.size(), count);
        // Looks at the second verdict, which is there because the one row with a count above zero
        // expects two. A new row with another count would need its own check.
        if (count) QCOMPARE(results.at(1).remark, std::optional<QString>("far"));
        QCOMPARE(QJsonDocument::fromJson(f.server.requests().constLast().body).object(), toJson(label));
    }

    // The number is one path segment whatever it holds.
    void dhlTracking_data()
    {
        QTest::addColumn<QString>("number");
        QTest::addColumn<QByteArray>("wirePath");
        QTest::newRow("plain number") << "1234567890" << QByteArray("/v1/shipping/sf/track/dhl/1234567890");
        // The slash becomes %2F, the question mark %3F and the hash %23, so the text cannot add
        // path segments, start a query or cut off the address. The dots stay, harmless inside a
        // longer segment.
        QTest::newRow("slashes and marks stay in the segment")
            << "12/../x?y#z" << QByteArray("/v1/shipping/sf/track/dhl/12%2F..%2Fx%3Fy%23z");
        QTest::newRow("space") << "12 34" << QByteArray("/v1/shipping/sf/track/dhl/12%2034");
    }
    void dhlTracking()
    {
        QFETCH(QString, number);
        QFETCH(QByteArray, wirePath);
        ClientFixture f;
        VemorClient &client = f.make();
        // The route is registered under the encoded path, so the two events come back only if the
        // client encodes the number as expected.
        f.server.on("GET", wirePath,
            testsupport::requireSignature("/shipping/sf",
                CannedReply::json(
                    QJsonArray {QJsonObject {{"acceptTime", "2024-01-02"}, {"remark", "picked"}},
                        QJsonObject {{"acceptTime", "2024-01-03"}, {"remark", "out"}}})));
        const auto events = QCoro::waitFor(client.trackDHL(number));
        QCOMPARE(f.server.requests().constLast().path, wirePath);
        QCOMPARE(events.size(), 2);
        QCOMPARE(events.at(1).remark, QStringLiteral("out"));
    }

    void dhlTrackingFailures_data()
    {
        QTest::addColumn<QString>("number");
        QTest::addColumn<CannedReply>("reply");
        QTest::newRow("no answer") << "1" << CannedReply::drop();
        QTest::newRow("not a list") << "1" << CannedReply::json(QJsonObject {});
        // Percent-encoding leaves dots alone, so a number that is nothing but ".." would still
        // mean the parent folder as a segment. It has to be refused as a whole.
        QTest::newRow("dot segment refused") << ".." << CannedReply::json(QJsonArray {});
    }
    void dhlTrackingFailures()
    {
        QFETCH(QString, number);
        QFETCH(CannedReply, reply);
        ClientFixture f;
        VemorClient &client = f.make();
        f.server.on("GET", "/v1/shipping/sf/track/dhl/" + number.toUtf8(), reply);
        // The caller sees an empty list in each case and cannot tell a failed lookup from a parcel
        // without events.
        QVERIFY(QCoro::waitFor(client.trackDHL(number)).isEmpty());
    }

    void teamInApiMode()
    {
        ClientFixture f;
        VemorClient &client = f.make();
        f.server.on("GET", "/v1/team", CannedReply::json(toJson(team("T1", {"uid-1"}))));
        const auto found = QCoro::waitFor(client.teamLogin());
        QVERIFY(found);
        QCOMPARE(found->id, QStringLiteral("T1"));
        // In this mode the team from the server is returned but not written to the settings that
        // direct mode uses as its cache.
        QVERIFY(!f.settings.contains("team"));
    }

    void teamInApiModeWithoutReply()
    {
        ClientFixture f;
        VemorClient &client = f.make();
        // This cached team does list a member, yet it must not stand in for the lost reply: in
        // "api" mode the call returns nothing instead.
        f.settings.setValue("team", encodeRecord(team("CACHED", {"uid-1"})));
        f.server.on("GET", "/v1/team", CannedReply::drop());
        QVERIFY(!QCoro::waitFor(client.teamLogin()));
    }

    // Direct mode: a cached team that lists the user is used as it is; otherwise the database.
    void teamInDirectMode_data()
    {
        QTest::addColumn<QStringList>("cachedMembers");
        QTest::addColumn<QString>("teamId");
        // The cached and the stored team have different ids, so the id found tells which source
        // was used.
        QTest::newRow("cache lists the user") << QStringList {"x", "fb-uid"} << "CACHED";
        QTest::newRow("cache lists others") << QStringList {"x"} << "DB";
        QTest::newRow("no cache") << QStringList {} << "DB";
    }
    void teamInDirectMode()
    {
        QFETCH(QStringList, cachedMembers);
        QFETCH(QString, teamId);
        ClientFixture f;
        VemorClient &client = f.make(QStringLiteral("sdk"));
        // An empty member list means that no cache entry is written at all, not that a team
        // without members is cached.
        if (!cachedMembers.isEmpty())
            f.settings.setValue("team", encodeRecord(team("CACHED", cachedMembers)));
        QVERIFY(f.db->document("TEAM/DB").set(toJson(team("DB", {"a", "fb-uid"}))));
        // A second team without the user makes sure the database lookup goes by membership rather
        // than taking whatever document it meets.
        QVERIFY(f.db->document("TEAM/OTHER").set(toJson(team("OTHER", {"a"}))));
        const auto found = QCoro::waitFor(client.teamLogin());
        QVERIFY(found);
        QCOMPARE(found->id, teamId);
        // Direct mode must get by without the HTTP server, whichever source supplies the team.
        QVERIFY(f.server.requests().isEmpty());
    }

    void teamInDirectModeFailures()
    {
        ClientFixture f;
        VemorClient &client = f.make(QStringLiteral("sdk"));
        // An unreadable cache counts as no cache, so the lookup goes on to the database, which is
        // still empty. Finding no team there is an ordinary outcome and logs nothing.
        f.settings.setValue("team", QByteArray("{broken"));
        QVERIFY(!QCoro::waitFor(client.teamLogin()));
        QVERIFY(f.loggedErrors.isEmpty());

        QJsonObject damaged = toJson(team("BAD", {"fb-uid"}));
        // The record still lists the user, so it is found, but without this member it cannot be
        // decoded. That is an error and gets logged, unlike a team that does not exist.
        damaged.remove("preference");
        QVERIFY(f.db->document("TEAM/BAD").set(damaged));
        // Must come before the call that prints the message. The text has to match exactly,
        // spelling included, and Qt Test fails the test if the message does not appear.
        QTest::ignoreMessage(QtDebugMsg, "team login : fetch file faild");
        QVERIFY(!QCoro::waitFor(client.teamLogin()));
        QCOMPARE(f.loggedErrors.size(), 1);
        QVERIFY(f.loggedErrors.first().contains("preference"));
    }

    void finance_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("taken");
        // The year and month levels must come through untouched: the client returns the object as
        // received, here with 12.5 for month "03" of 2024.
        QTest::newRow("an aggregate object")
            << QByteArray(R"({"teamId":"T","2024":{"income":{"03":12.5}}})") << true;
        QTest::newRow("not JSON") << QByteArray("<html>") << false;
        // Valid JSON is not enough; the top level has to be an object.
        QTest::newRow("a list is no aggregate") << QByteArray("[1,2]") << false;
        QTest::newRow("an empty body") << QByteArray() << false;
    }
    void finance()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, taken);
        ClientFixture f;
        VemorClient &client = f.make();
        f.server.on("GET", "/v1/finance", CannedReply::text(body));
        const std::optional<QJsonObject> aggregate = QCoro::waitFor(client.fetchFinance());
        QCOMPARE(aggregate.has_value(), taken);
        if (taken) QCOMPARE(*aggregate, QJsonDocument::fromJson(body).object());
        // One request in each row shows that an unusable body does not trigger a second attempt.
        QCOMPARE(f.server.requestsTo("GET", "/v1/finance").size(), 1);
    }

    void clients()
    {
        ClientFixture f;
        VemorClient &client = f.make();
        Client c;
        c.id = QStringLiteral("C1");
        c.name = QStringLiteral("张三");
        f.server.on("GET", "/v1/client", CannedReply::json(QJsonArray {toJson(c)}));
        const auto list = QCoro::waitFor(client.fetchClients());
        QCOMPARE(list, QList<Client> {c});
        // The fetched list is also stored in encoded form under "clientList". If decoding failed,
        // valueOr would give an empty list, which differs from the one client expected.
        QCOMPARE(decodeList<Client>(f.settings.value("clientList").toByteArray()).valueOr({}), list);

        // Registers the same route again; from here on the server is expected to answer with the
        // error.
        f.server.on("GET", "/v1/client", CannedReply::text("oops", 500));
        QVERIFY(QCoro::waitFor(client.fetchClients()).isEmpty());
        // The failed fetch returns an empty list to the caller but leaves the stored one as it
        // was, so an outage does not wipe the cache.
        QCOMPARE(decodeList<Client>(f.settings.value("clientList").toByteArray()).valueOr({}), list);
    }
};

VEMOR_TEST_MAIN(TestVemorClient)

} // namespace tst_vemorclient

#include "tst_vemorclient.moc"
