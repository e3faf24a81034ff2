#include "orders/clientchoicemodel.h"

#include <QTest>

using namespace Qt::StringLiterals;

// The order's client picker: the book's rows with "未绑顾客" first, an order's client found by its
// id, and a client missing from the book listed by its id for as long as the order is bound to it.
class TestClientChoiceModel : public QObject {
    Q_OBJECT
private:
    static Client client(const QString &id, qint64 number, const QString &name)
    {
        Client c;
        c.id = id;
        c.clientId = number;
        c.name = name;
        return c;
    }

private Q_SLOTS:
    void orderClientsFound_data()
    {
        QTest::addColumn<QStringList>("bound"); // the orders' clients, one after the other
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("id");
        QTest::newRow("none") << QStringList {QString()} << 0 << 4 << u"未绑顾客"_s << QString();
        QTest::newRow("in the book") << QStringList {u"c2"_s} << 2 << 4 << u"12B"_s << u"c2"_s;
        QTest::newRow("first of equal ids") << QStringList {u"c1"_s} << 1 << 4 << u"11A"_s << u"c1"_s;
        QTest::newRow("missing") << QStringList {u"zz"_s} << 4 << 5 << u"zz"_s << u"zz"_s;
        QTest::newRow("missing twice") << QStringList {u"zz"_s, u"zz"_s} << 4 << 5 << u"zz"_s << u"zz"_s;
        QTest::newRow("another missing") << QStringList {u"zz"_s, u"yy"_s} << 4 << 5 << u"yy"_s << u"yy"_s;
        QTest::newRow("back in the book") << QStringList {u"zz"_s, u"c2"_s} << 2 << 4 << u"12B"_s << u"c2"_s;
        QTest::newRow("missing, then none")
            << QStringList {u"zz"_s, QString()} << 0 << 4 << u"未绑顾客"_s << QString();
    }
    void orderClientsFound()
    {
        QFETCH(QStringList, bound);
        QFETCH(int, row);
        QFETCH(int, count);
        QFETCH(QString, text);
        QFETCH(QString, id);
        ClientChoiceModel model;
        model.setBook(
            {client(u"c1"_s, 11, u"A"_s), client(u"c2"_s, 12, u"B"_s), client(u"c1"_s, 13, u"C"_s)});
        int at = -1;
        for (const QString &client : bound)
            at = model.rowFor(client);
        QCOMPARE(at, row);
        QCOMPARE(model.rowCount(), count);
        QCOMPARE(model.index(at).data().toString(), text);
        QCOMPARE(model.index(at).data(Qt::UserRole).toString(), id);
    }

    // Over the live client list the book is read in place: a copy kept here would make every change
    // of one client copy the whole book.
    void bookReadInPlace()
    {
        QList<Client> book {client(u"c1"_s, 11, u"A"_s), client(u"c2"_s, 12, u"B"_s)};
        ClientChoiceModel model;
        model.setBook(&book);
        QVERIFY(book.isDetached());
        QCOMPARE(model.index(2).data().toString(), u"12B"_s);
        book[1].name = u"Z"_s;
        book.append(client(u"c3"_s, 13, u"C"_s));
        model.setBook(&book);
        QCOMPARE(model.rowCount(), 4);
        QCOMPARE(model.index(2).data().toString(), u"12Z"_s);
        QCOMPARE(model.rowFor(u"c3"_s), 3);
    }

    // The list the book is a copy of finds the rows; a stale answer is not taken.
    void rowsFoundByTheList_data()
    {
        QTest::addColumn<int>("listRow");
        QTest::addColumn<int>("row");
        QTest::newRow("found") << 1 << 2;
        QTest::newRow("missing") << -1 << 3;
        QTest::newRow("another client's row") << 0 << 2;
        QTest::newRow("past the end") << 5 << 2;
    }
    void rowsFoundByTheList()
    {
        QFETCH(int, listRow);
        QFETCH(int, row);
        ClientChoiceModel model;
        model.setBook({client(u"c1"_s, 11, u"A"_s), client(u"c2"_s, 12, u"B"_s)},
            [listRow](const QString &) { return listRow; });
        QCOMPARE(model.rowFor(u"c2"_s), row);
    }

    // A new book drops the missing client's row and is searched anew.
    void newBookSearchedAnew()
    {
        ClientChoiceModel model;
        model.setBook({client(u"c1"_s, 11, u"A"_s)});
        QCOMPARE(model.rowFor(u"c2"_s), 2);
        model.setBook({client(u"c2"_s, 12, u"B"_s), client(u"c1"_s, 11, u"A"_s)});
        QCOMPARE(model.rowCount(), 3);
        QCOMPARE(model.rowFor(u"c1"_s), 2);
        QCOMPARE(model.rowFor(u"c2"_s), 1);
    }
};

QTEST_GUILESS_MAIN(TestClientChoiceModel)
#include "tst_clientchoicemodel.moc"
