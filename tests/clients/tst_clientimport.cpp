/*
 * Checks that a client file is taken whole or refused whole, first one row at a time through
 * clientFromCsv and then through ClientImportModel over a fixture's database. The model cases
 * write their bytes to a fresh temporary file, load it with loadCSV, look at rowCount, rowErrors,
 * replacedRows or loadError, and then await importClients. Stored clients and the counter must be
 * in place before the load, because loading already looks up which numbers exist. Backend faults
 * are switched on just before the step they should hit. The stored documents are read back
 * afterwards, to see that the clients and nextAvailableId moved together or not at all.
 */
#include "clientfixture.h"
#include "clients/data/clientimport.h"
#include "model/failurereason.h"
#include "support/testmain.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace tst_clientimport {

namespace {

// Eleven columns, so a complete row holds ten commas. The handwritten rows below rely on that
// count: "4,d,,,,,,,0" stops after nine fields and is a short row.
const QByteArray kHeader = "id,name,sqlid,email,province,city,address,phone,cash,credit,idnum\n";

QByteArray rows(int count, int firstNumber = 1)
{
    QByteArray text;
    // The number is padded to four digits to end the phone, so client 1 gets 13800000001. Past
    // 9999 the phone would grow longer than eleven digits.
    for (int i = 0; i < count; ++i)
        text += QStringLiteral("%1,客户%1,,,上海市,上海市,路%1号,1380000%2,100,5,\n")
                    .arg(firstNumber + i)
                    .arg(firstNumber + i, 4, 10, QLatin1Char('0'))
                    .toUtf8();
    return text;
}

} // namespace

// Reading a client file and importing it whole or not at all.
class TestClientImport : public QObject {
    Q_OBJECT

    QString write(const QByteArray &bytes)
    {
        // The running number gives each call its own file, so a later write never changes a file
        // that a model has already loaded.
        const QString path = m_dir.filePath(QStringLiteral("f%1.csv").arg(++m_files));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) qFatal("cannot write");
        // The bytes are flushed when file is destroyed on return, so the caller can load the path
        // at once.
        file.write(bytes);
        return path;
    }

    // Shared by all the cases and removed with the test object, so paths stay valid for a whole
    // case.
    QTemporaryDir m_dir;
    int m_files = 0;

private Q_SLOTS:
    // A number of 0 marks a row that must be refused. The balance beside it is then a filler,
    // since the check returns before comparing it.
    void rowBecomesAClient_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("cash");
        QTest::addColumn<qint64>("number"); // 0: refused
        QTest::addColumn<qint64>("balance");
        QTest::newRow("plain") << "7"
                               << "100" << qint64(7) << qint64(100);
        // The prefix and hyphen fall away and the leading zeros go with the conversion: "A-0012"
        // becomes 12.
        QTest::newRow("letter prefix and hyphen") << "A-0012"
                                                  << "0" << qint64(12) << qint64(0);
        QTest::newRow("currency sign") << "1"
                                       << "¥1200" << qint64(1) << qint64(1200);
        QTest::newRow("negative balance stays negative") << "1"
                                                         << "-50" << qint64(1) << qint64(-50);
        QTest::newRow("empty balance") << "1"
                                       << "" << qint64(1) << qint64(0);
        // Refused as a whole, neither joined to 1234 nor cut to 12, as either could hit another
        // client's number.
        QTest::newRow("inner space in the number") << "12 34"
                                                   << "0" << qint64(0) << qint64(0);
        QTest::newRow("number 0") << "0"
                                  << "0" << qint64(0) << qint64(0);
        // A grouping comma is not interpreted: reading "1,200" as 1 or as 1200 would both be a
        // guess about money.
        QTest::newRow("grouped balance") << "1"
                                         << "1,200" << qint64(0) << qint64(0);
        // Balances are whole numbers, so 12.50 refuses the row instead of being rounded to 12 or
        // 13.
        QTest::newRow("fractional balance") << "1"
                                            << "12.50" << qint64(0) << qint64(0);
        // A stray letter never becomes an amount.
        QTest::newRow("letter before the digits") << "1"
                                                  << "x1" << qint64(0) << qint64(0);
        QTest::newRow("letters and a minus before the digits") << "1"
                                                               << "abc-5" << qint64(0) << qint64(0);
        // The sign is looked for after the currency mark is taken off, so "¥-30" keeps its minus.
        QTest::newRow("currency sign then minus") << "1"
                                                  << "¥-30" << qint64(1) << qint64(-30);
        QTest::newRow("yuan after the digits") << "1"
                                               << "100元" << qint64(1) << qint64(100);
        // Numbers stay exact as stored numbers, and the counter never overflows.
        QTest::newRow("highest exact number") << "9007199254740991"
                                              << "0" << qint64(9007199254740991) << qint64(0);
        // This is 2^53 + 1, which a double would round to 9007199254740992, a different client's
        // number.
        QTest::newRow("number past 2^53") << "9007199254740993"
                                          << "0" << qint64(0) << qint64(0);
        // It fits a qint64, but the counter has to hold the highest number plus one, which would
        // overflow.
        QTest::newRow("largest 64-bit number") << "9223372036854775807"
                                               << "0" << qint64(0) << qint64(0);
        QTest::newRow("number past 64 bits") << "92233720368547758070"
                                             << "0" << qint64(0) << qint64(0);
    }

    void rowBecomesAClient()
    {
        QFETCH(QString, id);
        QFETCH(QString, cash);
        QFETCH(qint64, number);
        QFETCH(qint64, balance);
        CsvClient row {
            id, "张三", "S1", "a@b.c", "上海市", "上海市", "路1号", "13800000000", cash, "0", "310"};
        const Result<Client> client = clientFromCsv(row, QStringLiteral("普通"), 1000);
        // Compared before the early return, so a row accepted or refused against expectation fails
        // here and a failed result is never dereferenced.
        QCOMPARE(bool(client), number != 0);
        if (!client) return;
        QCOMPARE(client->clientId, number);
        QCOMPARE(client->clientDepositSummary->cash, balance);
        QCOMPARE(client->level, QStringLiteral("普通"));
        QCOMPARE(client->address.size(), 1);
        // The file has no country column, so "CN" is filled in by the conversion. The row's only
        // address also becomes the default one.
        QCOMPARE(client->address.first().country, QStringLiteral("CN"));
        QCOMPARE(client->address.first().photoIdNum, QStringLiteral("310"));
        QVERIFY(client->address.first().isdefault);
    }

    void loadsCommaSemicolonTabAndBomAlike()
    {
        ClientFixture f;
        FirestoreManager &store = f.start();
        ClientImportModel model(f.clients(), store.team()->team());
        const QByteArray comma = kHeader + rows(3);
        QList<CsvClient> first;
        // The same three rows with commas, with a byte order mark, with semicolons and with tabs.
        // Swapping the separator by a plain replace works because no field contains a comma. Each
        // replace works on a copy, as it changes the array in place.
        for (const QByteArray &text : {comma, QByteArray("\xEF\xBB\xBF") + comma,
                 QByteArray(comma).replace(',', ';'), QByteArray(comma).replace(',', '\t')}) {
            model.loadCSV(write(text));
            QVERIFY2(model.loadError().isEmpty(), qPrintable(model.loadError()));
            // The first variant sets the reference that the other three are compared with.
            if (first.isEmpty()) first = model.previewRows();
            QCOMPARE(model.previewRows(), first);
        }
        QCOMPARE(first.size(), 3);
        // Extra columns and another order are fine.
        model.loadCSV(write("note,idnum,credit,cash,phone,address,city,province,email,sqlid,name,id\nx,,0,0,"
                            "1,a,b,c,d,e,f,9\n"));
        // Columns are found by header name: id stands last here and gives 9, and the unknown
        // column "note" is ignored.
        QCOMPARE(model.rowCount(), 1);
        QCOMPARE(model.previewRows().first().id, QStringLiteral("9"));
    }

    void refusesAFileWithFaultsListingEveryBadRow()
    {
        ClientFixture f;
        FirestoreManager &store = f.start();
        ClientImportModel model(f.clients(), store.team()->team());

        model.loadCSV(write(
            kHeader + "1,a,,,,,,,0,0,\n0,b,,,,,,,0,0,\n3,c,,,,,,,1.5,0,\n4,d,,,,,,,0\n5,e,,,,,,,0,0,\n"));
        QVERIFY(model.rowCount() == 0);
        QCOMPARE(model.rowErrors().size(), 3);
        QCOMPARE(model.rowErrors().at(0).line, 3);
        QCOMPARE(model.rowErrors().at(1).line, 4);
        QVERIFY(model.rowErrors().at(1).reason.contains("cash"));
        QCOMPARE(model.rowErrors().at(2).line, 5);

        // A number twice in the file is refused at its second line, not imported twice.
        model.loadCSV(write(kHeader + "7,a,,,,,,,0,0,\n8,b,,,,,,,0,0,\n7,c,,,,,,,0,0,\n"));
        QCOMPARE(model.rowCount(), 0);
        QCOMPARE(model.rowErrors().size(), 1);
        QCOMPARE(model.rowErrors().first().line, 4);
        QCOMPARE(model.rowErrors().first().reason, QStringLiteral("客户号7与第2行重复"));

        // The idnum column must be present although its values may be empty, as they are in the
        // other files here.
        model.loadCSV(write("id,name,sqlid,email,province,city,address,phone,cash,credit\n1,a,,,,,,,0,0\n"));
        QVERIFY(model.rowCount() == 0);
        QVERIFY(model.loadError().contains("idnum"));

        // 0xD5 opens a two-byte UTF-8 sequence that 0xC5 cannot continue, so decoding fails and
        // the file is refused instead of importing a garbled name.
        model.loadCSV(write(kHeader + "1,\xD5\xC5\xC8\xFD,,,,,,,0,0,\n")); // a name in GB18030
        QVERIFY(model.rowCount() == 0);
        QVERIFY(model.loadError().contains("UTF-8"));

        // A header without rows leaves nothing to import, and importClients answers false.
        model.loadCSV(write(kHeader));
        QVERIFY(model.rowCount() == 0);
        QVERIFY(!QCoro::waitFor(model.importClients()));
    }

    void refusesAnUnreadableFileAtLoadingNamingTheLine_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        QTest::newRow("quote left open on line 3")
            << QByteArray("1,a,,,,,,,0,0,\n2,\"b,,,,,,,0,0,\n3,c,,,,,,,0,0,\n4,d,,,,,,,0,0,\n")
            << QStringLiteral("第3行引号不配对");
        // The length is passed because the constructor would otherwise stop at the zero byte. The
        // literal is 17 bytes long, line feed included.
        QTest::newRow("U+0000 on line 2")
            << QByteArray("1,a\0b,,,,,,,0,0,\n", 17) << QStringLiteral("第2行含有空字符");
        // 1100 * 1024 is 1126400 bytes, just over the 1048576 of 1 MiB.
        QTest::newRow("row over 1 MiB on line 3")
            << (QByteArray("1,a,,,,,,,0,0,\n2,") + QByteArray(1100 * 1024, 'b') + ",,,,,,,0,0,\n")
            << QStringLiteral("第3行超过1 MiB");
    }

    void refusesAnUnreadableFileAtLoadingNamingTheLine()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        ClientFixture f;
        FirestoreManager &store = f.start();
        ClientImportModel model(f.clients(), store.team()->team());
        model.loadCSV(write(kHeader + body));
        QCOMPARE(model.rowCount(), 0);
        // Only the beginning is compared, so the message may go on after naming the line and the
        // fault.
        QVERIFY2(model.loadError().startsWith(message), qPrintable(model.loadError()));
    }

    void importsAllReplacingExistingNumbersAndRaisingTheCounter()
    {
        ClientFixture f;
        // Stored under an id unlike those of new clients, so the import has to find it by its
        // number 2.
        Client existing = ClientFixture::makeClient(QStringLiteral("old2"), 2);
        existing.note = QStringLiteral("keep?");
        existing.totalOrder = 9;
        // An inactive client still owns its number: the row for 2 must be reported as replacing
        // it, and the import makes it active again.
        existing.active = false;
        f.putClient(existing);
        f.putRaw(docpath::clientRoot(u"t1"), {{"nextAvailableId", 5}});
        FirestoreManager &store = f.start({{"g", "普通", Decimal(0), Decimal(0)}});
        ClientImportModel model(f.clients(), store.team()->team());
        model.loadCSV(write(kHeader + rows(25)));
        QCOMPARE(model.rowCount(), 25);
        // The row that replaces a stored client is named before the import.
        QCOMPARE(model.replacedRows().size(), 1);
        QCOMPARE(model.replacedRows().first().line, 3);
        QCOMPARE(model.replacedRows().first().reason, QStringLiteral("客户号2已存在，导入将覆盖该客户"));

        QVERIFY(QCoro::waitFor(model.importClients()));
        // Still 25 and not 26, because the row for number 2 is written to the document "old2".
        QCOMPARE(f.count(docpath::clients(u"t1")), 25);
        const QJsonObject replaced = f.document(docpath::client(u"t1", u"old2"));
        QCOMPARE(replaced.value("name").toString(), QStringLiteral("客户2"));
        // The stored client is replaced, not merged: the old note and the order count of 9 are
        // gone.
        QCOMPARE(replaced.value("note").toString(), QString());
        QCOMPARE(replaced.value("totalOrder").toInteger(), 0);
        QVERIFY(replaced.value("active").toBool());
        QCOMPARE(replaced.value("level").toString(), QStringLiteral("普通"));
        // The counter goes from 5 to one past the highest imported number, 25 + 1.
        QCOMPARE(f.document(docpath::clientRoot(u"t1")).value("nextAvailableId").toInteger(), 26);
        QTRY_COMPARE(f.clients()->clientList().size(), 25);

        // Again: the same documents are overwritten, none added.
        QVERIFY(QCoro::waitFor(model.importClients()));
        QCOMPARE(f.count(docpath::clients(u"t1")), 25);
    }

    void importsInChunksAsOneCommit()
    {
        // More rows than one chunk holds all land; a file changed since its preview is not imported
        // until it is loaded again.
        ClientFixture f;
        FirestoreManager &store = f.start();
        ClientImportModel model(f.clients(), store.team()->team());
        const QString path = write(kHeader + rows(1200));
        model.loadCSV(path);
        QCOMPARE(model.rowCount(), 1200);
        QVERIFY(QCoro::waitFor(model.importClients()));
        QCOMPARE(model.importedCount(), 1200);
        QCOMPARE(f.count(docpath::clients(u"t1")), 1200);
        QCOMPARE(f.document(docpath::clientRoot(u"t1")).value("nextAvailableId").toInteger(), 1201);

        // A second fixture has its own empty database, so the count of 0 below shows that the
        // refused import wrote nothing.
        ClientFixture g;
        FirestoreManager &other = g.start();
        ClientImportModel second(g.clients(), other.team()->team());
        second.loadCSV(path);
        QFile file(path);
        QVERIFY(file.open(QIODevice::Append));
        // The added row is valid in itself, so only the change since the preview can make the
        // import fail.
        file.write("1201,x,,,,,,,0,0,\n");
        // Closed before the import, so the new row is on disk when the file is compared with its
        // preview.
        file.close();
        QVERIFY(!QCoro::waitFor(second.importClients()));
        QCOMPARE(g.count(docpath::clients(u"t1")), 0);
        second.loadCSV(path);
        QCOMPARE(second.rowCount(), 1201);
        QVERIFY(QCoro::waitFor(second.importClients()));
        QCOMPARE(g.count(docpath::clients(u"t1")), 1201);
    }

    void aFailedWriteLeavesNothingHalfImported()
    {
        ClientFixture f;
        FirestoreManager &store = f.start();
        ClientImportModel model(f.clients(), store.team()->team());
        model.loadCSV(write(kHeader + rows(45)));
        // Set after the load, so only the commit fails. If the clients were written apart from the
        // counter, some of the 45 would remain.
        f.backend->failing = {docpath::clientRoot(u"t1")}; // the counter, written with the clients
        QVERIFY(!QCoro::waitFor(model.importClients()));
        // The database's own words are not the user's: the screen says "导入失败，请检查文件".
        QVERIFY2(model.loadError().isEmpty(), qPrintable(model.loadError()));
        f.backend->failing.clear();
        QCOMPARE(f.count(docpath::clients(u"t1")), 0);
        // A flag left standing would turn every later attempt away as a second start.
        QVERIFY(!model.isImporting());
    }

    // The stored numbers cannot be looked up: the file is refused with why in the user's words.
    void aFailedLookupIsToldInTheUsersWords()
    {
        ClientFixture f;
        FirestoreManager &store = f.start();
        ClientImportModel model(f.clients(), store.team()->team());
        // Taken away after start() and before the load, so the lookup of existing numbers is what
        // fails.
        f.backend->reachable = false;
        model.loadCSV(write(kHeader + rows(3)));
        QCOMPARE(model.rowCount(), 0);
        // The expected reason is built from an error with no message, so any wording from the
        // database would break the comparison.
        QCOMPARE(model.loadError(),
            QStringLiteral("无法查询现有客户：") + failureReason(Error {ErrorCode::Unavailable, {}}));
    }

    void aSecondStartWhileImportingDoesNothing()
    {
        ClientFixture f;
        FirestoreManager &store = f.start();
        ClientImportModel model(f.clients(), store.team()->team());
        model.loadCSV(write(kHeader + rows(5)));
        // A QCoro task starts running when it is called, so the importing flag is already up
        // before anything is awaited.
        QCoro::Task<bool> first = model.importClients();
        QVERIFY(model.isImporting());
        QVERIFY(!QCoro::waitFor(model.importClients()));
        // The refused second call must leave the first one undisturbed. The task is moved because
        // it cannot be copied.
        QVERIFY(QCoro::waitFor(std::move(first)));
        QCOMPARE(f.count(docpath::clients(u"t1")), 5);
    }

    void templateIsSavedAsTheCsvWriterWritesIt()
    {
        const QByteArray text = clientImportTemplate();
        QVERIFY(text.startsWith("id,name,sqlid,email,province,city,address,phone,cash,credit,idnum"));
        // templateFileName adds the "ERP-" prefix and the ".csv" ending to the title.
        const QString path = m_dir.filePath(templateFileName(QStringLiteral("客户导入模版")));
        QVERIFY(path.endsWith(QStringLiteral("ERP-客户导入模版.csv")));
        QVERIFY(saveCSVTemplate(text, path));
        ClientFixture f;
        FirestoreManager &store = f.start();
        ClientImportModel model(f.clients(), store.team()->team());
        // The saved template goes back through the importer, so a change of its columns or of the
        // reader's rules that parts the two shows here.
        model.loadCSV(path);
        QVERIFY2(model.loadError().isEmpty(), qPrintable(model.loadError()));
    }
};

VEMOR_TEST_MAIN(TestClientImport)

} // namespace tst_clientimport

#include "tst_clientimport.moc"
