/*
 * Drives document and picture uploads from the call to the object store and on to the database
 * record. A case builds a fixture, scripts the server's replies before it starts the upload, and
 * runs the coroutine to its end with QCoro::waitFor. It then compares what came back with the
 * requests the server saw, the record stored under the team's path and the toasts raised. Replies
 * have to be in place first, because the upload talks to the loopback server while waitFor runs.
 * The last case takes the same road through a whole FirestoreManager instead of the bare uploader.
 */
#include "backend/backendfixture.h"
#include "backend/uploaderfixture.h"
#include "backend/uploads.h"
#include "documents/data/documentuploads.h"
#include "model/dates.h"
#include "model/docpaths.h"
#include "platform/docdb/docdb.h"
#include "platform/storage/objectstore.h"
#include "store/storefixture.h"
#include "store/teammodel.h"
#include "store/usermodel.h"
#include "support/eventloop.h"
#include "support/testmain.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

namespace tst_documentuploads {

namespace {

using testsupport::Toasts;
const QJsonObject &signature = testsupport::uploadSignature;
const QByteArray &signaturePath = testsupport::uploadSignaturePath;

// The shared upload fixture over a database in memory, team "T1".
struct UploadFixture : testsupport::UploaderFixture {
    // Declared before uploads, which is handed a reference to this database: members are destroyed
    // in reverse order, so uploads goes first and never outlives what it refers to.
    std::unique_ptr<docdb::Database> db = docdb::Database::openInMemory().value();
    // Read through the constructor's lambda on each call, so a test may change it after the
    // fixture is built and the next upload sees the new team.
    QString team = QStringLiteral("T1");
    std::optional<DocumentUploads> uploads;

    // With local set, uploaderOptions leaves the uploader writing into a folder under dir, and the
    // server is not contacted.
    explicit UploadFixture(bool local = false)
    {
        // The lambda captures this, so the fixture must stay where it was built. Built in the
        // body, when the base class, db and team are ready for use.
        uploads.emplace(
            std::make_shared<Uploader>(uploaderOptions(local)), DocumentRecords(*db, [this] { return team; }));
    }

    // Reads back what an upload stored, decoded to a Document so that it can be compared whole. A
    // failed read, an absent record and one that does not decode all give nullopt, so a negated
    // check cannot tell these apart.
    std::optional<Document> record(const QString &path) const
    {
        const auto snapshot = db->document(path).get();
        if (!snapshot || !snapshot->exists()) return std::nullopt;
        auto decoded = fromJson<Document>(snapshot->data());
        if (!decoded) return std::nullopt;
        return std::move(decoded).value();
    }

};

// The default team differs from the fixture's T1 on purpose: a record found under T1 then proves
// that the path follows the current team and not the document's own field.
Document pdfDocument(const QString &ext, const QString &team = QStringLiteral("OTHER"))
{
    Document document;
    document.id = QStringLiteral("D1");
    document.category = QStringLiteral("TaxDoc");
    document.path = storagePath(document.category, document.id, ext);
    // The part after the exclamation mark is the secret. The upload takes it out of the URL and
    // sends it as the Content-Secret header, so this text and the header check in documentData
    // must agree.
    document.url = QStringLiteral("https://img.test/IMAGE/TaxDoc/D1.") + ext + QStringLiteral("!s3cret");
    document.TeamId = team;
    document.meta.ext = ext;
    return document;
}

} // namespace

// Files and pictures as Document records over the uploader, against a loopback backend and object
// store and a database in memory.
class TestDocumentUploads : public QObject {
    Q_OBJECT
private Q_SLOTS:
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
        const auto url = QCoro::waitFor(f.uploads->uploadDocumentData("PDFDATA", document));
        QCOMPARE(url, std::optional<QString>(document.url));
        const RecordedRequest put = f.server.requestsTo("PUT", document.path.toUtf8()).first();
        QCOMPARE(put.header("Content-Type"), contentType);
        QCOMPARE(put.header("Content-Secret"), QByteArray("s3cret"));
        // The signature is asked for one method and one object path, so it has to name the same
        // path as the PUT.
        QCOMPARE(f.server.requestsTo("GET", signaturePath).first().query,
            "method=PUT&uri=" + document.path.toUtf8());
        // The stored record equals the document passed in, while its place in the database comes
        // from the fixture's team.
        QCOMPARE(f.record("DOCUMENTS/T1/TaxDoc/D1"), std::optional<Document>(document));
        QVERIFY(!f.record("DOCUMENTS/OTHER/TaxDoc/D1"));
        QCOMPARE(f.toasts.first(),
            std::make_tuple(ToastState::loading, QStringLiteral("上传中"), QStringLiteral("请稍等")));
        // Element 1 of a toast is its title; a last title of hide means the loading toast was
        // taken down after success.
        QCOMPARE(std::get<1>(f.toasts.last()), QStringLiteral("hide"));
    }

    void documentDataFailures_data()
    {
        // The rows fail one step later each time: signature, PUT, record. The puts column shows
        // how far the upload got, 0 when no signature came and 1 once the object was sent.
        QTest::addColumn<CannedReply>("signatureReply");
        QTest::addColumn<int>("putStatus");
        QTest::addColumn<QString>("team");
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<int>("puts");
        QTest::newRow("no signature") << CannedReply::text("", 500) << 200 << "T1"
                                      << "无法获得签名" << 0;
        QTest::newRow("store refuses") << CannedReply::json(signature) << 403 << "T1"
                                       << "网络不佳" << 1;
        // Signature and PUT both succeed here and only the record write fails, so one put is
        // counted although the upload returns nothing.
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
        // Set after construction, which works because the team is looked up at the time of the
        // call.
        f.team = team;
        f.server.on("GET", signaturePath, signatureReply);
        const Document document = pdfDocument("pdf");
        f.server.on("PUT", document.path.toUtf8(), CannedReply::text("", putStatus));
        QVERIFY(!QCoro::waitFor(f.uploads->uploadDocumentData("PDFDATA", document)));
        QCOMPARE(f.server.requestsTo("PUT", document.path.toUtf8()).size(), puts);
        QVERIFY(f.hasToast(ToastState::faild, QStringLiteral("请重试传图"), subtitle));
    }

    void documentWithoutSecretIsRefused()
    {
        UploadFixture f;
        f.server.on("GET", signaturePath, CannedReply::json(signature));
        Document document = pdfDocument("pdf");
        // Nothing follows the exclamation mark, so the document carries no secret to send.
        document.url = QStringLiteral("https://img.test/IMAGE/TaxDoc/D1.pdf!");
        QVERIFY(!QCoro::waitFor(f.uploads->uploadDocumentData("PDFDATA", document)));
        // The refusal comes before the signature request. A reply for it is scripted above, so an
        // empty list means that nothing was asked, not that the server failed to answer.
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
            // The file goes out of scope at the end of each pass, and its destructor flushes and
            // closes it before the upload reads it.
            QFile file(name);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("bytes of " + name.toUtf8());
        }
        // The missing file stands between two good ones, to show that the upload carries on past
        // it. Progress then runs 1/2 and 2/2, not out of 3.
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
            f.uploads->uploadFile(files, documentTaxTypes::Receipt, "TaxDoc", bind, "TX1", date, meta));
        f.settle();

        // QCOMPARE leaves the test on failure, so this check also guards the indexing of stored
        // below.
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
            // The expected month comes from the same helper, so this checks that the caller's date
            // reaches the record, not how a month is written.
            QCOMPARE(document.meta.physicalMonth, fiscalMonthString(date));
            QCOMPARE(document.meta.docNum, QStringLiteral("No.7"));
            QCOMPARE(document.meta.amount, Decimal(42));
            QVERIFY(document.meta.validForTax);
            QCOMPARE(document.bind, bind);
            // Takes everything after the first exclamation mark, the secret made for this file. It
            // must differ from the id, which is visible in the path.
            const QString secret = document.url.section(u'!', 1);
            QCOMPARE(secret.size(), 32);
            QVERIFY(secret != document.id);
            // mid(10) drops the path's first segment, ten characters with its slash: for the first
            // file this leaves /IMAGE/TaxDoc/TX1.PDF, to which the host and the secret are added.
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
        // Tax type and category are independent: the first ends up in meta.type, the second in the
        // path of the record. The second row pairs a receipt with a category other than TaxDoc to
        // show it.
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
        // The file is still in scope when the upload starts, so it must be closed by hand or the
        // written byte could still sit in the buffer.
        file.close();
        // No id is given, so one is generated, and the record below has to be looked up by the id
        // that came back.
        const auto stored = QCoro::waitFor(
            f.uploads->uploadFile({QUrl::fromLocalFile(name)}, taxType, category, {}, {}, 1707004800, {}));
        QCOMPARE(stored.size(), 1);
        QCOMPARE(stored[0].meta.type, type);
        QVERIFY(f.record("DOCUMENTS/T1/" + category + "/" + stored[0].id));
    }

    void uploadFileFailuresGoOn()
    {
        UploadFixture f;
        // The PUTs are answered with 500, so both files can be read and signed for but neither is
        // stored.
        f.acceptUploads(500);
        QList<QUrl> files;
        for (const char *name : {"a.pdf", "b.pdf"}) {
            QFile file(f.dir.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("x");
            files.append(QUrl::fromLocalFile(file.fileName()));
        }
        const auto stored = QCoro::waitFor(
            f.uploads->uploadFile(files, documentTaxTypes::Invoice, "TaxDoc", {}, {}, 1707004800, {}));
        QVERIFY(stored.isEmpty());
        // Both files were tried: the first failure does not end the loop.
        QCOMPARE(f.puts().size(), 2);
        QVERIFY(f.hasToast(ToastState::faild, "请重试传图", "网络不佳"));
        // The count follows files attempted, not files stored, so it reaches 2/2 even though none
        // succeeded.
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
            f.uploads->uploadFile({}, documentTaxTypes::Invoice, "TaxDoc", {}, {}, 1707004800, {}))
                    .isEmpty());
        // An empty list raises neither a loading toast nor a failure summary.
        QVERIFY(f.toasts.isEmpty());
    }

    // A picture named by its record's id (a line item's, a product's) keeps its path and record when
    // replaced, with a new address; the record is bound as the area asked.
    void pictureNamedById()
    {
        UploadFixture f;
        f.acceptUploads();
        DocumentBindRelation bind;
        bind.order = {"O-1"};
        bind.lineItem = {"LI-1"};
        bind.client = {"C-1"};
        bind.brand = {"Jil Sander"};

        const auto first = QCoro::waitFor(f.uploads->uploadPicture(f.picture(), "OrderPic", "LI-1", bind));
        QVERIFY(first);
        const QString path = QStringLiteral("/vemor-erp/IMAGE/OrderPic/LI-1.jpeg");
        const QString secret = first->url.section(u'!', 1);
        QCOMPARE(secret.size(), 32);
        QCOMPARE(first->url, "https://img.test/IMAGE/OrderPic/LI-1.jpeg!" + secret);
        // The fixture yields these six fixed bytes rather than a real JPEG, which lets the body be
        // compared exactly.
        QCOMPARE(f.server.requestsTo("PUT", path.toUtf8()).first().body, QByteArray("JPEG12"));

        const Document record = *f.record("DOCUMENTS/T1/OrderPic/LI-1");
        QCOMPARE(record, *first);
        QCOMPARE(record.path, path);
        QCOMPARE(record.meta.type, QStringLiteral("none"));
        QCOMPARE(record.meta.ext, QStringLiteral("jpeg"));
        // uploadPicture is given no date, so the month cannot come from the caller; 1717200000 is
        // 1 June 2024, 00:00 UTC.
        QCOMPARE(record.meta.physicalMonth, fiscalMonthString(1717200000));
        QCOMPARE(record.bind, bind);
        // One upload announces its address exactly once.
        QCOMPARE(f.written, QStringList {first->url});

        // A second picture keeps the path and the record id, with a new address.
        const auto second = QCoro::waitFor(f.uploads->uploadPicture(f.picture(), "OrderPic", "LI-1", bind));
        // The path is fixed by category and id, so only a fresh secret can make the two addresses
        // differ.
        QVERIFY(second && second->url != first->url);
        QCOMPARE(second->path, path);
        // The second upload overwrote the record, which now holds the newer address.
        QCOMPARE(f.record("DOCUMENTS/T1/OrderPic/LI-1")->url, second->url);
        f.settle();
        QCOMPARE(std::get<1>(f.toasts.last()), QStringLiteral("hide"));
    }

    // With no id passed, the secret names both the object and the record. This differs from
    // uploadFile, where a generated id and the secret must not be the same.
    void taxPictureIsNamedBySecret()
    {
        UploadFixture f;
        f.acceptUploads();
        const auto stored = QCoro::waitFor(f.uploads->uploadPicture(f.picture(), "QAImages", QString(), {}));
        QVERIFY(stored);
        const QString secret = stored->url.section(u'!', 1);
        QVERIFY(stored->url.endsWith("/IMAGE/QAImages/" + secret + ".jpeg!" + secret));
        QVERIFY(f.record("DOCUMENTS/T1/QAImages/" + secret));
    }

    void emptyPictureUploadsNothing()
    {
        UploadFixture f;
        f.acceptUploads();
        // A null image is turned down before any request goes out, although the server is ready to
        // accept uploads.
        QVERIFY(!QCoro::waitFor(f.uploads->uploadPicture(QImage(), "OrderPic", "LI-1", {})));
        QVERIFY(f.server.requests().isEmpty());
    }

    // Without an object-store host the files land in the local object folder, unsigned.
    void localObjectFolder()
    {
        UploadFixture f(true);
        const auto stored = QCoro::waitFor(f.uploads->uploadPicture(f.picture(), "OrderPic", "LI-1", {}));
        QVERIFY(stored);
        QVERIFY(f.server.requests().isEmpty());
        const QString file = f.dir.filePath("objects/IMAGE/OrderPic/LI-1.jpeg");
        // The address is a plain file URL with no secret after it, so replacing the picture would
        // not change it.
        QCOMPARE(stored->url, QUrl::fromLocalFile(file).toString());
        QFile in(file);
        QVERIFY(in.open(QIODevice::ReadOnly));
        QCOMPARE(in.readAll(), QByteArray("JPEG12"));
        QCOMPARE(f.record("DOCUMENTS/T1/OrderPic/LI-1")->url, stored->url);
        // The same address stays: what shows it hears that it changed.
        QCOMPARE(f.written, QStringList {stored->url});
    }

    // The store's road into the local object folder tells its progress at once, before the upload
    // ends: once every toast it raised is in, none is left up.
    void localPictureUploadsLeaveNoLoadingToast()
    {
        StoreFixture f;
        FirestoreManager &store = f.makeStore();
        // User and team are set before the upload because the record is stored under the store's
        // current team, t1, as the path checked below shows.
        store.user()->setCurrentUser(makeUser(QStringLiteral("u1"), QStringLiteral("t1")));
        store.team()->setTeam(makeTeam(QStringLiteral("t1"), {QStringLiteral("u1")}));
        QImage picture(40, 30, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        QList<Toast> shown;
        // The signal carries no value here, so the current toast is copied at each change and the
        // list keeps the order in which they were shown.
        connect(&store, &FirestoreManager::showToastChanged, this, [&] { shown << store.showToast(); });

        const auto stored = QCoro::waitFor(
            documents::uploadPicture(store, picture, QStringLiteral("OrderPic"), QStringLiteral("li1"), {}));
        QVERIFY(stored);
        QVERIFY(f.db->document(docpath::document(u"t1", u"OrderPic", u"li1")).get()->exists());
        // Toast changes may still be queued when the upload returns; they are delivered here so
        // that the last entry really is the final one.
        testsupport::processPostedEvents();
        // More than one change must have been seen. Without this, an upload that raised no loading
        // toast at all could pass the check that it was cleared.
        QVERIFY(shown.size() > 1);
        // A default Toast stands for nothing being shown.
        QCOMPARE(shown.last(), Toast {});
    }
};

VEMOR_TEST_MAIN(TestDocumentUploads)

} // namespace tst_documentuploads

#include "tst_documentuploads.moc"
