#include "backend/uploads.h"
#include "backendfixture.h"
#include "model/dates.h"
#include "platform/docdb/docdb.h"
#include "platform/storage/objectstore.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

namespace {

using Toasts = QList<std::tuple<ToastState, QString, QString>>;

const QJsonObject signature {{"result", "UPYUN op:sig"}, {"date", "Wed, 01 Jan 2025 00:00:00 GMT"}};
const QByteArray signaturePath = "/v1/compute/picUploadSignature";

// The backend and the object store on one loopback server, a database in memory, team "T1",
// and every toast written down ("hide" for a hidden toast).
struct UploadFixture {
    testsupport::LoopbackServer server;
    QTemporaryDir dir;
    std::unique_ptr<docdb::Database> db = docdb::Database::openInMemory().value();
    std::unique_ptr<storage::ObjectStore> objects;
    Toasts toasts;
    QString team = QStringLiteral("T1");
    QList<Brand> brands;
    std::unique_ptr<Uploader> uploader;

    // Time-outs long enough for a loaded machine; the tests of a time-out pass short ones.
    explicit UploadFixture(bool local = false, std::chrono::milliseconds putTimeout = 7000ms,
        std::chrono::milliseconds signatureTimeout = 7000ms)
    {
        storage::ObjectStoreConfig config;
        config.host = local ? QString() : server.origin();
        config.localRoot = dir.filePath(QStringLiteral("objects"));
        config.timeout = putTimeout;
        objects = std::make_unique<storage::ObjectStore>(config);
        Uploader::Options options;
        options.backendHost = server.origin();
        options.objectStore = objects.get();
        options.publicBase = QStringLiteral("https://img.test");
        options.db = db.get();
        options.currentTeamId = [this] { return team; };
        options.brandList = [this] { return brands; };
        options.jpegData = [](const QImage &image, int) -> std::optional<QByteArray> {
            if (image.isNull()) return std::nullopt;
            return QByteArray("JPEG") + QByteArray::number(image.width());
        };
        options.toasts.present = [this](ToastState state, const QString &title, const QString &subtitle) {
            toasts.append({state, title, subtitle});
        };
        options.toasts.hide = [this] { toasts.append({ToastState::ok, QStringLiteral("hide"), QString()}); };
        options.signatureTimeout = signatureTimeout;
        options.clock = [] { return qint64(1717200000); }; // 2024-06-01 UTC
        uploader = std::make_unique<Uploader>(options);
    }

    // The backend signs everything and the object store takes every PUT with `putStatus`.
    void acceptUploads(int putStatus = 200)
    {
        server.on("GET", signaturePath, CannedReply::json(signature));
        server.onPrefix("PUT", "/vemor-erp/", CannedReply::text("", putStatus));
    }

    void routePut(const QString &path) { server.on("PUT", path.toUtf8(), CannedReply::text("")); }

    QList<RecordedRequest> puts() const
    {
        QList<RecordedRequest> out;
        for (const RecordedRequest &request : server.requests()) {
            if (request.method == "PUT") out.append(request);
        }
        return out;
    }

    bool hasToast(ToastState state, const QString &title, const QString &subtitle) const
    {
        return toasts.contains(std::make_tuple(state, title, subtitle));
    }

    std::optional<Document> record(const QString &path) const
    {
        const auto snapshot = db->document(path).get();
        if (!snapshot || !snapshot->exists()) return std::nullopt;
        auto decoded = fromJson<Document>(snapshot->data());
        if (!decoded) return std::nullopt;
        return std::move(decoded).value();
    }

    QImage picture() const
    {
        QImage image(12, 8, QImage::Format_RGB32);
        image.fill(Qt::red);
        return image;
    }

    // Empties the whole queue of events, so hiding toasts queued by the uploads is seen.
    static void settle() { QTest::qWait(0); }
};

Document pdfDocument(const QString &ext, const QString &team = QStringLiteral("OTHER"))
{
    Document document;
    document.id = QStringLiteral("D1");
    document.category = QStringLiteral("TaxDoc");
    document.path = storagePath(document.category, document.id, ext);
    document.url = QStringLiteral("https://img.test/IMAGE/TaxDoc/D1.") + ext + QStringLiteral("!s3cret");
    document.TeamId = team;
    document.meta.ext = ext;
    return document;
}

} // namespace

class TestUploads : public QObject {
    Q_OBJECT
private Q_SLOTS:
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
        QTest::newRow("rounded down") << qint64(999) << qint64(1000) << "99.0%";
        QTest::newRow("no floating point slip") << qint64(29) << qint64(100) << "29.0%";
        QTest::newRow("done") << qint64(1000) << qint64(1000) << "100.0%";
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
        const auto got = QCoro::waitFor(
            f.uploader->requestUploadSignature(signatureForm("/vemor-erp/IMAGE/TaxDoc/D1.pdf")));
        QVERIFY(got);
        QCOMPARE(got->result, QStringLiteral("UPYUN op:sig"));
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
        QTest::newRow("error status, both members") << CannedReply::json(signature, 403) << true << 7000;
        QTest::newRow("no date") << CannedReply::json(QJsonObject {{"result", "r"}}) << false << 7000;
        QTest::newRow("empty body") << CannedReply::text("") << false << 7000;
        QTest::newRow("not JSON") << CannedReply::text("<html>") << false << 7000;
        QTest::newRow("no answer within the time-out") << CannedReply::silent() << false << 300;
        QTest::newRow("connection dropped") << CannedReply::drop() << false << 7000;
    }
    void signatureReplies()
    {
        QFETCH(CannedReply, reply);
        QFETCH(bool, accepted);
        QFETCH(int, timeoutMs);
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
        const QList<QByteArray> ours {
            "authorization", "date", "content-type", "host", "content-length", "content-secret"};
        QList<QByteArray> sent = put.headerNames();
        sent.removeIf([&](const QByteArray &name) { return !ours.contains(name); });
        QCOMPARE(sent, ours);
        QCOMPARE(put.header("Authorization"), QByteArray("UPYUN op:sig"));
        QCOMPARE(put.header("Date"), QByteArray("Wed, 01 Jan 2025"));
        QCOMPARE(put.header("Host"), f.server.authority().toUtf8());
        QCOMPARE(put.header("Content-Length"), QByteArray("5"));
        QCOMPARE(put.header("Content-Secret"), QByteArray("s3cret"));
        QCOMPARE(f.toasts.first(),
            std::make_tuple(ToastState::loading, QStringLiteral("上传图片"), QStringLiteral("请稍等")));
        QCOMPARE(f.toasts.last(),
            std::make_tuple(ToastState::loading, QStringLiteral("上传图片"), QStringLiteral("100.0%")));
    }

    void putOutcome_data()
    {
        QTest::addColumn<CannedReply>("reply");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("timeoutMs");
        QTest::newRow("200") << CannedReply::text("") << true << 7000;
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
        UploadFixture f(false, std::chrono::milliseconds(timeoutMs));
        f.server.on("PUT", "/vemor-erp/IMAGE/QAImages/Q1.jpeg", reply);
        QCOMPARE(QCoro::waitFor(f.uploader->putObject(
                     "a", "d", "B", "s", "/vemor-erp/IMAGE/QAImages/Q1.jpeg", "image/jpeg")),
            ok);
    }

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
        QVERIFY(f.server.requests().isEmpty());
    }

    // Only "pdf" in lower case is sent as a PDF; the record goes under the current team.
    void documentData_data()
    {
        QTest::addColumn<QString>("ext");
        QTest::addColumn<QByteArray>("contentType");
        QTest::newRow("pdf") << "pdf" << QByteArray("application/pdf");
        QTest::newRow("PDF in capitals") << "PDF" << QByteArray("image/jpeg");
        QTest::newRow("jpeg") << "jpeg" << QByteArray("image/jpeg");
    }
    void documentData()
    {
        QFETCH(QString, ext);
        QFETCH(QByteArray, contentType);
        UploadFixture f;
        f.server.on("GET", signaturePath, CannedReply::json(signature));
        const Document document = pdfDocument(ext);
        f.routePut(document.path);
        const auto url = QCoro::waitFor(f.uploader->uploadDocumentData("PDFDATA", document));
        QCOMPARE(url, std::optional<QString>(document.url));
        const RecordedRequest put = f.server.requestsTo("PUT", document.path.toUtf8()).first();
        QCOMPARE(put.header("Content-Type"), contentType);
        QCOMPARE(put.header("Content-Secret"), QByteArray("s3cret"));
        QCOMPARE(f.server.requestsTo("GET", signaturePath).first().query,
            "method=PUT&uri=" + document.path.toUtf8());
        QCOMPARE(f.record("DOCUMENTS/T1/TaxDoc/D1"), std::optional<Document>(document));
        QVERIFY(!f.record("DOCUMENTS/OTHER/TaxDoc/D1"));
        QCOMPARE(f.toasts.first(),
            std::make_tuple(ToastState::loading, QStringLiteral("上传中"), QStringLiteral("请稍等")));
        QCOMPARE(std::get<1>(f.toasts.last()), QStringLiteral("hide"));
    }

    void documentDataFailures_data()
    {
        QTest::addColumn<CannedReply>("signatureReply");
        QTest::addColumn<int>("putStatus");
        QTest::addColumn<QString>("team");
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<int>("puts");
        QTest::newRow("no signature") << CannedReply::text("", 500) << 200 << "T1"
                                      << "无法获得签名" << 0;
        QTest::newRow("store refuses") << CannedReply::json(signature) << 403 << "T1"
                                       << "网络不佳" << 1;
        QTest::newRow("record cannot be written") << CannedReply::json(signature) << 200 << ""
                                                  << "无法保存记录" << 1;
    }
    void documentDataFailures()
    {
        QFETCH(CannedReply, signatureReply);
        QFETCH(int, putStatus);
        QFETCH(QString, team);
        QFETCH(QString, subtitle);
        QFETCH(int, puts);
        UploadFixture f;
        f.team = team;
        f.server.on("GET", signaturePath, signatureReply);
        const Document document = pdfDocument("pdf");
        f.server.on("PUT", document.path.toUtf8(), CannedReply::text("", putStatus));
        QVERIFY(!QCoro::waitFor(f.uploader->uploadDocumentData("PDFDATA", document)));
        QCOMPARE(f.server.requestsTo("PUT", document.path.toUtf8()).size(), puts);
        QVERIFY(f.hasToast(ToastState::faild, QStringLiteral("请重试传图"), subtitle));
    }

    void documentWithoutSecretIsRefused()
    {
        UploadFixture f;
        f.server.on("GET", signaturePath, CannedReply::json(signature));
        Document document = pdfDocument("pdf");
        document.url = QStringLiteral("https://img.test/IMAGE/TaxDoc/D1.pdf!");
        QVERIFY(!QCoro::waitFor(f.uploader->uploadDocumentData("PDFDATA", document)));
        QVERIFY(f.server.requests().isEmpty());
    }

    // Unreadable files are skipped and not counted; each stored file gets its own record.
    void uploadFiles()
    {
        UploadFixture f;
        f.acceptUploads();
        const QString pdf = f.dir.filePath("invoice.PDF");
        const QString photo = f.dir.filePath("photo.jpeg");
        for (const QString &name : {pdf, photo}) {
            QFile file(name);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("bytes of " + name.toUtf8());
        }
        const QList<QUrl> files {QUrl::fromLocalFile(pdf), QUrl::fromLocalFile(f.dir.filePath("missing.pdf")),
            QUrl::fromLocalFile(photo)};
        DocumentBindRelation bind;
        bind.transaction = {"TX1"};
        DocumentMeta meta;
        meta.docNum = QStringLiteral("No.7");
        meta.issuer = QStringLiteral("Shop");
        meta.amount = Decimal(42);
        meta.validForTax = true;
        const qint64 date = 1707004800; // 4 February 2024
        const QList<Document> stored = QCoro::waitFor(
            f.uploader->uploadFile(files, documentTaxTypes::Receipt, "TaxDoc", bind, "TX1", date, meta));
        f.settle();

        QCOMPARE(stored.size(), 2);
        QCOMPARE(f.puts().size(), 2);
        QVERIFY(f.hasToast(ToastState::loading, "上传中", "请稍等"));
        QVERIFY(f.hasToast(ToastState::loading, "上传图片", "1/2"));
        QVERIFY(f.hasToast(ToastState::loading, "上传图片", "2/2"));
        // The file that could not be read is told last, not buried under the progress count.
        QCOMPARE(f.toasts.last(),
            std::make_tuple(
                ToastState::faild, QStringLiteral("上传失败"), QStringLiteral("1 个文件未上传，请重试")));

        // The caller's id names the first file only; the second gets an id of its own.
        QCOMPARE(stored[0].id, QStringLiteral("TX1"));
        QCOMPARE(stored[1].id.size(), 32);
        QVERIFY(stored[1].id != stored[0].id);
        for (const Document &document : stored) {
            QCOMPARE(f.record("DOCUMENTS/T1/TaxDoc/" + document.id), std::optional<Document>(document));
            QCOMPARE(document.TeamId, QStringLiteral("T1"));
            QCOMPARE(document.meta.type, QStringLiteral("Receipt"));
            QCOMPARE(document.meta.physicalMonth, fiscalMonthString(date));
            QCOMPARE(document.meta.docNum, QStringLiteral("No.7"));
            QCOMPARE(document.meta.amount, Decimal(42));
            QVERIFY(document.meta.validForTax);
            QCOMPARE(document.bind, bind);
            const QString secret = document.url.section(u'!', 1);
            QCOMPARE(secret.size(), 32);
            QVERIFY(secret != document.id);
            QCOMPARE(document.url, "https://img.test" + document.path.mid(10) + "!" + secret);
        }
        // The extension is kept as written, and a PDF in capitals goes as a JPEG.
        QCOMPARE(stored[0].path, QStringLiteral("/vemor-erp/IMAGE/TaxDoc/TX1.PDF"));
        QCOMPARE(stored[0].meta.ext, QStringLiteral("PDF"));
        QCOMPARE(f.server.requestsTo("PUT", "/vemor-erp/IMAGE/TaxDoc/TX1.PDF").first().header("Content-Type"),
            QByteArray("image/jpeg"));
    }

    void uploadFileTypes_data()
    {
        QTest::addColumn<documentTaxTypes>("taxType");
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("type");
        QTest::newRow("invoice") << documentTaxTypes::Invoice << "TaxDoc"
                                 << "Invoice";
        QTest::newRow("quality photo as receipt") << documentTaxTypes::Receipt << "QAImages"
                                                  << "Receipt";
    }
    void uploadFileTypes()
    {
        QFETCH(documentTaxTypes, taxType);
        QFETCH(QString, category);
        QFETCH(QString, type);
        UploadFixture f;
        f.acceptUploads();
        const QString name = f.dir.filePath("a.jpeg");
        QFile file(name);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("x");
        file.close();
        const auto stored = QCoro::waitFor(
            f.uploader->uploadFile({QUrl::fromLocalFile(name)}, taxType, category, {}, {}, 1707004800, {}));
        QCOMPARE(stored.size(), 1);
        QCOMPARE(stored[0].meta.type, type);
        QVERIFY(f.record("DOCUMENTS/T1/" + category + "/" + stored[0].id));
    }

    void uploadFileFailuresGoOn()
    {
        UploadFixture f;
        f.acceptUploads(500);
        QList<QUrl> files;
        for (const char *name : {"a.pdf", "b.pdf"}) {
            QFile file(f.dir.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("x");
            files.append(QUrl::fromLocalFile(file.fileName()));
        }
        const auto stored = QCoro::waitFor(
            f.uploader->uploadFile(files, documentTaxTypes::Invoice, "TaxDoc", {}, {}, 1707004800, {}));
        QVERIFY(stored.isEmpty());
        QCOMPARE(f.puts().size(), 2);
        QVERIFY(f.hasToast(ToastState::faild, "请重试传图", "网络不佳"));
        QVERIFY(f.hasToast(ToastState::loading, "上传图片", "2/2"));
        // The last progress count came after each failure's toast: the failure is what stays up.
        QCOMPARE(f.toasts.last(),
            std::make_tuple(
                ToastState::faild, QStringLiteral("上传失败"), QStringLiteral("2 个文件未上传，请重试")));
    }

    void uploadNoFiles()
    {
        UploadFixture f;
        QVERIFY(QCoro::waitFor(
            f.uploader->uploadFile({}, documentTaxTypes::Invoice, "TaxDoc", {}, {}, 1707004800, {}))
                    .isEmpty());
        QVERIFY(f.toasts.isEmpty());
    }

    void lineItemPicture()
    {
        UploadFixture f;
        f.acceptUploads();
        OrderLineItem item;
        item.id = QStringLiteral("LI-1");
        item.bindOrder = QStringLiteral("O-1");
        item.bindContact = QStringLiteral("C-1");
        item.brand = QStringLiteral("Jil Sander");
        QVERIFY(f.db->document("ORDER/T1/Order/O-1/LineItems/LI-1").set(toJson(item)));

        const auto first = QCoro::waitFor(f.uploader->uploadImage(f.picture(), Product(), item, "OrderPic"));
        QVERIFY(first);
        const QString path = QStringLiteral("/vemor-erp/IMAGE/OrderPic/LI-1.jpeg");
        const QString secret = first->section(u'!', 1);
        QCOMPARE(secret.size(), 32);
        QCOMPARE(*first, "https://img.test/IMAGE/OrderPic/LI-1.jpeg!" + secret);
        QCOMPARE(f.server.requestsTo("PUT", path.toUtf8()).first().body, QByteArray("JPEG12"));

        const Document record = *f.record("DOCUMENTS/T1/OrderPic/LI-1");
        QCOMPARE(record.url, *first);
        QCOMPARE(record.path, path);
        QCOMPARE(record.meta.type, QStringLiteral("none"));
        QCOMPARE(record.meta.ext, QStringLiteral("jpeg"));
        QCOMPARE(record.meta.physicalMonth, fiscalMonthString(1717200000));
        QCOMPARE(record.bind.order, QStringList {"O-1"});
        QCOMPARE(record.bind.lineItem, QStringList {"LI-1"});
        QCOMPARE(record.bind.client, QStringList {"C-1"});
        QCOMPARE(record.bind.brand, QStringList {"Jil Sander"});
        QVERIFY(record.bind.product.isEmpty());
        const QJsonObject stored = f.db->document("ORDER/T1/Order/O-1/LineItems/LI-1").get()->data();
        QCOMPARE(stored.value("image").toString(), *first);
        QCOMPARE(stored.value("imageRef").toString(), path);

        // A second picture keeps the path and the record id, with a new address.
        const auto second = QCoro::waitFor(f.uploader->uploadImage(f.picture(), Product(), item, "OrderPic"));
        QVERIFY(second && *second != *first);
        QCOMPARE(f.db->document("ORDER/T1/Order/O-1/LineItems/LI-1").get()->data().value("image").toString(),
            *second);
        QCOMPARE(f.record("DOCUMENTS/T1/OrderPic/LI-1")->url, *second);
        f.settle();
        QCOMPARE(std::get<1>(f.toasts.last()), QStringLiteral("hide"));
    }

    void pictureForMissingLineItem()
    {
        UploadFixture f;
        f.acceptUploads();
        OrderLineItem item;
        item.id = QStringLiteral("LI-9");
        item.bindOrder = QStringLiteral("O-9");
        QVERIFY(QCoro::waitFor(f.uploader->uploadImage(f.picture(), Product(), item, "OrderPic")));
        QVERIFY(f.record("DOCUMENTS/T1/OrderPic/LI-9"));
        QVERIFY(!f.db->document("ORDER/T1/Order/O-9/LineItems/LI-9").get()->exists());
    }

    void productPicture_data()
    {
        QTest::addColumn<QString>("bindBrand");
        QTest::addColumn<QStringList>("brandBinding");
        QTest::newRow("known brand") << "CELINE" << QStringList {"CELINE"};
        QTest::newRow("unknown brand binds one empty id") << "celine" << QStringList {""};
    }
    void productPicture()
    {
        QFETCH(QString, bindBrand);
        QFETCH(QStringList, brandBinding);
        UploadFixture f;
        f.acceptUploads();
        f.brands = {Brand {"B1", "CELINE", true}};
        Product product;
        product.id = QStringLiteral("P-1");
        product.teamId = QStringLiteral("T1");
        product.meta.bindBrand = bindBrand;
        QVERIFY(f.db->document("STOCK/T1/Product/P-1").set(toJson(product)));
        const auto url = QCoro::waitFor(f.uploader->uploadImage(f.picture(), product, {}, "ProductPic"));
        QVERIFY(url);
        const Document record = *f.record("DOCUMENTS/T1/ProductPic/P-1");
        QCOMPARE(record.bind.brand, brandBinding);
        QCOMPARE(record.bind.product, QStringList {"P-1"});
        QCOMPARE(f.db->document("STOCK/T1/Product/P-1").get()->get("meta.image").toString(), *url);
    }

    void taxPictureIsNamedBySecret()
    {
        UploadFixture f;
        f.acceptUploads();
        const auto url = QCoro::waitFor(f.uploader->uploadImage(f.picture(), {}, {}, "QAImages"));
        QVERIFY(url);
        const QString secret = url->section(u'!', 1);
        QVERIFY(url->endsWith("/IMAGE/QAImages/" + secret + ".jpeg!" + secret));
        QVERIFY(f.record("DOCUMENTS/T1/QAImages/" + secret));
    }

    void emptyPictureUploadsNothing()
    {
        UploadFixture f;
        f.acceptUploads();
        QVERIFY(!QCoro::waitFor(f.uploader->uploadImage(QImage(), {}, {}, "OrderPic")));
        QVERIFY(f.server.requests().isEmpty());
    }

    void avatar()
    {
        UploadFixture f;
        f.acceptUploads();
        const auto url = QCoro::waitFor(f.uploader->uploadAvatar("Uid42", f.picture()));
        QVERIFY(url);
        const QString secret = url->section(u'!', 1);
        QCOMPARE(*url, "https://img.test/IMAGE/User/Uid42.jpeg!" + secret);
        const RecordedRequest put = f.server.requestsTo("PUT", "/vemor-erp/IMAGE/User/Uid42.jpeg").first();
        QCOMPARE(put.header("Content-Secret"), secret.toUtf8());
        QCOMPARE(put.header("Authorization"), QByteArray("UPYUN op:sig"));
        QCOMPARE(f.toasts.first(),
            std::make_tuple(ToastState::loading, QStringLiteral("上传头像中"), QStringLiteral("请稍等")));
        QCOMPARE(std::get<1>(f.toasts.last()), QStringLiteral("hide"));
        QVERIFY(!f.db->document("USER/Uid42").get()->exists());
    }

    void avatarFailures_data()
    {
        QTest::addColumn<bool>("emptyPicture");
        QTest::addColumn<CannedReply>("signatureReply");
        QTest::addColumn<int>("putStatus");
        QTest::addColumn<QString>("subtitle");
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
        f.server.onPrefix("PUT", "/vemor-erp/", CannedReply::text("", putStatus));
        QVERIFY(!QCoro::waitFor(f.uploader->uploadAvatar("Uid42", emptyPicture ? QImage() : f.picture())));
        QCOMPARE(f.server.requestsTo("GET", signaturePath).size(), 1);
        QVERIFY(f.hasToast(ToastState::faild, "请重试传图", subtitle));
    }

    // Without an object-store host the files land in the local object folder, unsigned.
    void localObjectFolder()
    {
        UploadFixture f(true);
        OrderLineItem item;
        item.id = QStringLiteral("LI-1");
        item.bindOrder = QStringLiteral("O-1");
        const auto url = QCoro::waitFor(f.uploader->uploadImage(f.picture(), {}, item, "OrderPic"));
        QVERIFY(url);
        QVERIFY(f.server.requests().isEmpty());
        const QString file = f.dir.filePath("objects/IMAGE/OrderPic/LI-1.jpeg");
        QCOMPARE(*url, QUrl::fromLocalFile(file).toString());
        QFile stored(file);
        QVERIFY(stored.open(QIODevice::ReadOnly));
        QCOMPARE(stored.readAll(), QByteArray("JPEG12"));
        QCOMPARE(f.record("DOCUMENTS/T1/OrderPic/LI-1")->url, *url);
    }

    void queueItemCoding()
    {
        uploadQueItem item;
        item.id = QStringLiteral("q1");
        item.lineitem.id = QStringLiteral("LI-1");
        item.image = QByteArray("\x00\xffpicture", 9);
        item.type = QStringLiteral("OrderPic");
        const QJsonObject json = toJson(item);
        QCOMPARE(json.keys(), (QStringList {"id", "image", "lineitem", "type"}));
        QCOMPARE(uploadQueItemFromJson(json).valueOr({}), item);

        QJsonObject withoutLineItem = json;
        withoutLineItem.remove("lineitem");
        QVERIFY(!uploadQueItemFromJson(withoutLineItem));
        QJsonObject badImage = json;
        badImage.insert("image", "*not base64*");
        QVERIFY(!uploadQueItemFromJson(badImage));
    }
};

QTEST_MAIN(TestUploads)
#include "tst_uploads.moc"
