#include "documents/data/documentexport.h"
#include "documents/data/documentsdata.h"
#include "platform/storage/objectstore.h"
#include "store/desktoppanels.h"
#include "store/storefixture.h"
#include "support/loopbackserver.h"
#include "support/testmain.h"

#include <QDir>
#include <QLocale>
#include <QTest>

namespace tst_documentexport {

namespace {

// Answers the export folder panel as the test says.
struct FolderPanel : DesktopPanels {
    // Set this before an export asks for a folder: calling an empty std::function throws.
    // Returning nullopt plays the user cancelling.
    std::function<std::optional<QString>(const QString &suggestedName)> answer;
    std::optional<QString> chooseExportFolder(const QString &suggestedName) override
    {
        return answer(suggestedName);
    }
};

} // namespace

// The batch export of stored documents: downloads, numbering, folders, file names and what the user is
// told.
class TestDocumentExport : public QObject {
    Q_OBJECT
private:
    // Shared by the tests, so its request log carries over from one to the next until it is
    // cleared.
    testsupport::LoopbackServer m_server;

    // Builds a document whose file is at the given path on the loopback server. The time is noon
    // local time on 1 July 2024, which the Chinese short date writes as 2024/7/1 and the file
    // names as 202471.
    Document document(const QString &path, const QString &ext = QStringLiteral("jpeg"))
    {
        Document doc;
        doc.category = QStringLiteral("TaxDoc");
        doc.url = m_server.origin() + path;
        doc.meta.ext = ext;
        doc.timeStamp = QDateTime(QDate(2024, 7, 1), QTime(12, 0)).toSecsSinceEpoch();
        return doc;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The expected names hold only under this locale: another short date order, such as day
        // first, would change the digits in them.
        QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
        m_server.on("GET", "/a.jpeg", testsupport::CannedReply::text("AAA"));
        m_server.on("GET", "/b.pdf", testsupport::CannedReply::text("BBB"));
        // The error reply has a body on purpose: an export that looked only for received bytes
        // would save this page as a document.
        m_server.on("GET", "/missing", testsupport::CannedReply::text("<html>not found</html>", 404));
        m_server.on("GET", "/broken", testsupport::CannedReply::drop());
        m_server.on("GET", "/error", testsupport::CannedReply::text("oops", 500));
    }

    void writesDownloaded_data()
    {
        QTest::addColumn<QStringList>("paths");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<int>("failed");
        // Numbers count files written, not places in the list: /b.pdf is third, but as the second
        // success it gets 1.
        QTest::newRow("one of three missing: two files numbered 0 and 1")
            << QStringList {"/a.jpeg", "/missing", "/b.pdf"}
            << QStringList {"TaxDoc-202471-0.jpeg", "TaxDoc-202471-1.pdf"} << 1;
        QTest::newRow("server error and dropped connection fail")
            << QStringList {"/error", "/broken", "/a.jpeg"} << QStringList {"TaxDoc-202471-0.jpeg"} << 2;
        QTest::newRow("empty list writes nothing") << QStringList {} << QStringList {} << 0;
    }
    void writesDownloaded()
    {
        QFETCH(QStringList, paths);
        QFETCH(QStringList, files);
        QFETCH(int, failed);
        QTemporaryDir dir;
        // Neither "new" nor "202407" exists yet, so the export has to create the whole path.
        const QString folder = dir.filePath(QStringLiteral("new/202407"));
        QList<Document> documents;
        for (const QString &path : paths)
            documents << document(
                path, path.endsWith(u".pdf") ? QStringLiteral("pdf") : QStringLiteral("jpeg"));
        const ExportOutcome outcome = QCoro::waitFor(exportDocuments(documents, folder));
        QCOMPARE(outcome.failed, failed);
        QCOMPARE(outcome.written, files.size());
        // Checked for the empty list too: the folder is made even when no file goes into it.
        QVERIFY(QDir(folder).exists());
        QCOMPARE(QDir(folder).entryList(QDir::Files, QDir::Name), files);
    }

    // The old file bears the very name the export gives its first jpeg and is longer than the new
    // content. Overwriting without truncating would leave "AAA" followed by the old tail, which
    // the exact comparison catches.
    void existingFileIsReplaced()
    {
        QTemporaryDir dir;
        QFile old(dir.filePath(QStringLiteral("TaxDoc-202471-0.jpeg")));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old content that is longer");
        old.close();
        const ExportOutcome outcome = QCoro::waitFor(exportDocuments({document("/a.jpeg")}, dir.path()));
        QCOMPARE(outcome.written, 1);
        QFile again(old.fileName());
        QVERIFY(again.open(QIODevice::ReadOnly));
        QCOMPARE(again.readAll(), QByteArray("AAA"));
    }

    // Only the program's own object folder is read for a "file:" address; anything else a team mate
    // wrote (another file of this machine, a device, a link out of the folder, another scheme) is no
    // document and never hangs the export.
    void localFilesOnlyFromTheObjectFolder()
    {
        const QString objects = storage::ObjectStore::defaultLocalRoot();
        QVERIFY(QDir().mkpath(objects + QStringLiteral("/IMAGE/TaxDoc")));
        QFile stored(objects + QStringLiteral("/IMAGE/TaxDoc/x.pdf"));
        QVERIFY(stored.open(QIODevice::WriteOnly));
        stored.write("PDF");
        stored.close();
        QTemporaryDir elsewhere;
        QFile secret(elsewhere.filePath(QStringLiteral("secret.pdf")));
        QVERIFY(secret.open(QIODevice::WriteOnly));
        secret.write("SECRET");
        secret.close();
        // By its path the link lies inside the object folder; only resolving it shows that it
        // leads outside.
        QVERIFY(QFile::link(secret.fileName(), objects + QStringLiteral("/IMAGE/TaxDoc/link.pdf")));

        // The server path is replaced at once; what counts is the category, extension and time,
        // which the refused copies share, so that they differ from the good document in their
        // address alone.
        Document doc = document("/unused", QStringLiteral("pdf"));
        doc.url = QUrl::fromLocalFile(stored.fileName()).toString();
        QList<Document> documents {doc};
        for (const QString &address : {QUrl::fromLocalFile(objects + "/IMAGE/TaxDoc/gone.pdf").toString(),
                 QUrl::fromLocalFile(secret.fileName()).toString(),
                 QUrl::fromLocalFile(objects + "/IMAGE/TaxDoc/../../../secret.pdf").toString(),
                 QUrl::fromLocalFile(objects + "/IMAGE/TaxDoc/link.pdf").toString(),
                 QStringLiteral("file:///dev/zero"), QStringLiteral("ftp://example.com/x.pdf"),
                 QStringLiteral("file://server/share/x.pdf")}) {
            Document refused = doc;
            refused.url = address;
            documents << refused;
        }
        QTemporaryDir target;
        const ExportOutcome outcome = QCoro::waitFor(exportDocuments(documents, target.path()));
        // One written, seven refused: the stored file comes first in the list and takes number 0,
        // and the seven addresses after it each count as a failure.
        QCOMPARE(outcome, (ExportOutcome {1, 7}));
        QCOMPARE(QDir(target.path()).entryList(QDir::Files), QStringList {"TaxDoc-202471-0.pdf"});
        QFile copy(target.filePath(QStringLiteral("TaxDoc-202471-0.pdf")));
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QCOMPARE(copy.readAll(), QByteArray("PDF"));
        // QFile::link fails when the link's name is taken, so a leftover folder would break the
        // next run on the same root.
        QVERIFY(QDir(objects).removeRecursively());
    }

    void tellsHowManyFailed_data()
    {
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<QStringList>("paths");
        QTest::addColumn<QString>("subtitle"); // empty: no toast after the loading one
        QTest::newRow("all exported") << false << QStringList {"/a.jpeg"} << QString();
        QTest::newRow("two failed") << false << QStringList {"/missing", "/a.jpeg", "/error"}
                                    << QStringLiteral("2 个文件下载失败");
        QTest::newRow("cancelled panel downloads nothing") << true << QStringList {"/a.jpeg"} << QString();
    }
    void tellsHowManyFailed()
    {
        QFETCH(bool, cancel);
        QFETCH(QStringList, paths);
        QFETCH(QString, subtitle);
        QTemporaryDir dir;
        StoreFixture f;
        FolderPanel panel;
        // Reads the row's cancel flag when the panel is asked; otherwise the suggested name
        // becomes a folder inside the temporary directory.
        panel.answer = [&](const QString &name) -> std::optional<QString> {
            if (cancel) return std::nullopt;
            return dir.filePath(name);
        };
        // The store gets its own options so that it uses this panel. The panel is declared before
        // the store and therefore outlives it.
        FirestoreManager::Options options;
        options.context = f.context();
        options.panels = &panel;
        FirestoreManager store(options);
        DocumentsData data(store);
        QList<Toast> shown;
        // Copies the toast at each change, because the store's property holds just the current one
        // and a later toast would overwrite it.
        connect(&store, &FirestoreManager::showToastChanged, this, [&] { shown << store.showToast(); });
        QList<Document> documents;
        for (const QString &path : paths)
            documents << document(path);
        // Drops requests logged by earlier tests or rows; the last check takes an empty log as
        // proof that nothing was downloaded.
        m_server.clearRequests();
        QCoro::waitFor(data.downloadDocumentsToFolder(documents, QStringLiteral("202407")));
        // Raised after every toast of the export: once it shows, the export's toasts are all in.
        store.presentToast(ToastState::ok, QStringLiteral("sentinel"), QString());
        QTRY_VERIFY(!shown.isEmpty() && shown.last().title == u"sentinel");
        shown.removeLast();
        // Two toasts are the loading one and the empty one that clears it, and they come even when
        // the panel is cancelled. A failure adds a third: with /missing and /error failing, its
        // subtitle counts 2.
        QCOMPARE(shown.size(), subtitle.isEmpty() ? 2 : 3);
        QCOMPARE(shown.at(0), (Toast {true, ToastState::loading, "下载凭证中", "请稍等"}));
        QCOMPARE(shown.at(1), Toast {});
        if (!subtitle.isEmpty()) {
            QCOMPARE(shown.at(2).type, ToastState::faild);
            QCOMPARE(shown.at(2).subtitle, subtitle);
        }
        QCOMPARE(m_server.requests().isEmpty(), cancel);
    }

    void exportFileName_data()
    {
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("ext");
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("expected");
        QTest::newRow("slashes of the short date go") << QStringLiteral("TaxDoc") << QStringLiteral("jpeg")
                                                      << 0 << QStringLiteral("TaxDoc-202471-0.jpeg");
        QTest::newRow("numbered pdf") << QStringLiteral("OrderPic") << QStringLiteral("pdf") << 12
                                      << QStringLiteral("OrderPic-202471-12.pdf");
        // Only the slashes are dropped, the dots stay: "../etc" becomes "..etc" and "/jpeg"
        // becomes "jpeg", leaving a single plain file name.
        QTest::newRow("a slash in stored texts cannot make a folder") << QStringLiteral(
            "../etc") << QStringLiteral("/jpeg") << 1 << QStringLiteral("..etc-202471-1.jpeg");
    }
    void exportFileName()
    {
        QFETCH(QString, category);
        QFETCH(QString, ext);
        QFETCH(int, number);
        QFETCH(QString, expected);
        Document doc;
        doc.category = category;
        doc.meta.ext = ext;
        doc.timeStamp = QDateTime(QDate(2024, 7, 1), QTime(10, 0)).toSecsSinceEpoch();
        // The leading :: is needed because this test method has the same name and hides the free
        // function inside the class.
        QCOMPARE(::exportFileName(doc, number), expected);
    }
};

VEMOR_TEST_MAIN(TestDocumentExport)

} // namespace tst_documentexport

#include "tst_documentexport.moc"
