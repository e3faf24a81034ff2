/*
 * Checks how document records are queried, saved, changed and deleted, against a docdb database
 * held in memory. A test builds its own fixture, writes documents under
 * DOCUMENTS/team/category/id, calls the records object and then compares the ids it returned or
 * reads the stored JSON back. The records object asks for the team through a callback, so a test
 * can change the team between two calls. Queries answer a missing team or an undecodable record
 * with an empty list, while writes answer bad segments with an error code.
 */
#include "documents/data/documentrecords.h"
#include "platform/docdb/docdb.h"
#include "support/testmain.h"

#include <QTest>
#include <memory>

namespace tst_documentrecords {

namespace {

// Bindings and tax fields stay at their defaults, so a test sets just what its query looks at. The
// team may differ from the fixture's.
Document makeDocument(const QString &id, const QString &category, const QString &team = QStringLiteral("T1"))
{
    Document document;
    document.id = id;
    document.category = category;
    document.TeamId = team;
    document.path = QStringLiteral("/vemor-erp/IMAGE/%1/%2.jpeg").arg(category, id);
    return document;
}

// Team "T1" in a database in memory.
struct RecordsFixture {
    // The order of the members matters: records is built from *db, so db has to be initialised
    // first and destroyed last. The lambda holds this, so a fixture must stay where it was built;
    // a moved one would leave the callback reading the old object.
    std::unique_ptr<docdb::Database> db = docdb::Database::openInMemory().value();
    QString team = QStringLiteral("T1");
    DocumentRecords records {*db, [this] { return team; }};

    void store(const Document &document)
    {
        const auto written
            = db->document(
                    QStringLiteral("DOCUMENTS/%1/%2/%3").arg(document.TeamId, document.category, document.id))
                  .set(toJson(document));
        Q_ASSERT(written);
    }

    bool exists(const QString &path) const { return db->document(path).get()->exists(); }
};

QStringList ids(const QList<Document> &documents)
{
    QStringList out;
    for (const Document &document : documents)
        out.append(document.id);
    // Sorted so that a comparison doesn't depend on the order of a query's results. Repeated ids
    // stay, which lets a test see a record that was returned twice.
    out.sort();
    return out;
}

} // namespace

class TestDocumentRecords : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void boundDocuments_data()
    {
        QTest::addColumn<QString>("category");
        QTest::addColumn<FeatureType>("feature");
        QTest::addColumn<QStringList>("asked");
        QTest::addColumn<QStringList>("found");
        // D1 is bound to L1 and D2 to both L9 and L1, so D2 matches twice and is still listed
        // once.
        QTest::newRow("by line item")
            << "TaxDoc" << FeatureType::lineItem << QStringList {"L1", "L9"} << QStringList {"D1", "D2"};
        QTest::newRow("by order") << "TaxDoc" << FeatureType::order << QStringList {"O1"}
                                  << QStringList {"D1"};
        QTest::newRow("by client") << "TaxDoc" << FeatureType::client << QStringList {"C1"}
                                   << QStringList {"D2"};
        QTest::newRow("other category")
            << "QAImages" << FeatureType::lineItem << QStringList {"L1"} << QStringList {"Q1"};
        QTest::newRow("only id empty")
            << "TaxDoc" << FeatureType::lineItem << QStringList {""} << QStringList {};
        // L1 alone would find D1 and D2; an empty id in first place makes the whole query give
        // nothing.
        QTest::newRow("first id empty")
            << "TaxDoc" << FeatureType::lineItem << QStringList {"", "L1"} << QStringList {};
        QTest::newRow("no ids") << "TaxDoc" << FeatureType::lineItem << QStringList {} << QStringList {};
    }
    void boundDocuments()
    {
        QFETCH(QString, category);
        QFETCH(FeatureType, feature);
        QFETCH(QStringList, asked);
        QFETCH(QStringList, found);
        RecordsFixture f;
        Document d1 = makeDocument("D1", "TaxDoc");
        d1.bind.lineItem = {"L1"};
        d1.bind.order = {"O1"};
        Document d2 = makeDocument("D2", "TaxDoc");
        d2.bind.lineItem = {"L9", "L1"};
        d2.bind.client = {"C1"};
        Document q1 = makeDocument("Q1", "QAImages");
        q1.bind.lineItem = {"L1"};
        for (const Document &document : QList<Document> {d1, d2, q1})
            f.store(document);
        QCOMPARE(ids(f.records.fetchBoundDocuments(category, feature, asked)), found);
    }

    void noTeamNoDocuments()
    {
        RecordsFixture f;
        Document d1 = makeDocument("D1", "TaxDoc");
        d1.bind.lineItem = {"L1"};
        d1.meta.type = "Invoice";
        f.store(d1);
        // Cleared after d1 was stored under T1: the callback reads the member at the time of the
        // call, so the empty results below come from the missing team and not from missing data.
        f.team.clear();
        QVERIFY(f.records.fetchBoundDocuments("TaxDoc", FeatureType::lineItem, {"L1"}).isEmpty());
        QVERIFY(f.records.fetchTaxDocuments(documentTaxTypes::Invoice, d1.meta.physicalMonth).isEmpty());
        QVERIFY(f.records.fetchDocumentsForLineItems({"L1"}, "TaxDoc").isEmpty());
    }

    void taxDocuments_data()
    {
        QTest::addColumn<documentTaxTypes>("type");
        QTest::addColumn<QString>("month");
        QTest::addColumn<QStringList>("found");
        QTest::newRow("receipts of May") << documentTaxTypes::Receipt << "202405" << QStringList {"R1"};
        QTest::newRow("invoices of May") << documentTaxTypes::Invoice << "202405" << QStringList {"I1"};
        QTest::newRow("month without documents") << documentTaxTypes::Receipt << "202401" << QStringList {};
    }
    void taxDocuments()
    {
        QFETCH(documentTaxTypes, type);
        QFETCH(QString, month);
        QFETCH(QStringList, found);
        RecordsFixture f;
        // R1 and I1 share the month and differ in type; R1 and R2 share the type and differ in
        // month. A query that ignored either condition would return an extra id for the receipts
        // of May.
        for (const auto &[id, kind, filed] : {std::tuple {"R1", "Receipt", "202405"},
                 std::tuple {"I1", "Invoice", "202405"}, std::tuple {"R2", "Receipt", "202406"}}) {
            Document document = makeDocument(id, "TaxDoc");
            document.meta.type = kind;
            document.meta.physicalMonth = filed;
            f.store(document);
        }
        QCOMPARE(ids(f.records.fetchTaxDocuments(type, month)), found);
    }

    // One record that does not decode loses the whole result.
    void undecodableRecordLosesResult()
    {
        RecordsFixture f;
        Document good = makeDocument("D1", "TaxDoc");
        good.bind.lineItem = {"L1"};
        f.store(good);
        QJsonObject bad = toJson(makeDocument("D2", "TaxDoc"));
        QJsonObject bind = bad.value("bind").toObject();
        // Without deepBindId the record no longer decodes, while its lineItem list still holds L1,
        // so the query selects it. D1 is intact and matches too, yet the result is empty.
        bind.remove("deepBindId");
        bind.insert("lineItem", QJsonArray {"L1"});
        bad.insert("bind", bind);
        QVERIFY(f.db->document("DOCUMENTS/T1/TaxDoc/D2").set(bad));
        QVERIFY(f.records.fetchBoundDocuments("TaxDoc", FeatureType::lineItem, {"L1"}).isEmpty());
    }

    // Asked ten ids at a time: a record bound to ids of two batches comes twice.
    void documentsForLineItems()
    {
        RecordsFixture f;
        QStringList lineItems;
        for (int i = 0; i < 25; ++i)
            lineItems.append(QStringLiteral("L%1").arg(i));
        Document early = makeDocument("A", "OrderPic");
        early.bind.lineItem = {"L0"};
        Document both = makeDocument("B", "OrderPic");
        // The 25 ids fall into the batches L0 to L9, L10 to L19 and L20 to L24. L3 is in the first
        // and L24 in the third, so B is found by two queries; A, bound to L0 alone, by one.
        both.bind.lineItem = {"L3", "L24"};
        Document foreign = makeDocument("C", "OrderPic");
        foreign.bind.lineItem = {"L5"};
        foreign.TeamId = "T2"; // stored under T1 but naming another team: not listed
        for (const Document &document : QList<Document> {early, both})
            f.store(document);
        // Written by hand because store() would file it under T2, the team it names. L5 is among
        // the asked ids, so it is the team that keeps C out.
        QVERIFY(f.db->document("DOCUMENTS/T1/OrderPic/C").set(toJson(foreign)));
        QCOMPARE(
            ids(f.records.fetchDocumentsForLineItems(lineItems, "OrderPic")), (QStringList {"A", "B", "B"}));
        QVERIFY(f.records.fetchDocumentsForLineItems({}, "OrderPic").isEmpty());
    }

    // An uploaded file's record goes under the current team whatever team it names, merged into what
    // is stored there.
    void saveUnderCurrentTeam()
    {
        RecordsFixture f;
        Document document = makeDocument("D1", "TaxDoc", "T2");
        // Lies at the target before the save; a save that replaced the record rather than merging
        // would lose the note.
        QVERIFY(f.db->document("DOCUMENTS/T1/TaxDoc/D1").set({{"note", "kept"}}));
        QVERIFY(f.records.saveUploadedRecord(document));
        QVERIFY(!f.exists("DOCUMENTS/T2/TaxDoc/D1"));
        const QJsonObject stored = f.db->document("DOCUMENTS/T1/TaxDoc/D1").get()->data();
        QCOMPARE(stored.value("note").toString(), QStringLiteral("kept"));
        QCOMPARE(fromJson<Document>(stored).valueOr({}), document);
    }

    void deleteUsesGivenCategory()
    {
        RecordsFixture f;
        f.store(makeDocument("D1", "QAImages"));
        f.store(makeDocument("D1", "TaxDoc"));
        // The id exists in both categories and the document itself names TaxDoc, so the argument
        // alone decides which record goes.
        QVERIFY(f.records.deleteDocumentRecord("QAImages", makeDocument("D1", "TaxDoc")));
        QVERIFY(!f.exists("DOCUMENTS/T1/QAImages/D1"));
        QVERIFY(f.exists("DOCUMENTS/T1/TaxDoc/D1"));
    }

    void updateOneBindList()
    {
        RecordsFixture f;
        Document document = makeDocument("D1", "TaxDoc");
        document.bind.lineItem = {"L1", "L2"};
        document.bind.order = {"O1"};
        f.store(document);
        // The dotted key reaches one list inside bind. Writing a whole bind object would have to
        // repeat the other lists, or O1 would be gone.
        QVERIFY(f.records.updateDocumentFields(document, {{"bind.lineItem", QJsonArray {"L2"}}}));
        const Document stored
            = fromJson<Document>(f.db->document("DOCUMENTS/T1/TaxDoc/D1").get()->data()).valueOr({});
        QCOMPARE(stored.bind.lineItem, QStringList {"L2"});
        QCOMPARE(stored.bind.order, QStringList {"O1"});
        QVERIFY(!f.records.updateDocumentFields(
            makeDocument("MISSING", "TaxDoc"), {{"bind.order", QJsonArray {}}}));
    }

    // A segment that is empty or holds "/" would address another document.
    void badSegmentsAreRefused_data()
    {
        QTest::addColumn<QString>("team");
        QTest::addColumn<QString>("id");
        QTest::newRow("no team") << ""
                                 << "D1";
        QTest::newRow("no id") << "T1"
                               << "";
        // Put into the path, this id would give DOCUMENTS/T1/TaxDoc/D1/Sub/x, a place two segments
        // below D1.
        QTest::newRow("slash in the id") << "T1"
                                         << "D1/Sub/x";
    }
    void badSegmentsAreRefused()
    {
        QFETCH(QString, team);
        QFETCH(QString, id);
        RecordsFixture f;
        f.team = team;
        const Document document = makeDocument(id, "TaxDoc", team);
        // No record is stored, so an update could fail for that reason as well. Comparing the code
        // shows that the segment was refused.
        QCOMPARE(f.records.saveUploadedRecord(document).error().code, ErrorCode::InvalidArgument);
        QCOMPARE(f.records.deleteDocumentRecord("TaxDoc", document).error().code, ErrorCode::InvalidArgument);
        QCOMPARE(f.records.updateDocumentFields(document, {{"bind.order", QJsonArray {}}}).error().code,
            ErrorCode::InvalidArgument);
    }
};

VEMOR_TEST_GUILESS_MAIN(TestDocumentRecords)

} // namespace tst_documentrecords

#include "tst_documentrecords.moc"
