/*
 * Feeds byte strings to csv::parse and csv::Reader and compares the header, the rows and the line
 * on which each row starts, or the error for input that is refused. Each _data slot fills named
 * columns that the slot of the same name fetches row by row. A third test pulls rows one at a time
 * from a QBuffer, and the last writes a table and parses the text back.
 */
#include "platform/csv/csvfile.h"
#include "support/testmain.h"

#include <QBuffer>
#include <QTest>

namespace tst_csvfile {

class TestCsvFile : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void readsSeparatorsQuotesAndLines_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QStringList>("header");
        QTest::addColumn<QList<QStringList>>("rows");
        QTest::addColumn<QList<int>>("lines");

        const QStringList header {"id", "name"};
        const QList<QStringList> plain {{"1", "张三"}, {"2", "李四"}};
        QTest::newRow("comma") << QByteArray("id,name\n1,张三\n2,李四\n") << header << plain
                               << QList<int> {2, 3};
        // The mark must not stick to the first field: the header has to equal "id", not the mark
        // followed by "id".
        QTest::newRow("byte-order mark, CRLF") << QByteArray("\xEF\xBB\xBFid,name\r\n1,张三\r\n2,李四\r\n")
                                               << header << plain << QList<int> {2, 3};
        // The text ends without a line break, and its last row must still come out.
        QTest::newRow("semicolon") << QByteArray("id;name\n1;张三\n2;李四") << header << plain
                                   << QList<int> {2, 3};
        QTest::newRow("tab, fields not trimmed") << QByteArray("id\tname\n1\t 张三 \n") << header
                                                 << QList<QStringList> {{"1", " 张三 "}} << QList<int> {2};
        // A semicolon within quotes is data. The separator has to be found as the comma although
        // the semicolon comes first in the line.
        QTest::newRow("separator inside quotes on the header")
            << QByteArray("\"id;x\",name\n1,a\n") << QStringList {"id;x", "name"}
            << QList<QStringList> {{"1", "a"}} << QList<int> {2};
        // The lines are: 1 the header, 2 blank, 3 and 4 the quoted row, 5 blank, 6 the last row. A
        // row is numbered by the line it starts on, hence 3 and 6.
        QTest::newRow("quoted separator, quote and line break; blank lines skipped")
            << QByteArray("id,name\n\n1,\"a,\"\"b\"\"\nc\"\n\n2,d\n") << header
            << QList<QStringList> {{"1", "a,\"b\"\nc"}, {"2", "d"}} << QList<int> {3, 6};
        QTest::newRow("header only") << QByteArray("id,name\n") << header << QList<QStringList> {}
                                     << QList<int> {};
    }

    void readsSeparatorsQuotesAndLines()
    {
        QFETCH(QByteArray, text);
        QFETCH(QStringList, header);
        QFETCH(QList<QStringList>, rows);
        QFETCH(QList<int>, lines);
        const Result<csv::Table> table = csv::parse(text);
        QVERIFY2(table, qPrintable(table.error().message));
        QCOMPARE(table->header, header);
        QCOMPARE(table->rows, rows);
        QCOMPARE(table->lines, lines);
    }

    void refusesWhatItCannotRead_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("message");
        // "张三" in GB18030.
        QTest::newRow("GB18030") << QByteArray("id,name\n1,\xD5\xC5\xC8\xFD\n") << "UTF-8";
        QTest::newRow("unclosed quote") << QByteArray("id,name\n1,\"abc\n2,d\n") << "引号";
        QTest::newRow("stray quote names its line") << QByteArray("id,name\n1,a\n2,b\"c\n") << "第3行";
        QTest::newRow("empty file") << QByteArray() << "标题行";
        // The row the quote opens, not the end of the file where the reader notices.
        QTest::newRow("unclosed quote names the row it opens")
            << QByteArray("id,name\n1,a\n2,\"abc\n3,d\n4,e\n") << "第3行引号不配对";
        // The length is given because a plain C string would end at the zero byte: 8 bytes of
        // header, 4 of the first row and 6 of the second make 18.
        QTest::newRow("U+0000 names its row")
            << QByteArray("id,name\n1,a\n2,b\0c\n", 18) << "第3行含有空字符";
        QTest::newRow("row over 1 MiB")
            << (QByteArray("id,name\n1,a\n2,") + QByteArray(csv::kMaxRowBytes + 10, 'x') + "\n3,c\n")
            << "第3行超过1 MiB";
        // The quote is unclosed too, but the size limit must be the error reported.
        QTest::newRow("quote left open over 1 MiB")
            << (QByteArray("id,name\n1,\"") + QByteArray(2 * csv::kMaxRowBytes, 'x')) << "第2行超过1 MiB";
    }

    void refusesWhatItCannotRead()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, message);
        const Result<csv::Table> table = csv::parse(text);
        QVERIFY(!table);
        QCOMPARE(table.error().code, ErrorCode::InvalidArgument);
        QVERIFY2(table.error().message.contains(message), qPrintable(table.error().message));
    }

    void readsRowByRowAcrossChunks()
    {
        // Rows long enough that many straddle the reader's chunks, one spanning lines.
        QByteArray text = "id,note\n";
        QList<int> lines;
        int line = 2;
        for (int i = 0; i < 3000; ++i) {
            lines.append(line);
            text += QByteArray::number(i) + ",\"" + QByteArray(40 + i % 70, char('a' + i % 26));
            if (i == 1500) {
                text += "\n\"\"x\"\"\n";
                line += 2;
            }
            text += "\"\n";
            ++line;
        }
        QBuffer buffer(&text);
        QVERIFY(buffer.open(QIODevice::ReadOnly));
        csv::Reader reader(&buffer);
        const Result<QStringList> header = reader.header();
        QVERIFY(header);
        QCOMPARE(*header, (QStringList {"id", "note"}));
        for (int i = 0; i < 3000; ++i) {
            const Result<std::optional<csv::Row>> row = reader.next();
            QVERIFY2(row, qPrintable(row.error().message));
            QVERIFY(row->has_value());
            QCOMPARE((*row)->fields.first(), QString::number(i));
            QCOMPARE((*row)->line, lines.at(i));
            // The doubled quotes in the text must come back as single ones, with both line breaks
            // kept.
            if (i == 1500) QVERIFY((*row)->fields.last().endsWith("\n\"x\"\n"));
        }
        // The end is a successful result holding no row, which tells it apart from a read error.
        const Result<std::optional<csv::Row>> end = reader.next();
        QVERIFY(end && !end->has_value());
    }

    void writesWhatItReadsBack()
    {
        csv::Table table;
        table.separator = ';';
        table.header = {"id", "note"};
        table.rows = {{"1", "plain"}, {"2", "a;b"}, {"3", "say \"hi\"\nbye"}};
        const QByteArray text = csv::write(table);
        // Two lines of 9 bytes each, CRLF included. Neither holds a character that needs quoting,
        // so they are written bare.
        QCOMPARE(text.left(18), QByteArray("id;note\r\n1;plain\r\n"));
        QVERIFY(text.contains("2;\"a;b\""));
        const Result<csv::Table> back = csv::parse(text);
        QVERIFY(back);
        QCOMPARE(back->separator, ';');
        QCOMPARE(back->rows, table.rows);
        QCOMPARE(back->rowMap(1).value("note"), QStringLiteral("a;b"));
    }
};

VEMOR_TEST_MAIN(TestCsvFile)

} // namespace tst_csvfile

#include "tst_csvfile.moc"
