#include "documents/data/documentrules.h"

#include <QTest>

using namespace documents;

namespace {

Document doc(const QString &id, const QStringList &purchase = {})
{
    Document document;
    document.id = id;
    document.timeStamp = 1'720'000'000;
    document.meta.date = 1'720'000'000;
    document.bind.purchase = purchase;
    return document;
}

QStringList ids(const QList<Document> &documents)
{
    QStringList out;
    for (const Document &document : documents)
        out << document.id;
    return out;
}

RelatedRecords records()
{
    RelatedRecords r;
    r.lineitem.id = "li1";
    r.lineitem.bindOrder = "o1";
    r.lineitem.bindContact = "c1";
    r.lineitem.bindBrand = "b1";
    r.order.id = "o1";
    r.order.bindContact = "c2";
    r.purchaseOrder.id = "p1";
    for (const auto &[brand, product] : {std::pair {"bA", "pA"}, {"bB", "pB"}, {"bA", "pA"}}) {
        PurchaseOrderSku sku;
        sku.productMeta.bindBrand = brand;
        sku.productMeta.selfId = product;
        r.purchaseOrder.sku.append(sku);
    }
    return r;
}

} // namespace

class TestDocumentRules : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void kindRawValues_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<bool>("known");
        QTest::newRow("lineItem") << "lineItem" << true;
        QTest::newRow("order") << "order" << true;
        QTest::newRow("purchase") << "purchase" << true;
        QTest::newRow("case differs") << "Order" << false;
        QTest::newRow("padded") << " order" << false;
        QTest::newRow("empty") << "" << false;
    }
    void kindRawValues()
    {
        QFETCH(QString, raw);
        QFETCH(bool, known);
        const auto kind = enumFromRawValue<RelatedInvoiceKind>(raw);
        QCOMPARE(kind.has_value(), known);
        if (kind) QCOMPARE(bindingKey(*kind), "bind." + raw);
    }

    // What an uploaded file is bound to, list by list.
    void uploadBinding_data()
    {
        QTest::addColumn<RelatedInvoiceKind>("kind");
        QTest::addColumn<DocumentBindRelation>("expected");
        DocumentBindRelation lineItem;
        lineItem.lineItem = {"li1"};
        lineItem.client = {"c1"};
        lineItem.brand = {"b1"};
        DocumentBindRelation order;
        order.order = {"o1"};
        order.client = {"c2"};
        DocumentBindRelation purchase;
        purchase.purchase = {"p1"};
        purchase.brand = {"bA", "bB", "bA"};
        purchase.product = {"pA", "pB", "pA"};
        QTest::newRow("line item: itself, client, brand, not its order")
            << RelatedInvoiceKind::lineItem << lineItem;
        QTest::newRow("order: itself and client") << RelatedInvoiceKind::order << order;
        QTest::newRow("purchase: brand and product per SKU, repeats kept")
            << RelatedInvoiceKind::purchase << purchase;
    }
    void uploadBinding()
    {
        QFETCH(RelatedInvoiceKind, kind);
        QFETCH(DocumentBindRelation, expected);
        QCOMPARE(documents::uploadBinding(kind, records()), expected);
    }

    void boundIdLists_data()
    {
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<QStringList>("bound");
        QTest::addColumn<QStringList>("unbound");
        QTest::newRow("empty") << QStringList {} << QStringList {"r"} << QStringList {};
        QTest::newRow("already there")
            << QStringList {"a", "r"} << QStringList {"a", "r"} << QStringList {"a"};
        QTest::newRow("twice") << QStringList {"r", "a", "r"} << QStringList {"r", "a"} << QStringList {"a"};
        QTest::newRow("others keep order")
            << QStringList {"b", "a"} << QStringList {"b", "a", "r"} << QStringList {"b", "a"};
    }
    void boundIdLists()
    {
        QFETCH(QStringList, ids);
        QFETCH(QStringList, bound);
        QFETCH(QStringList, unbound);
        QCOMPARE(withBoundId(ids, "r"), bound);
        QCOMPARE(withoutBoundId(ids, "r"), unbound);
    }

    void documentsToBind_data()
    {
        QTest::addColumn<QList<Document>>("before");
        QTest::addColumn<QList<Document>>("after");
        QTest::addColumn<QStringList>("bound");
        const Document a = doc("a"), b = doc("b"), c = doc("c");
        QTest::newRow("appended") << QList {a} << QList {a, b} << QStringList {"b"};
        QTest::newRow("first fill") << QList<Document> {} << QList {a, b} << QStringList {"a", "b"};
        QTest::newRow("removed") << QList {a, b} << QList {a} << QStringList {};
        QTest::newRow("same count") << QList {a, b} << QList {a, c} << QStringList {};
        // A document that left (unbound elsewhere) is not bound again by a reload that grew.
        QTest::newRow("grew while one left")
            << QList {a, b} << QList {a, c, doc("d")} << QStringList {"c", "d"};
        QTest::newRow("changed document counts as new")
            << QList {a} << QList {doc("a", {"x"}), b} << QStringList {"a", "b"};
    }
    void documentsToBind()
    {
        QFETCH(QList<Document>, before);
        QFETCH(QList<Document>, after);
        QFETCH(QStringList, bound);
        QCOMPARE(ids(documents::documentsToBind(before, after)), bound);
    }

    void localFileName_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("ext");
        QTest::addColumn<QString>("name");
        QTest::newRow("plain") << "abc"
                               << "pdf"
                               << "abc.pdf";
        QTest::newRow("slashes") << "../../etc/x"
                                 << "pdf"
                                 << "....etcx.pdf";
        QTest::newRow("backslash") << "a\\b"
                                   << "jpeg"
                                   << "ab.jpeg";
        QTest::newRow("control characters") << QString("a\nb\x01") << "png"
                                            << "ab.png";
        QTest::newRow("only dots") << ".."
                                   << ""
                                   << "document";
        QTest::newRow("nothing") << "/"
                                 << ""
                                 << "document";
    }
    void localFileName()
    {
        QFETCH(QString, id);
        QFETCH(QString, ext);
        QFETCH(QString, name);
        Document document = doc(id);
        document.meta.ext = ext;
        QCOMPARE(documents::localFileName(document), name);
    }
};

QTEST_GUILESS_MAIN(TestDocumentRules)
#include "tst_documentrules.moc"
