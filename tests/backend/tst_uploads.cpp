/*
 * Runs the uploader against canned server replies and checks what goes over the wire, what the
 * caller gets back and which toasts appear. The tests climb through the layers:
 * requestUploadSignature fetches a signature, putObject sends bytes with a given signature and
 * date, and storeObject and uploadAvatar join these steps when the store is remote. A server test
 * registers its replies on f.server first, then runs the coroutine to its end, and afterwards
 * reads f.server.requests(), f.toasts or f.written. Progress text, path checking and the coding of
 * queue items need no server.
 */
#include "backend/uploads.h"
#include "backendfixture.h"
#include "support/testmain.h"
#include "uploaderfixture.h"
#include "platform/storage/objectstore.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

namespace tst_uploads {

namespace {

using testsupport::Toasts;
// Bound by reference to the shared test data, so a change to the signature body or its path there
// reaches the routes registered here without a second edit.
const QJsonObject &signature = testsupport::uploadSignature;
const QByteArray &signaturePath = testsupport::uploadSignaturePath;

// The shared upload fixture with an uploader of its own.
struct UploadFixture : testsupport::UploaderFixture {
    // Being a member of the derived struct, it is destroyed before the base, so the uploader is
    // gone by the time the inherited server and toast list go away.
    std::unique_ptr<Uploader> uploader;

    // The time-out of the PUT comes before that of the signature, although the signature is
    // fetched first. Both have the same type, so swapped arguments would compile.
    explicit UploadFixture(bool local = false, std::chrono::milliseconds putTimeout = 7000ms,
        std::chrono::milliseconds signatureTimeout = 7000ms)
        : uploader(std::make_unique<Uploader>(uploaderOptions(local, putTimeout, signatureTimeout)))
    {
    }
};

} // namespace

class TestUploads : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The fixture passes its own time-outs, so a changed default would go unnoticed by the tests
    // built on it; this one pins the defaults directly.
    void defaultTimeouts()
    {
        QCOMPARE(Uploader::Options().signatureTimeout, 5000ms);
        QCOMPARE(storage::ObjectStoreConfig().timeout, 7000ms);
    }

    void progressText_data()
    {
        QTest::addColumn<qint64>("sent");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<QString>("text");
        QTest::newRow("start") << qint64(0) << qint64(100) << "0.0%";
        // 999 of 1000 is 99.9 %. The expected text shows that the percentage is cut to a whole
        // number and then written with one decimal, so 100.0% appears only when everything is
        // sent.
        QTest::newRow("rounded down") << qint64(999) << qint64(1000) << "99.0%";
        // In doubles 0.29 * 100 gives 28.999999999999996, which would be cut to 28.0%. Multiplying
        // before dividing in integers, 29 * 100 / 100, gives the 29 wanted here.
        QTest::newRow("no floating point slip") << qint64(29) << qint64(100) << "29.0%";
        QTest::newRow("done") << qint64(1000) << qint64(1000) << "100.0%";
        // A total of zero must not reach a division; it counts as no progress.
        QTest::newRow("size unknown") << qint64(0) << qint64(0) << "0.0%";
    }
    void progressText()
    {
        QFETCH(qint64, sent);
        QFETCH(qint64, total);
        QFETCH(QString, text);
        QCOMPARE(uploadProgressText(sent, total), text);
    }

    // The form arrives as a GET with method before uri, the path unescaped, and no signed headers.
    void signatureRequest()
    {
        UploadFixture f;
        f.server.on("GET", signaturePath, CannedReply::json(signature));
        // QCoro::waitFor runs an event loop until the coroutine has finished, which lets the slot
        // stay an ordinary synchronous function.
        const auto got = QCoro::waitFor(
            f.uploader->requestUploadSignature(signatureForm("/vemor-erp/IMAGE/TaxDoc/D1.pdf")));
        QVERIFY(got);
        QCOMPARE(got->result, QStringLiteral("UPYUN op:sig"));
        // constFirst needs a non-empty list. The checks above leave the slot on failure, so this
        // is reached only after a signature came back.
        const RecordedRequest request = f.server.requests().constFirst();
        QCOMPARE(request.method, QByteArray("GET"));
        QCOMPARE(request.query, QByteArray("method=PUT&uri=/vemor-erp/IMAGE/TaxDoc/D1.pdf"));
        QVERIFY(!request.hasHeader("Authorization"));
        QVERIFY(!request.hasHeader("xTimeStamp"));
        QVERIFY(!request.hasHeader("xAuthorization"));
    }

    void signatureReplies_data()
    {
        QTest::addColumn<CannedReply>("reply");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<int>("timeoutMs");
        QTest::newRow("extra member ignored")
            << CannedReply::json(QJsonObject {{"result", "r"}, {"date", "d"}, {"extra", 1}}) << true << 7000;
        // The body decides, not the status: a 403 that carries a complete signature is still
        // taken.
        QTest::newRow("error status, both members") << CannedReply::json(signature, 403) << true << 7000;
        QTest::newRow("no date") << CannedReply::json(QJsonObject {{"result", "r"}}) << false << 7000;
        QTest::newRow("empty body") << CannedReply::text("") << false << 7000;
        QTest::newRow("not JSON") << CannedReply::text("<html>") << false << 7000;
        // The silent reply runs into the time-out, so this row shortens it to 300 ms to keep the
        // test quick.
        QTest::newRow("no answer within the time-out") << CannedReply::silent() << false << 300;
        QTest::newRow("connection dropped") << CannedReply::drop() << false << 7000;
    }
    void signatureReplies()
    {
        QFETCH(CannedReply, reply);
        QFETCH(bool, accepted);
        QFETCH(int, timeoutMs);
        // The PUT time-out is spelled out only to reach the third argument, the one this test
        // varies.
        UploadFixture f(false, 7000ms, std::chrono::milliseconds(timeoutMs));
        f.server.on("GET", signaturePath, reply);
        const auto got = QCoro::waitFor(
            f.uploader->requestUploadSignature(signatureForm("/vemor-erp/IMAGE/TaxDoc/D1.pdf")));
        QCOMPARE(got.has_value(), accepted);
    }

    void putHeadersInOrder()
    {
        UploadFixture f;
        f.routePut("/vemor-erp/IMAGE/OrderPic/LI-1.jpeg");
        const bool ok = QCoro::waitFor(f.uploader->putObject("UPYUN op:sig", "Wed, 01 Jan 2025", "BYTES",
            "s3cret", "/vemor-erp/IMAGE/OrderPic/LI-1.jpeg", "image/jpeg"));
        QVERIFY(ok);
        const RecordedRequest put = f.server.requests().constFirst();
        QCOMPARE(put.method, QByteArray("PUT"));
        QCOMPARE(put.body, QByteArray("BYTES"));
        // Lower case, as headerNames() reports the names, and in the order they must have on the
        // wire.
        const QList<QByteArray> ours {
            "authorization", "date", "content-type", "host", "content-length", "content-secret"};
        QList<QByteArray> sent = put.headerNames();
        // Headers added by the HTTP stack are dropped before comparing. What remains keeps its
        // order, and a header sent twice would still show up as a longer list.
        sent.removeIf([&](const QByteArray &name) { return !ours.contains(name); });
        QCOMPARE(sent, ours);
        QCOMPARE(put.header("Authorization"), QByteArray("UPYUN op:sig"));
        QCOMPARE(put.header("Date"), QByteArray("Wed, 01 Jan 2025"));
        QCOMPARE(put.header("Host"), f.server.authority().toUtf8());
        // "BYTES" is five bytes long.
        QCOMPARE(put.header("Content-Length"), QByteArray("5"));
        QCOMPARE(put.header("Content-Secret"), QByteArray("s3cret"));
        QCOMPARE(f.toasts.first(),
            std::make_tuple(ToastState::loading, QStringLiteral("上传图片"), QStringLiteral("请稍等")));
        // putObject leaves its progress toast standing at 100.0%. Taking it down belongs to the
        // callers: storeObject and uploadAvatar end with a "hide" toast.
        QCOMPARE(f.toasts.last(),
            std::make_tuple(ToastState::loading, QStringLiteral("上传图片"), QStringLiteral("100.0%")));
    }

    void putOutcome_data()
    {
        QTest::addColumn<CannedReply>("reply");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("timeoutMs");
        QTest::newRow("200") << CannedReply::text("") << true << 7000;
        // Success means status 200 exactly, not the whole 2xx range.
        QTest::newRow("201 is not 200") << CannedReply::text("", 201) << false << 7000;
        QTest::newRow("401") << CannedReply::text("sign error", 401) << false << 7000;
        QTest::newRow("no response") << CannedReply::drop() << false << 7000;
        QTest::newRow("time-out") << CannedReply::silent() << false << 300;
    }
    void putOutcome()
    {
        QFETCH(CannedReply, reply);
        QFETCH(bool, ok);
        QFETCH(int, timeoutMs);
        // One time-out argument sets the limit for the PUT; the signature limit keeps its default,
        // as putObject is handed a ready signature.
        UploadFixture f(false, std::chrono::milliseconds(timeoutMs));
        f.server.on("PUT", "/vemor-erp/IMAGE/QAImages/Q1.jpeg", reply);
        QCOMPARE(QCoro::waitFor(f.uploader->putObject(
                     "a", "d", "B", "s", "/vemor-erp/IMAGE/QAImages/Q1.jpeg", "image/jpeg")),
            ok);
    }

    // A valid path has the fixed space and IMAGE prefix, a known kind, an id without slashes and a
    // known extension in either case, with nothing after it.
    void objectPaths_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("valid");
        QTest::newRow("line-item picture") << "/vemor-erp/IMAGE/OrderPic/0F8E-AB12.jpeg" << true;
        QTest::newRow("avatar") << "/vemor-erp/IMAGE/User/Xy12ab.jpeg" << true;
        QTest::newRow("extension in capitals") << "/vemor-erp/IMAGE/TaxDoc/abc.PDF" << true;
        QTest::newRow("climbing out") << "/vemor-erp/IMAGE/TaxDoc/../../etc.jpeg" << false;
        QTest::newRow("slash in the id") << "/vemor-erp/IMAGE/TaxDoc/a/b.jpeg" << false;
        QTest::newRow("unknown kind") << "/vemor-erp/IMAGE/Secrets/a.jpeg" << false;
        QTest::newRow("unknown extension") << "/vemor-erp/IMAGE/TaxDoc/a.exe" << false;
        QTest::newRow("no extension") << "/vemor-erp/IMAGE/TaxDoc/a" << false;
        // In a regular expression a plain $ also matches just before a final line break, so a
        // pattern anchored that way would let this path through.
        QTest::newRow("trailing line break") << "/vemor-erp/IMAGE/TaxDoc/a.pdf\n" << false;
        QTest::newRow("other space") << "/other/IMAGE/TaxDoc/a.pdf" << false;
    }
    void objectPaths()
    {
        QFETCH(QString, path);
        QFETCH(bool, valid);
        QCOMPARE(storage::isValidObjectPath(path), valid);
    }

    void refusedPathSendsNothing()
    {
        UploadFixture f;
        QVERIFY(!QCoro::waitFor(f.uploader->putObject(
            "a", "d", "B", "s", "/vemor-erp/IMAGE/TaxDoc/../x.pdf", "application/pdf")));
        // No PUT route is registered, so false alone could also come from a failed request. The
        // empty request list shows that the path was refused before anything was sent.
        QVERIFY(f.server.requests().isEmpty());
    }

    // The bytes of a picture or a file, signed when the store is remote: stored, the image cache is
    // told the address it is read from (a local object keeps its address when replaced); refused or
    // failed, nothing is told and the failure's toast stays.
    void storeObject_data()
    {
        QTest::addColumn<bool>("local");
        QTest::addColumn<QString>("secret");
        QTest::addColumn<int>("putStatus");
        QTest::addColumn<bool>("stored");
        QTest::addColumn<QString>("failure");
        QTest::newRow("remote") << false << "s3cret" << 200 << true << QString();
        QTest::newRow("local folder, no signature") << true << "s3cret" << 200 << true << QString();
        // Without a secret the upload ends with the same subtitle as a signature that could not be
        // fetched, even though the server here would accept the PUT.
        QTest::newRow("remote without a secret") << false << QString() << 200 << false << "无法获得签名";
        QTest::newRow("store refuses") << false << "s3cret" << 403 << false << "网络不佳";
    }
    void storeObject()
    {
        QFETCH(bool, local);
        QFETCH(QString, secret);
        QFETCH(int, putStatus);
        QFETCH(bool, stored);
        QFETCH(QString, failure);
        UploadFixture f(local);
        f.acceptUploads(putStatus);
        const QString path = QStringLiteral("/vemor-erp/IMAGE/ProductPic/P-1.jpeg");
        // Here the path comes before the secret, while putObject takes the secret before the path.
        QCOMPARE(QCoro::waitFor(f.uploader->storeObject("JPEG", path, secret, "image/jpeg")), stored);
        QCOMPARE(f.toasts.first(),
            std::make_tuple(ToastState::loading, QStringLiteral("上传中"), QStringLiteral("请稍等")));
        if (stored) {
            // Comparing the whole list also catches a second notification for the same upload.
            QCOMPARE(f.written, QStringList {f.uploader->publicAddress(path, secret)});
            QCOMPARE(std::get<1>(f.toasts.last()), QStringLiteral("hide"));
        } else {
            QVERIFY(f.written.isEmpty());
            QCOMPARE(
                f.toasts.last(), std::make_tuple(ToastState::faild, QStringLiteral("请重试传图"), failure));
        }
    }

    void avatar()
    {
        UploadFixture f;
        f.acceptUploads();
        const auto url = QCoro::waitFor(f.uploader->uploadAvatar("Uid42", f.picture()));
        QVERIFY(url);
        // The caller does not supply the secret, so the test takes it from the returned address,
        // as everything after the first '!', and then expects the same value in the Content-Secret
        // header.
        const QString secret = url->section(u'!', 1);
        // The public address drops the leading /vemor-erp that the PUT path carries.
        QCOMPARE(*url, "https://img.test/IMAGE/User/Uid42.jpeg!" + secret);
        const RecordedRequest put = f.server.requestsTo("PUT", "/vemor-erp/IMAGE/User/Uid42.jpeg").first();
        QCOMPARE(put.header("Content-Secret"), secret.toUtf8());
        QCOMPARE(put.header("Authorization"), QByteArray("UPYUN op:sig"));
        QCOMPARE(f.toasts.first(),
            std::make_tuple(ToastState::loading, QStringLiteral("上传头像中"), QStringLiteral("请稍等")));
        QCOMPARE(std::get<1>(f.toasts.last()), QStringLiteral("hide"));
    }

    void avatarFailures_data()
    {
        QTest::addColumn<bool>("emptyPicture");
        QTest::addColumn<CannedReply>("signatureReply");
        QTest::addColumn<int>("putStatus");
        QTest::addColumn<QString>("subtitle");
        // The empty picture is reported only after the signature has been requested, hence one GET
        // in this row as in the others.
        QTest::newRow("empty picture, signature still asked")
            << true << CannedReply::json(signature) << 200 << "图片不正确";
        QTest::newRow("no signature") << false << CannedReply::text("x", 502) << 200 << "无法获得签名";
        QTest::newRow("store refuses") << false << CannedReply::json(signature) << 400 << "网络不佳";
    }
    void avatarFailures()
    {
        QFETCH(bool, emptyPicture);
        QFETCH(CannedReply, signatureReply);
        QFETCH(int, putStatus);
        QFETCH(QString, subtitle);
        UploadFixture f;
        f.server.on("GET", signaturePath, signatureReply);
        // The prefix route answers a PUT to whatever object path the uploader builds.
        f.server.onPrefix("PUT", "/vemor-erp/", CannedReply::text("", putStatus));
        QVERIFY(!QCoro::waitFor(f.uploader->uploadAvatar("Uid42", emptyPicture ? QImage() : f.picture())));
        QCOMPARE(f.server.requestsTo("GET", signaturePath).size(), 1);
        QVERIFY(f.hasToast(ToastState::faild, "请重试传图", subtitle));
    }

    void queueItemCoding()
    {
        uploadQueItem item;
        item.id = QStringLiteral("q1");
        item.lineitem.id = QStringLiteral("LI-1");
        // The length is given because the data starts with a zero byte, at which a plain C string
        // would end. The 0xff byte is not valid UTF-8, so the image cannot go into JSON as text
        // and needs base64.
        item.image = QByteArray("\x00\xffpicture", 9);
        item.type = QStringLiteral("OrderPic");
        const QJsonObject json = toJson(item);
        // QJsonObject keeps its keys sorted, hence the alphabetical list.
        QCOMPARE(json.keys(), (QStringList {"id", "image", "lineitem", "type"}));
        // A failed decoding becomes a default item through valueOr, which differs from the filled
        // one and so fails the comparison.
        QCOMPARE(uploadQueItemFromJson(json).valueOr({}), item);

        QJsonObject withoutLineItem = json;
        withoutLineItem.remove("lineitem");
        QVERIFY(!uploadQueItemFromJson(withoutLineItem));
        QJsonObject badImage = json;
        // QByteArray::fromBase64 skips invalid characters by default, so refusing this text takes
        // strict decoding.
        badImage.insert("image", "*not base64*");
        QVERIFY(!uploadQueItemFromJson(badImage));
    }
};

VEMOR_TEST_MAIN(TestUploads)

} // namespace tst_uploads

#include "tst_uploads.moc"
