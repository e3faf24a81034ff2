/*
 * Runs a real Network over loopback HTTP and checks both ends: the requests the test server
 * recorded, and the values, statuses and token records the client ends up with. A typical test
 * seeds the in-memory keychain, registers canned replies, calls start(), waits for the coroutine
 * and then reads the server's request list. Time comes from the fixture's clock, which moves only
 * when a test changes it, so token expiry is exact. Anything the client copies from its options,
 * such as the time-out, has to be set before it is built.
 */
#include "backendfixture.h"
#include "support/testmain.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

namespace tst_network {

namespace {

// Has no expiry field, so a test that renews with it gets its lifetime from the seeded record's
// expiresIn, "3600". Its "r2" differs from the seeded "refresh-secret", which shows which of the
// two the client keeps.
const QJsonObject renewed {{"id_token", "new-token"}, {"refresh_token", "r2"}};

// A token that stays valid for the whole test.
void seedValid(BackendFixture &f)
{
    // Far beyond the 300-second renewal margin and measured on the fixture's own clock, so a
    // client using that clock sends no renewal that would upset request counts or constFirst().
    f.seedToken(f.now + 100000);
}

} // namespace

// Qt Test runs each slot ending in _data first, then its partner once per row. QFETCH looks
// columns up by name at run time, so names and types must match in both slots. Each test builds
// its own fixture, so no keychain, server or clock state passes from one row to the next.
class TestNetwork : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void wirePaths_data()
    {
        QTest::addColumn<ApiEndpoint>("endpoint");
        QTest::addColumn<QString>("subPath");
        QTest::addColumn<QByteArray>("wirePath");
        // The expected path is the version, the endpoint's path and the sub-path joined: /v1, then
        // /shipping/sf, then /placeorder.
        QTest::newRow("courier order")
            << ApiEndpoint::shippingSF << "/placeorder" << QByteArray("/v1/shipping/sf/placeorder");
        QTest::newRow("search key") << ApiEndpoint::algoliaSearchKey << ""
                                    << QByteArray("/v1/compute/algolia/searchkey");
        QTest::newRow("refund") << ApiEndpoint::payRefund << "" << QByteArray("/v1/pay/refund");
        // The capital M has to survive, because URL paths are case-sensitive.
        QTest::newRow("account deletion")
            << ApiEndpoint::userDeleteMyself << "" << QByteArray("/v1/user/deleteMyself");
        QTest::newRow("qr picture") << ApiEndpoint::payCreateQRCode << ""
                                    << QByteArray("/v1/pay/createQRCode");
        QTest::newRow("team") << ApiEndpoint::team << "" << QByteArray("/v1/team");
        QTest::newRow("support mail") << ApiEndpoint::mail << "/support" << QByteArray("/v1/mail/support");
    }
    void wirePaths()
    {
        QFETCH(ApiEndpoint, endpoint);
        QFETCH(QString, subPath);
        QFETCH(QByteArray, wirePath);
        BackendFixture f;
        seedValid(f);
        Network &network = f.start();
        (void)QCoro::waitFor(network.requestData(endpoint, subPath, {}));
        // Exactly one request also shows that the seeded token was used without a renewal first.
        QCOMPARE(f.server.requests().size(), 1);
        QCOMPARE(f.server.requests().first().path, wirePath);
    }

    // The digest covers the time stamp and the endpoint's path only: not the version, the sub-path
    // or the parameters.
    void signedHeaders_data()
    {
        QTest::addColumn<ApiEndpoint>("endpoint");
        QTest::addColumn<QString>("subPath");
        QTest::addColumn<QByteArray>("digest");
        // The expected digests are fixed text that depends on the fixture's starting time of
        // 1700000000. Changing that default means replacing both of them.
        QTest::newRow("sub-path not signed") << ApiEndpoint::shippingSF << "/placeorder"
                                             << QByteArray("ZmQxMDY4ZjA5NWYzMGJiODE4OTY2NjBhZTNjZjZhMGQ=");
        QTest::newRow("client list") << ApiEndpoint::client << ""
                                     << QByteArray("NzQwNjczZWYxNzU1NWYwMTZkZGM4MzNlMzE1YTc3OTk=");
    }
    void signedHeaders()
    {
        QFETCH(ApiEndpoint, endpoint);
        QFETCH(QString, subPath);
        QFETCH(QByteArray, digest);
        BackendFixture f;
        seedValid(f);
        Network &network = f.start();
        (void)QCoro::waitFor(network.requestData(endpoint, subPath, {{"page", "2"}}));
        const RecordedRequest &got = f.server.requests().constFirst();
        QCOMPARE(got.header("Authorization"), QByteArray("Bearer old-token"));
        // Whole seconds from the injected clock, not the machine's time.
        QCOMPARE(got.header("xTimeStamp"), QByteArray("1700000000"));
        QCOMPARE(got.header("xAuthorization"), digest);
        // The helper is given the endpoint's path without version or sub-path, and an empty string
        // is its passing result. This checks the signature by a second route beside the literal
        // digest.
        QCOMPARE(testsupport::checkSignature(got, apiEndpointPath(endpoint).toUtf8()), QString());
    }

    void queryParameters()
    {
        BackendFixture f;
        seedValid(f);
        Network &network = f.start();
        f.server.on("POST", "/v1/pay/refund", CannedReply::json(QJsonObject {{"code", "10000"}}));
        // The parameters are given with orderid first but expected with amount first, in key
        // order. They travel in the query even for a POST, so the body stays empty.
        const auto reply = QCoro::waitFor(network.post<QMap<QString, QString>>(
            ApiEndpoint::payRefund, {}, {{"orderid", "o-1"}, {"amount", "12.50"}}));
        QVERIFY(reply.value);
        const RecordedRequest &got = f.server.requests().constLast();
        QCOMPARE(got.method, QByteArray("POST"));
        QCOMPARE(got.query, QByteArray("amount=12.50&orderid=o-1"));
        QVERIFY(got.body.isEmpty());

        (void)QCoro::waitFor(network.get<QString>(ApiEndpoint::userDeleteMyself, {}, {}));
        // With no parameters there must be no query at all, not even an empty one after a question
        // mark.
        QVERIFY(!f.server.requests().constLast().hasQuery);
    }

    // Typed replies ignore the status; a body that is empty or does not decode is no value.
    void typedReplies_data()
    {
        QTest::addColumn<CannedReply>("reply");
        QTest::addColumn<bool>("hasValue");
        QTest::addColumn<int>("status"); // 0: no response
        QTest::addColumn<int>("timeoutMs");
        // The error status and the decoded value are both kept, so a caller has to look at the
        // status itself to notice a failure.
        QTest::newRow("500 that decodes")
            << CannedReply::json(QJsonObject {{"key", "k"}}, 500) << true << 500 << 30000;
        QTest::newRow("200 empty body") << CannedReply::text("") << false << 200 << 30000;
        QTest::newRow("undecodable JSON") << CannedReply::text("{\"key\":") << false << 200 << 30000;
        // The reply type maps text to text. The JSON number 1 is refused rather than turned into
        // "1", and the whole reply then has no value although the status is 200.
        QTest::newRow("number where a text belongs")
            << CannedReply::json(QJsonObject {{"key", 1}}) << false << 200 << 30000;
        QTest::newRow("garbage on the wire") << CannedReply::garbage("\x7f\x00junk") << false << 0 << 30000;
        QTest::newRow("connection dropped") << CannedReply::drop() << false << 0 << 30000;
        // The only row that has to wait for the time-out, hence 300 ms in place of the 30 seconds
        // that keep the other rows from failing on a slow machine.
        QTest::newRow("no answer in time") << CannedReply::silent() << false << 0 << 300;
    }
    void typedReplies()
    {
        QFETCH(CannedReply, reply);
        QFETCH(bool, hasValue);
        QFETCH(int, status);
        QFETCH(int, timeoutMs);
        BackendFixture f;
        // Must come before start(), which copies the time-out into the client's options.
        f.timeout = std::chrono::milliseconds(timeoutMs);
        seedValid(f);
        Network &network = f.start();
        f.server.on("GET", "/v1/compute/algolia/searchkey", reply);
        const auto got
            = QCoro::waitFor(network.get<QMap<QString, QString>>(ApiEndpoint::algoliaSearchKey, {}, {}));
        QCOMPARE(bool(got.value), hasValue);
        // A missing response is mapped to 0, so the rows without any HTTP status fit the same
        // integer column.
        QCOMPARE(got.response ? got.response->status : 0, status);
    }

    void byteRepliesKeepErrorBodies()
    {
        BackendFixture f;
        seedValid(f);
        Network &network = f.start();
        f.server.on("GET", "/v1/finance", CannedReply::text("broken", 500));
        // requestData hands back the bytes undecoded, so an error page counts as a value and only
        // the status of 500 tells it from a good reply.
        const auto got = QCoro::waitFor(network.requestData(ApiEndpoint::finance, {}, {}));
        QVERIFY(got.value);
        QCOMPARE(*got.value, QByteArray("broken"));
        QCOMPARE(got.response->status, 500);
    }

    // A courier label cut short, or one too large to hold, is no label.
    void incompleteBytesAreNoReply_data()
    {
        QTest::addColumn<CannedReply>("reply");
        QTest::addColumn<ErrorCode>("code");
        QTest::newRow("cut short") << CannedReply::shortBody("%PDF-", 99999) << ErrorCode::DataLoss;
        // Four MiB against the cap of one MiB set in the test below. The error code differs from
        // that of a truncated body, so callers can tell the two apart.
        QTest::newRow("over the cap")
            << CannedReply::huge(4 * 1024 * 1024, false) << ErrorCode::ResourceExhausted;
    }
    void incompleteBytesAreNoReply()
    {
        QFETCH(CannedReply, reply);
        QFETCH(ErrorCode, code);
        BackendFixture f;
        seedValid(f);
        f.server.on("GET", "/v1/shipping/sf/getlabel", reply);
        // Filled by hand because start() has no setting for the reply cap. The network mode, which
        // start() would normally store, is therefore written separately further down.
        Network::Options options;
        options.host = f.server.origin();
        options.settings = &f.settings;
        options.keychain = &f.keychain;
        options.maxReplyBytes = 1024 * 1024;
        options.monitorReachability = false;
        f.settings.setValue(backendsettings::networkModeKey, "api");
        // Declared after the fixture, so it is destroyed first. The options hold plain pointers to
        // the fixture's settings and keychain, which have to outlive the client.
        Network network(std::move(options));
        const auto got = QCoro::waitFor(network.requestData(ApiEndpoint::shippingSF, "/getlabel", {}));
        QVERIFY(!got.value);
        QCOMPARE(got.value.error().code, code);
    }

    // The bearer, the signature and the refresh token stay with the backend's origin.
    void redirectElsewhereCarriesNoCredential()
    {
        BackendFixture f;
        // No seconds are left, so getToken() must try a renewal and runs into the redirect on the
        // refresh endpoint.
        f.seedToken(f.now);
        // A second server listens on its own port, which makes it a different origin even on the
        // same host. Its prefix routes answer every GET and POST path, so a request that did
        // follow a redirect would be answered and recorded.
        testsupport::LoopbackServer elsewhere;
        elsewhere.onPrefix("GET", "/", CannedReply::json(QJsonArray {}));
        elsewhere.onPrefix("POST", "/", CannedReply::json(renewed));
        // Status 307 tells a client to repeat the same method and body. Following it would post
        // the refresh token to the other server.
        f.server.on("POST", "/v1/user/refreshtoken",
            CannedReply::redirect((elsewhere.origin() + "/steal").toUtf8(), 307));
        f.server.on("GET", "/v1/client", CannedReply::redirect((elsewhere.origin() + "/steal").toUtf8()));
        Network &network = f.start();

        // Had the redirect been followed, the other server would have supplied "new-token". An
        // empty result shows that the renewal counts as failed.
        QCOMPARE(QCoro::waitFor(network.getToken()), QString());
        (void)QCoro::waitFor(network.requestData(ApiEndpoint::client, {}, {}));
        QCOMPARE(elsewhere.requestsTo("POST", "/steal").size(), 0);
        // The plain GET is followed, unlike the renewal, but without its three credential headers.
        // The size check also guards the constFirst() in the loop below.
        const QList<RecordedRequest> followed = elsewhere.requestsTo("GET", "/steal");
        QCOMPARE(followed.size(), 1);
        for (const QByteArray name : {"Authorization", "xTimeStamp", "xAuthorization"})
            QVERIFY2(!followed.constFirst().hasHeader(name), name.constData());
    }

    void refusedConnection()
    {
        // Listening on port 0 lets the system pick a free port. The number has to be read before
        // close(), since a server that is not listening reports 0, and after closing nobody
        // accepts connections there.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        const quint16 port = probe.serverPort();
        probe.close();
        BackendFixture f;
        seedValid(f);
        Network::Options options;
        options.host = QStringLiteral("http://127.0.0.1:%1").arg(port);
        options.settings = &f.settings;
        options.keychain = &f.keychain;
        options.monitorReachability = false;
        Network network(std::move(options));
        const auto got = QCoro::waitFor(network.requestData(ApiEndpoint::finance, {}, {}));
        QVERIFY(!got.value);
        // No response object distinguishes a connection that never came about from an HTTP error,
        // where the status is available.
        QVERIFY(!got.response);
    }

    void unconfiguredBackendFailsAtOnce()
    {
        BackendFixture f;
        // The host is left unset, and the expected error is InvalidArgument rather than a
        // connection failure.
        Network::Options options;
        options.settings = &f.settings;
        options.monitorReachability = false;
        Network network(std::move(options));
        const auto got = QCoro::waitFor(network.requestData(ApiEndpoint::finance, {}, {}));
        QVERIFY(!got.value);
        QCOMPARE(got.value.error().code, ErrorCode::InvalidArgument);
    }

    void networkMode_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<bool>("sdk");
        QTest::newRow("nothing stored") << QVariant() << true;
        QTest::newRow("api") << QVariant("api") << false;
        QTest::newRow("sdk") << QVariant("sdk") << true;
        // The comparison is case-sensitive: "API" is not "api", so it falls to the SDK mode.
        QTest::newRow("API in capitals") << QVariant("API") << true;
    }
    void networkMode()
    {
        QFETCH(QVariant, stored);
        QFETCH(bool, sdk);
        BackendFixture f;
        // The invalid variant is not written, so that row really tests a missing key.
        if (stored.isValid()) f.settings.setValue(backendsettings::networkModeKey, stored);
        QCOMPARE(backendsettings::isSDKNetworkMode(f.settings), sdk);
        // Reading the mode has a side effect: a missing key is filled in with "sdk", so this check
        // must follow the call above. A stored value, even "API", is left as it was.
        QCOMPARE(f.settings.value(backendsettings::networkModeKey).toString(),
            stored.isValid() ? stored.toString() : QStringLiteral("sdk"));
    }

    // Renewal from exactly 300 seconds before the expiry on.
    void tokenRenewalBoundary_data()
    {
        QTest::addColumn<qint64>("secondsLeft");
        QTest::addColumn<bool>("renews");
        QTest::newRow("1000 s left") << qint64(1000) << false;
        QTest::newRow("301 s left") << qint64(301) << false;
        // The edge itself belongs to renewal. An expiry of 1700000300 less the margin of 300
        // equals the current 1700000000, while with 301 seconds left the limit is still one second
        // away.
        QTest::newRow("exactly 300 s left") << qint64(300) << true;
        QTest::newRow("expired") << qint64(-50) << true;
    }
    void tokenRenewalBoundary()
    {
        QFETCH(qint64, secondsLeft);
        QFETCH(bool, renews);
        BackendFixture f;
        f.seedToken(f.now + secondsLeft);
        f.server.on("POST", "/v1/user/refreshtoken", CannedReply::json(renewed));
        Network &network = f.start();
        const QString token = QCoro::waitFor(network.getToken());
        QCOMPARE(token, renews ? QStringLiteral("new-token") : QStringLiteral("old-token"));
        // Counting the requests also catches a client that renews needlessly and then returns the
        // old token.
        QCOMPARE(f.server.requestsTo("POST", "/v1/user/refreshtoken").size(), renews ? 1 : 0);
    }

    void renewalRequestAndRecord()
    {
        BackendFixture f;
        f.seedToken(f.now + 10);
        f.server.on("POST", "/v1/user/refreshtoken",
            testsupport::requireSignature("/user/refreshtoken", CannedReply::json(renewed)));
        Network &network = f.start();
        // Moved after the client was built: the clock callback reads the fixture's field at each
        // call, so the new expiry is 1700000005 + 3600 = 1700003605. A time remembered from
        // construction would give 1700003600.
        f.now += 5; // the expiry counts from the reply
        QCOMPARE(QCoro::waitFor(network.getToken()), QStringLiteral("new-token"));

        const RecordedRequest got = f.server.requests().constFirst();
        // The refresh token travels in the body, not in the URL; the bearer is the expiring token.
        QVERIFY(!got.hasQuery);
        QCOMPARE(got.body, QByteArray("token=refresh-secret"));
        QCOMPARE(got.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
        QCOMPARE(got.header("Authorization"), QByteArray("Bearer old-token"));

        const VemorAuth &auth = *network.vemorAuth();
        QCOMPARE(auth.idToken, QStringLiteral("new-token"));
        // The record keeps its earlier refresh token; the "r2" in the reply is not taken over.
        QCOMPARE(auth.refreshToken, QStringLiteral("refresh-secret"));
        QCOMPARE(auth.refresh, std::optional<qint64>(f.now + 3600));
        const QJsonObject stored = QJsonDocument::fromJson(f.keychain.entries().value("token")).object();
        // The eight fields are those that sampleAuth() sets. The computed expiry is not among them
        // and lies under its own keychain entry, tokenRefresh.
        QCOMPARE(stored.size(), 8);
        QCOMPARE(stored.value("idToken").toString(), QStringLiteral("new-token"));
        QCOMPARE(f.keychain.entries().value("tokenRefresh"), QByteArray::number(f.now + 3600));

        // Reused until the new boundary.
        f.now += 3600 - 301;
        // The clock now stands at 1700003304, which leaves 301 seconds, one more than the margin.
        // The request count below therefore stays at one.
        QCOMPARE(QCoro::waitFor(network.getToken()), QStringLiteral("new-token"));
        QCOMPARE(f.server.requests().size(), 1);
    }

    void failedRenewalLeavesRecord_data()
    {
        QTest::addColumn<CannedReply>("reply");
        QTest::newRow("no id_token") << CannedReply::json(QJsonObject {{"error", "TOKEN_EXPIRED"}}, 400);
        QTest::newRow("not JSON") << CannedReply::text("Bad Gateway", 502);
        QTest::newRow("connection dropped") << CannedReply::drop();
    }
    void failedRenewalLeavesRecord()
    {
        QFETCH(CannedReply, reply);
        BackendFixture f;
        f.seedToken(f.now);
        // A copy of all entries, taken after seeding, so the final comparison covers the token
        // record and its separate expiry alike.
        const auto before = f.keychain.entries();
        f.server.on("POST", "/v1/user/refreshtoken", reply);
        Network &network = f.start();
        // The caller gets an empty token, not the expiring one, although the old record stays in
        // memory and in the keychain.
        QCOMPARE(QCoro::waitFor(network.getToken()), QString());
        QCOMPARE(network.vemorAuth()->idToken, QStringLiteral("old-token"));
        QCOMPARE(f.keychain.entries(), before);
    }

    // A request sent while the token is due carries the renewed token and is signed for itself.
    void requestAfterRenewal()
    {
        BackendFixture f;
        f.seedToken(f.now);
        f.server.on("POST", "/v1/user/refreshtoken", CannedReply::json(renewed));
        // The signature is checked against /client, so one left over from the renewal, which signs
        // /user/refreshtoken, would not match.
        f.server.on(
            "GET", "/v1/client", testsupport::requireSignature("/client", CannedReply::json(QJsonArray {})));
        Network &network = f.start();
        const auto reply = QCoro::waitFor(network.requestData(ApiEndpoint::client, {}, {}));
        QCOMPARE(reply.response->status, 200);
        QCOMPARE(f.server.requestsTo("GET", "/v1/client").first().header("Authorization"),
            QByteArray("Bearer new-token"));
    }

    void concurrentRenewalsShareOneRequest()
    {
        BackendFixture f;
        f.seedToken(f.now);
        // The delay keeps the first renewal open while the other two callers arrive.
        f.server.on("POST", "/v1/user/refreshtoken", CannedReply::json(renewed).after(100ms));
        Network &network = f.start();
        // QCoro tasks start running when called, so all three are under way before the first
        // waitFor(). Waiting for each in turn would only test reuse of a token already renewed.
        auto first = network.getToken();
        auto second = network.getToken();
        auto third = network.getToken();
        QCOMPARE(QCoro::waitFor(std::move(first)), QStringLiteral("new-token"));
        QCOMPARE(QCoro::waitFor(std::move(second)), QStringLiteral("new-token"));
        QCOMPARE(QCoro::waitFor(std::move(third)), QStringLiteral("new-token"));
        QCOMPARE(f.server.requests().size(), 1);
    }

    // The expiry is kept beside the record, so a restart reuses a valid token; a record without
    // one is renewed before its first use.
    void tokenAfterRestart_data()
    {
        QTest::addColumn<bool>("expiryKept");
        QTest::addColumn<QString>("token");
        QTest::newRow("expiry kept") << true << "old-token";
        QTest::newRow("no expiry") << false << "new-token";
    }
    void tokenAfterRestart()
    {
        QFETCH(bool, expiryKept);
        QFETCH(QString, token);
        BackendFixture f;
        // Without a value seedToken() writes the record but no expiry entry. With one, 2000
        // seconds are left, well outside the margin.
        f.seedToken(expiryKept ? std::optional<qint64>(f.now + 2000) : std::nullopt);
        f.server.on("POST", "/v1/user/refreshtoken", CannedReply::json(renewed));
        Network &network = f.start();
        QCOMPARE(QCoro::waitFor(network.getToken()), token);
        // The id is the localId of the stored record, so it is the same whether or not the token
        // was renewed.
        QCOMPARE(network.currentUserId(), std::optional<QString>("uid-1"));
    }

    void noRecordNoToken_data()
    {
        QTest::addColumn<bool>("keychainAnswers");
        QTest::addColumn<bool>("loggedOut");
        QTest::newRow("nothing stored") << true << false;
        QTest::newRow("no keychain") << false << false;
        QTest::newRow("after log-out") << true << true;
    }
    void noRecordNoToken()
    {
        QFETCH(bool, keychainAnswers);
        QFETCH(bool, loggedOut);
        BackendFixture f;
        // Only the log-out row starts with a record, so that clearToken() has something to remove
        // from both client and keychain.
        if (loggedOut) seedValid(f);
        f.keychain.setAvailable(keychainAnswers);
        Network &network = f.start();
        if (loggedOut) QCoro::waitFor(network.clearToken());
        QCOMPARE(QCoro::waitFor(network.getToken()), QString());
        QCOMPARE(network.currentUserId(), std::nullopt);
        QVERIFY(!f.keychain.entries().contains("token"));
        (void)QCoro::waitFor(network.requestData(ApiEndpoint::team, {}, {}));
        // The request still goes out without a token. The header is then the word Bearer and a
        // trailing space, not left off.
        QCOMPARE(f.server.requests().constLast().header("Authorization"), QByteArray("Bearer "));
    }

    void undecodableCachedRecordCountsAsNone()
    {
        BackendFixture f;
        QJsonObject partial = toJson(BackendFixture::sampleAuth());
        // One missing field makes the whole record undecodable. The client then behaves as if
        // nobody were signed in instead of filling in a default.
        partial.remove("registered");
        (void)QCoro::waitFor(
            f.keychain.write("token", QJsonDocument(partial).toJson(QJsonDocument::Compact)));
        Network &network = f.start();
        QCOMPARE(QCoro::waitFor(network.getToken()), QString());
        QVERIFY(!network.vemorAuth());
    }

    void directModeToken_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("tokenAnswers");
        QTest::addColumn<QByteArray>("header");
        QTest::newRow("signed in") << true << true << QByteArray("Bearer id-token");
        QTest::newRow("token request fails") << true << false << QByteArray("Bearer ");
        // The token callback would succeed here, yet the header must stay empty: a token counts
        // only when there is a current user.
        QTest::newRow("nobody signed in") << false << true << QByteArray("Bearer ");
    }
    void directModeToken()
    {
        QFETCH(bool, signedIn);
        QFETCH(bool, tokenAnswers);
        QFETCH(QByteArray, header);
        BackendFixture f;
        // No token is seeded, because in this mode it comes from the identity callbacks rather
        // than from the keychain.
        Network &network = f.start(QStringLiteral("sdk"));
        Identity identity;
        identity.currentUid
            = [signedIn] { return signedIn ? std::optional<QString>("fb-uid") : std::nullopt; };
        // A coroutine lambda reads its captures from the lambda object, not from the coroutine's
        // frame. This body never suspends, so tokenAnswers is read before the call returns; adding
        // a co_await ahead of it would make the lambda's lifetime matter.
        identity.idToken = [tokenAnswers]() -> QCoro::Task<Result<QString>> {
            if (tokenAnswers) co_return QStringLiteral("id-token");
            co_return makeError(ErrorCode::Unauthenticated, QStringLiteral("expired"));
        };
        network.setIdentity(identity);
        (void)QCoro::waitFor(network.requestData(ApiEndpoint::user, {}, {}));
        QCOMPARE(f.server.requests().constLast().header("Authorization"), header);
        // A failed token request does not sign the user out: that row has an empty bearer but
        // still reports "fb-uid".
        QCOMPARE(network.currentUserId(), signedIn ? std::optional<QString>("fb-uid") : std::nullopt);
    }

    void reachability()
    {
        BackendFixture f;
        Network &network = f.start();
        QSignalSpy changed(&network, &Network::googleReachbleChanged);
        QVERIFY(!network.googleReachble());
        // Has to be set up before the call that logs. The text is matched as written, so it must
        // agree letter for letter with the message Network prints.
        QTest::ignoreMessage(QtDebugMsg, "unknon");
        network.applyReachability(http::Reachability::Unknown);
        // An unknown state counts as reachable.
        QVERIFY(network.googleReachble());
        network.applyReachability(http::Reachability::NotReachable);
        QVERIFY(!network.googleReachble());
        network.applyReachability(http::Reachability::NotReachable);
        network.applyReachability(http::Reachability::Reachable);
        QVERIFY(network.googleReachble());
        // Four calls but three signals: false to true, true to false, a repeat that changes
        // nothing, and false to true again. start() turns the system's own monitoring off, so no
        // other change can add to the count.
        QCOMPARE(changed.size(), 3);
    }
};

VEMOR_TEST_GUILESS_MAIN(TestNetwork)

} // namespace tst_network

#include "tst_network.moc"
