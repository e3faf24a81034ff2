/*
 * Checks URL building and parsing with plain data tables, and http::send by running real requests
 * against loopback servers that play back canned replies. In the request tests a server is given a
 * reply for a method and path, its origin is built into the request URL, and QCoro::waitFor runs
 * an event loop until the send coroutine finishes. Assertions then look at the returned value or
 * error, and in some tests at what the server recorded. Servers are local to each test function,
 * so no recorded request carries over between rows. The last tests cover how system network levels
 * are mapped and the monitor's first report.
 */
#include "platform/http/http.h"
#include "platform/http/reachability.h"
#include "support/eventloop.h"
#include "support/loopbackserver.h"
#include "support/testmain.h"

#include <QJsonObject>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <qcoro/qcorotask.h>

namespace tst_http {

using namespace std::chrono_literals;
using testsupport::CannedReply;

// Qt Test runs the private slots as tests. A slot whose name ends in _data fills a table first,
// and its partner then runs once per row, reading the columns with QFETCH by name and type.
// Q_OBJECT sits in a .cpp file here, so the moc include at the end has to stay.
class TestHttp : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void encodeQuery_data()
    {
        QTest::addColumn<http::Params>("params");
        QTest::addColumn<QByteArray>("encoded");
        // The pairs are given with orderid first but expected with amount first, so output order
        // follows the key and not the order of insertion.
        QTest::newRow("keys ascending")
            << http::Params {{"orderid", "7"}, {"amount", "1.5"}} << QByteArray("amount=1.5&orderid=7");
        QTest::newRow("path keeps its slashes")
            << http::Params {{"method", "PUT"}, {"uri", "/vemor-erp/IMAGE/TaxDoc/a.pdf"}}
            << QByteArray("method=PUT&uri=/vemor-erp/IMAGE/TaxDoc/a.pdf");
        // An & or = left bare inside a value would split it into further pairs, so all sixteen
        // delimiters here must become percent escapes.
        QTest::newRow("delimiters escaped") << http::Params {
            {"k", ":#[]@!$&'()*+,;="}} << QByteArray("k=%3A%23%5B%5D%40%21%24%26%27%28%29%2A%2B%2C%3B%3D");
        // Keys are escaped like values. A space becomes %20 and not +, and other text is escaped
        // byte by byte as UTF-8, so the first character gives %E5%BC%A0.
        QTest::newRow("space and unicode")
            << http::Params {{"a b", "张 三"}} << QByteArray("a%20b=%E5%BC%A0%20%E4%B8%89");
        QTest::newRow("unreserved and ? kept")
            << http::Params {{"t", "A-z_0.9~?"}} << QByteArray("t=A-z_0.9~?");
        QTest::newRow("empty map") << http::Params {} << QByteArray();
    }
    void encodeQuery()
    {
        QFETCH(http::Params, params);
        QFETCH(QByteArray, encoded);
        QCOMPARE(http::encodeQuery(params), encoded);
    }

    void appendQuery_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<http::Params>("params");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no parameters adds no ?") << "https://h/v1/x" << http::Params {} << "https://h/v1/x";
        QTest::newRow("first query") << "https://h/v1/x" << http::Params {{"a", "1"}} << "https://h/v1/x?a=1";
        // The URL already has a ?, so the new pair is joined with & and z=9 stays in front
        // untouched.
        QTest::newRow("after an existing query")
            << "https://h/v1/x?z=9" << http::Params {{"a", "1"}} << "https://h/v1/x?z=9&a=1";
    }
    void appendQuery()
    {
        QFETCH(QString, url);
        QFETCH(http::Params, params);
        QFETCH(QString, expected);
        QCOMPARE(http::appendQuery(url, params), expected);
    }

    void parseUrl_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::newRow("https") << "https://api.example.com/v1/user" << true;
        QTest::newRow("loopback with port") << "http://127.0.0.1:8080/v1/a?b=%2F" << true;
        QTest::newRow("space") << "https://h/v1/a b" << false;
        QTest::newRow("no scheme") << "h/v1/a" << false;
        // Well formed as a URL, yet refused: the scheme matters as well as the syntax.
        QTest::newRow("file scheme") << "file:///etc/passwd" << false;
        QTest::newRow("empty") << "" << false;
    }
    void parseUrl()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QCOMPARE(http::parseUrl(text).has_value(), valid);
    }

    // The server sees the query exactly as we escaped it, and our headers in our order.
    void sendsQueryAndHeadersAsGiven()
    {
        testsupport::LoopbackServer server;
        server.on("POST", "/v1/pay/refund", CannedReply::json(QJsonObject {{"code", "10000"}}));
        http::Request request;
        request.method = http::Method::Post;
        // The value "a/b c&d" must reach the server as a/b%20c%26d. Passing through parseUrl and
        // send may neither decode it nor escape it again, which would turn %20 into %2520.
        request.url = *http::parseUrl(
            http::appendQuery(server.origin() + "/v1/pay/refund", {{"amount", "1.5"}, {"x", "a/b c&d"}}));
        // Deliberately not alphabetical, so a client that sorted its headers would put alpha
        // before zeta and fail the checks below.
        request.headers = {{"Zeta", "1"}, {"Alpha", "2"}, {"Mid", "3"}};
        const auto response = QCoro::waitFor(http::send(request));
        QVERIFY2(response, qPrintable(response.error().message));
        QCOMPARE(response->status, 200);
        QCOMPARE(response->body, QByteArray(R"({"code":"10000"})"));
        const auto &got = server.requests().constLast();
        QCOMPARE(got.query, QByteArray("amount=1.5&x=a/b%20c%26d"));
        // No body was set, so the POST must arrive with an empty one and the parameters travel in
        // the query alone.
        QVERIFY(got.body.isEmpty());
        const QList<QByteArray> names = got.headerNames();
        QVERIFY(names.indexOf("zeta") < names.indexOf("alpha"));
        QVERIFY(names.indexOf("alpha") < names.indexOf("mid"));
    }

    void failures_data()
    {
        QTest::addColumn<CannedReply>("reply");
        QTest::addColumn<int>("status"); // -1: no response
        QTest::addColumn<ErrorCode>("code");
        // An HTTP error status still counts as a response. An error comes back only when no usable
        // reply arrived, so callers have to check the status themselves.
        QTest::newRow("500 is a response") << CannedReply::text("oops", 500) << 500 << ErrorCode::Ok;
        QTest::newRow("empty 200") << CannedReply::text("") << 200 << ErrorCode::Ok;
        QTest::newRow("garbage") << CannedReply::garbage("\x01\x02 not http at all\r\n\r\n") << -1
                                 << ErrorCode::Unavailable;
        QTest::newRow("dropped") << CannedReply::drop() << -1 << ErrorCode::Unavailable;
        QTest::newRow("silent past the time-out")
            << CannedReply::silent() << -1 << ErrorCode::DeadlineExceeded;
    }
    void failures()
    {
        QFETCH(CannedReply, reply);
        QFETCH(int, status);
        QFETCH(ErrorCode, code);
        testsupport::LoopbackServer server;
        server.on("GET", "/x", reply);
        http::Request request;
        request.url = *http::parseUrl(server.origin() + "/x");
        // Keeps the silent row short, as that row ends only when the time-out fires. The method is
        // left unset, so the test also relies on GET being the default.
        request.timeout = 200ms;
        const auto response = QCoro::waitFor(http::send(request));
        // The code column is compared only for rows without a response; the Ok in the other rows
        // is never read.
        if (status < 0) {
            QVERIFY(!response);
            QCOMPARE(response.error().code, code);
        } else {
            QVERIFY(response);
            QCOMPARE(response->status, status);
        }
    }

    // A credential never leaves its origin: on a redirect to another host or port the caller's
    // headers stay behind, and a body that would have to be sent again is not sent at all.
    void redirects_data()
    {
        QTest::addColumn<http::Method>("method");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("sameOrigin");
        // When followed is false the call must fail and the target must see no request, so
        // headersKept is not checked for those rows.
        QTest::addColumn<bool>("followed");
        QTest::addColumn<bool>("headersKept");
        QTest::newRow("same origin keeps the headers") << http::Method::Get << 302 << true << true << true;
        QTest::newRow("other origin drops them") << http::Method::Get << 302 << false << true << false;
        QTest::newRow("other origin, permanent") << http::Method::Get << 301 << false << true << false;
        QTest::newRow("same origin keeps a POST body") << http::Method::Post << 307 << true << true << true;
        // A 307 or 308 repeats the method and body at the new address, which would hand the body
        // to another origin. The call is refused instead.
        QTest::newRow("other origin refuses a POST body")
            << http::Method::Post << 307 << false << false << false;
        QTest::newRow("other origin refuses a PUT body")
            << http::Method::Put << 308 << false << false << false;
        // A 303 turns the POST into a GET without a body, so nothing has to be sent again and the
        // redirect may be followed, still without the caller's headers.
        QTest::newRow("see other: GET elsewhere without the body")
            << http::Method::Post << 303 << false << true << false;
    }
    void redirects()
    {
        QFETCH(http::Method, method);
        QFETCH(int, status);
        QFETCH(bool, sameOrigin);
        QFETCH(bool, followed);
        QFETCH(bool, headersKept);
        testsupport::LoopbackServer first;
        // Both servers exist at the same time, so they listen on different ports and count as
        // different origins.
        testsupport::LoopbackServer other;
        testsupport::LoopbackServer &target = sameOrigin ? first : other;
        // Anything other than Get or Post is taken as PUT, so a row with a further method needs
        // its own branch here.
        const QByteArray methodName = method == http::Method::Get ? "GET"
            : method == http::Method::Post                        ? "POST"
                                                                  : "PUT";
        first.on(methodName, "/start", CannedReply::redirect((target.origin() + "/landed").toUtf8(), status));
        // The target must be set up for the method that will arrive: after a 303 that is GET,
        // otherwise the original one.
        const QByteArray landedMethod = status == 303 ? "GET" : methodName;
        target.on(landedMethod, "/landed", CannedReply::text("landed"));

        http::Request request;
        request.method = method;
        request.url = *http::parseUrl(first.origin() + "/start");
        request.headers = {{"Authorization", "Bearer secret-token"}, {"xTimeStamp", "1700000000"},
            {"xAuthorization", "digest"}, {"Cookie", "session=1"}};
        if (method != http::Method::Get) {
            request.headers.append(http::Header("Content-Type", "application/x-www-form-urlencoded"));
            request.body = "token=refresh-secret";
        }
        const auto response = QCoro::waitFor(http::send(request));

        const QList<testsupport::RecordedRequest> landed = target.requestsTo(landedMethod, "/landed");
        if (!followed) {
            QVERIFY(!response);
            QCOMPARE(response.error().code, ErrorCode::PermissionDenied);
            // The error alone would not prove that the body stayed behind; the target's record has
            // to be empty too.
            QVERIFY(landed.isEmpty());
            return;
        }
        QVERIFY2(response, qPrintable(response.error().message));
        QCOMPARE(response->status, 200);
        QCOMPARE(response->body, QByteArray("landed"));
        QCOMPARE(landed.size(), 1);
        const testsupport::RecordedRequest &got = landed.constFirst();
        for (const QByteArray name : {"Authorization", "xTimeStamp", "xAuthorization", "Cookie"})
            QCOMPARE(got.hasHeader(name), headersKept);
        // The body is expected only where a non-GET request stays on its origin. The 307 row to
        // the same origin gives true; the 303 row gives false because its headers were dropped,
        // and GET rows never had a body.
        QCOMPARE(got.body.contains("refresh-secret"), headersKept && method != http::Method::Get);
    }

    void redirectLoopEnds()
    {
        testsupport::LoopbackServer server;
        // The relative target resolves to the same URL, so every reply leads to another request
        // until the client gives up.
        server.on("GET", "/loop", CannedReply::redirect("/loop"));
        http::Request request;
        request.url = *http::parseUrl(server.origin() + "/loop");
        const auto response = QCoro::waitFor(http::send(request));
        QVERIFY(!response);
        // The count includes the first request, so at most 20 redirects may be followed.
        QVERIFY(server.requests().size() <= 21);
    }

    // What arrives is only a response when all of it arrived, within the call's deadline and size.
    void incompleteOrOversized_data()
    {
        QTest::addColumn<CannedReply>("reply");
        QTest::addColumn<ErrorCode>("code"); // Ok: the whole body arrives
        // The text is five bytes long, so 99999 promises far more than arrives, while the 5 in the
        // next row matches exactly.
        QTest::newRow("body cut short") << CannedReply::shortBody("%PDF-", 99999) << ErrorCode::DataLoss;
        QTest::newRow("body whole") << CannedReply::shortBody("%PDF-", 5) << ErrorCode::Ok;
        // Forty bytes at 50 ms apart need about 2 seconds, well past the 800 ms deadline set in
        // the test.
        QTest::newRow("trickling past the deadline")
            << CannedReply::trickled(QByteArray(40, 'a'), 50ms) << ErrorCode::DeadlineExceeded;
        QTest::newRow("512 MB announced")
            << CannedReply::huge(512LL * 1024 * 1024, true) << ErrorCode::ResourceExhausted;
        // With no size announced, the excess can only be noticed by counting bytes as they arrive.
        QTest::newRow("8 MB unannounced")
            << CannedReply::huge(8LL * 1024 * 1024, false) << ErrorCode::ResourceExhausted;
        // The limit is inclusive: a body of exactly maxResponseBytes is accepted.
        QTest::newRow("exactly the limit") << CannedReply::huge(1024 * 1024, false) << ErrorCode::Ok;
    }
    void incompleteOrOversized()
    {
        QFETCH(CannedReply, reply);
        QFETCH(ErrorCode, code);
        testsupport::LoopbackServer server;
        server.on("GET", "/file.pdf", reply);
        http::Request request;
        request.url = *http::parseUrl(server.origin() + "/file.pdf");
        request.timeout = 1s; // never reached by the trickle: a byte arrives every 50 ms
        // Shorter than the time-out, unlike the defaults, so that the overall deadline is what
        // ends the trickling reply.
        request.deadline = 800ms;
        request.maxResponseBytes = 1024 * 1024;
        const auto response = QCoro::waitFor(http::send(request));
        if (code == ErrorCode::Ok) {
            QVERIFY2(response, qPrintable(response.error().message));
            QCOMPARE(response->status, 200);
            return;
        }
        QVERIFY(!response);
        QCOMPARE(response.error().code, code);
    }

    void defaultsBoundEveryCall()
    {
        const http::Request request;
        QVERIFY(request.timeout > 0ms);
        // A deadline at or below the time-out would end a silent call first, and the time-out
        // would never take effect.
        QVERIFY(request.deadline > request.timeout);
        QVERIFY(request.maxResponseBytes > 0);
    }

    void refusedConnection()
    {
        QTcpServer probe;
        // Port 0 lets the system pick a free port. It has to be read before close(), after which
        // nothing listens there and a connection is refused.
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        const quint16 port = probe.serverPort();
        probe.close();
        http::Request request;
        request.url = *http::parseUrl(QStringLiteral("http://127.0.0.1:%1/x").arg(port));
        const auto response = QCoro::waitFor(http::send(request));
        QVERIFY(!response);
        QCOMPARE(response.error().code, ErrorCode::Unavailable);
    }

    void reachabilityLevels_data()
    {
        QTest::addColumn<QNetworkInformation::Reachability>("level");
        QTest::addColumn<http::Reachability>("state");
        QTest::newRow("online") << QNetworkInformation::Reachability::Online << http::Reachability::Reachable;
        QTest::newRow("disconnected")
            << QNetworkInformation::Reachability::Disconnected << http::Reachability::NotReachable;
        // A link that reaches only the local network counts as not reachable, while an
        // undetermined level stays Unknown and is not taken as offline.
        QTest::newRow("local only") << QNetworkInformation::Reachability::Local
                                    << http::Reachability::NotReachable;
        QTest::newRow("undetermined")
            << QNetworkInformation::Reachability::Unknown << http::Reachability::Unknown;
    }
    void reachabilityLevels()
    {
        QFETCH(QNetworkInformation::Reachability, level);
        QFETCH(http::Reachability, state);
        QCOMPARE(http::ReachabilityMonitor::fromSystem(level), state);
    }

    // Whatever the machine offers, the monitor reports once after start.
    void monitorReportsOnce()
    {
        http::ReachabilityMonitor monitor;
        // The spy is attached before start(), so a report emitted during that call is caught as
        // well.
        QSignalSpy spy(&monitor, &http::ReachabilityMonitor::reported);
        monitor.start();
        QVERIFY(testsupport::waitForSignals(spy));
    }
};

VEMOR_TEST_GUILESS_MAIN(TestHttp)

} // namespace tst_http

#include "tst_http.moc"
