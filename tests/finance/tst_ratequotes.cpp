/*
 * Checks how currency symbols map to rate codes, how a quote file in CSV or JSON is parsed, and
 * where the parsed quotes are stored. Parsing yields lists of quotes keyed by code, or a failure
 * for the whole text. Storing writes one document per code, which the last test reads back through
 * the same path helper and record type.
 */
#include "finance/data/ratequotes.h"
#include "model/coding.h"
#include "model/docpaths.h"
#include "platform/docdb/docdb.h"
#include "support/testmain.h"

#include <QTest>

namespace tst_ratequotes {

class TestRateQuotes : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void rateCode_data();
    void rateCode();
    void parse_data();
    void parse();
    void storedWhereTheListenerReads();
};

void TestRateQuotes::rateCode_data()
{
    QTest::addColumn<QString>("symbol");
    QTest::addColumn<QString>("code");
    QTest::newRow("euro") << "€"
                          << "eur";
    // Both symbols end in the same sign, so the lookup has to go by the whole symbol and not by
    // its last character.
    QTest::newRow("yen is not yuan") << "JP¥"
                                     << "jpy";
    QTest::newRow("canadian") << "CA$"
                              << "cad";
    QTest::newRow("dollar") << "$"
                            << "usd";
    // The quotes in these tests are priced against CNY, so the yuan itself has no rate to look up.
    QTest::newRow("yuan has none") << "¥"
                                   << "";
    QTest::newRow("unknown has none") << "BTC"
                                      << "";
    QTest::newRow("empty has none") << ""
                                    << "";
}

void TestRateQuotes::rateCode()
{
    QFETCH(QString, symbol);
    QFETCH(QString, code);
    QCOMPARE(rates::rateCode(symbol), code);
    // A code handed out for a symbol must also be a known one; an empty code means there is no
    // rate and is exempt.
    QVERIFY(code.isEmpty() || rates::knownCodes().contains(code));
}

void TestRateQuotes::parse_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QStringList>("codes");
    QTest::addColumn<int>("quotes");

    // Nine columns, which each CSV record has to fill; the refused rows below each break one
    // thing.
    const QByteArray header = "code,id,base_ccy_id,ccy_id,capture_time,date,hui_buy,hui_sell,source_code\n";
    QTest::newRow("csv") << header
            + "eur,1,CNY,EUR,09:30,2026-12-15,7.65,7.71,BOC\n"
              "eur,2,CNY,EUR,09:30,2026-12-15,7.66,7.70,UnionPay\n"
              "usd,3,CNY,USD,09:30,2026-12-15,7.10,7.15,BOC\n"
                         << true << QStringList {"eur", "usd"} << 3;
    // The code becomes part of a document path when quotes are stored, so text that is not a known
    // code must not get through.
    QTest::newRow("csv unknown code refused") << header + "../x,1,CNY,EUR,09:30,2026-12-15,7.65,7.71,BOC\n"
                                              << false << QStringList() << 0;
    QTest::newRow("csv rate not a number") << header + "eur,1,CNY,EUR,09:30,2026-12-15,abc,7.71,BOC\n"
                                           << false << QStringList() << 0;
    QTest::newRow("csv negative rate") << header + "eur,1,CNY,EUR,09:30,2026-12-15,-1,7.71,BOC\n"
                                       << false << QStringList() << 0;
    // Eight values for nine columns: hui_sell is left out, so BOC would slide into its place.
    QTest::newRow("csv missing field") << header + "eur,1,CNY,EUR,09:30,2026-12-15,7.65,BOC\n"
                                       << false << QStringList() << 0;
    QTest::newRow("csv without header")
        << QByteArray("eur,1,CNY,EUR,09:30,2026-12-15,7.65,7.71,BOC\n") << false << QStringList() << 0;
    // An empty text is a failure, not a valid file with no quotes. Otherwise it could not be told
    // from a deliberate clearing.
    QTest::newRow("empty file") << QByteArray() << false << QStringList() << 0;
    QTest::newRow("json") << QByteArray(R"({"chf": [{"id": "1", "base_ccy_id": "CNY", "ccy_id": "CHF",
        "capture_time": "t", "date": "2026-12-15", "hui_buy": 8.1, "hui_sell": 8.2, "source_code": "BOC"}]})")
                          << true << QStringList {"chf"} << 1;
    // The code stays as a key with an empty list, so the result says that gbp now has no quotes,
    // which differs from not mentioning gbp.
    QTest::newRow("json empty list clears")
        << QByteArray(R"({"gbp": []})") << true << QStringList {"gbp"} << 0;
    QTest::newRow("json quote without a rate")
        << QByteArray(R"({"chf": [{"id": "1", "base_ccy_id": "CNY", "ccy_id": "CHF", "capture_time": "t",
        "date": "d", "hui_sell": 8.2, "source_code": "BOC"}]})")
        << false << QStringList() << 0;
    // The list is empty, so it is the key itself that gets refused; codes are checked even when no
    // quote follows.
    QTest::newRow("json unknown code") << QByteArray(R"({"Rate/eur": []})") << false << QStringList() << 0;
    QTest::newRow("json not an object") << QByteArray("[1, 2]") << false << QStringList() << 0;
    QTest::newRow("broken json") << QByteArray("{\"eur\": [") << false << QStringList() << 0;
}

void TestRateQuotes::parse()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, ok);
    QFETCH(QStringList, codes);
    QFETCH(int, quotes);
    const auto parsed = rates::parseQuotes(text);
    QCOMPARE(bool(parsed), ok);
    // A refused text has no value to look into, so the checks below must not run.
    if (!ok) return;
    QCOMPARE(parsed->keys(), codes);
    int count = 0;
    for (const QList<CurrencyRate> &list : *parsed)
        count += int(list.size());
    // Counts quotes over all codes: the first row has two for eur and one for usd, which makes 3.
    QCOMPARE(count, quotes);
}

void TestRateQuotes::storedWhereTheListenerReads()
{
    auto db = docdb::Database::openInMemory();
    QVERIFY(db);
    const auto parsed
        = rates::parseQuotes("code,id,base_ccy_id,ccy_id,capture_time,date,hui_buy,hui_sell,source_code\n"
                             "eur,1,CNY,EUR,09:30,2026-12-15,7.65,7.71,BOC\n"
                             "eur,2,CNY,EUR,09:30,2026-12-15,7.66,7.70,UnionPay\n");
    QVERIFY(parsed);
    QVERIFY(rates::storeQuotes(db->get(), *parsed));
    // The quotes are fetched by path and decoded afresh, so this covers the stored form and not
    // just the parsed value in memory.
    const auto read = (*db)->document(docpath::rate(u"eur")).get();
    QVERIFY(read && read->exists());
    const Result<CurrencyRateDocFile> file = fromJson<CurrencyRateDocFile>(read->data());
    QVERIFY(file);
    QCOMPARE(file->data.size(), 2);
    QCOMPARE(file->data.at(0).source_code, QStringLiteral("BOC")); // the file's order
    QCOMPARE(file->data.at(1).hui_buy, *Decimal::fromString(u"7.66"));
    // An empty code, as rateCode() gives for the yuan, must not lead to a document path.
    QVERIFY(docpath::rate(u"").isEmpty());
}

VEMOR_TEST_GUILESS_MAIN(TestRateQuotes)

} // namespace tst_ratequotes

#include "tst_ratequotes.moc"
