/*
 * Turns the text of a quotes file, JSON or CSV, into lists of CurrencyRate keyed by currency code,
 * and writes such a map to the document database. parseQuotes picks the format and hands on to
 * parseJson or parseCsv. Both check codes against knownCodes and rates with plausible, and stop at
 * the first bad item, so a caller gets the whole file or an error. storeQuotes takes the finished
 * map and commits it as one batch.
 */
#include "finance/data/ratequotes.h"

#include "model/coding.h"
#include "model/docpaths.h"
#include "platform/docdb/docdb.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace rates {

namespace {

const QStringList kCsvColumns {QStringLiteral("code"), QStringLiteral("id"), QStringLiteral("base_ccy_id"),
    QStringLiteral("ccy_id"), QStringLiteral("capture_time"), QStringLiteral("date"),
    QStringLiteral("hui_buy"), QStringLiteral("hui_sell"), QStringLiteral("source_code")};

Error refused(const QString &why)
{
    return makeError(ErrorCode::InvalidArgument, why);
}

// NaN is tested on its own because parseCsv uses it to mark a cell that is not a number. The
// comparison is strict, so a rate equal to Decimal() is refused too.
bool plausible(const CurrencyRate &quote)
{
    return !quote.hui_buy.isNaN() && !quote.hui_sell.isNaN() && quote.hui_buy > Decimal()
        && quote.hui_sell > Decimal();
}

Result<QMap<QString, QList<CurrencyRate>>> parseJson(const QJsonObject &object)
{
    QMap<QString, QList<CurrencyRate>> quotes;
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        if (!knownCodes().contains(it.key()))
            return refused(QStringLiteral("unknown currency code \"%1\"").arg(it.key()));
        DecodeFailure why;
        Result<QList<CurrencyRate>> list = fromJsonArray<CurrencyRate>(it->toArray(), &why);
        // toArray() gives an empty array for a value of another type, so without the isArray()
        // test {"eur": 5} would pass as a code with no quotes.
        if (!it->isArray() || !list)
            return refused(QStringLiteral("%1: quotes do not read (%2)").arg(it.key(), why.path));
        for (const CurrencyRate &quote : *list)
            if (!plausible(quote))
                return refused(QStringLiteral("%1: a rate is not a positive number").arg(it.key()));
        quotes.insert(it.key(), *list);
    }
    return quotes;
}

Result<QMap<QString, QList<CurrencyRate>>> parseCsv(const QString &text)
{
    QMap<QString, QList<CurrencyRate>> quotes;
    const QStringList lines = text.split(u'\n');
    bool header = true;
    for (qsizetype n = 0; n < lines.size(); ++n) {
        // Trimming also drops the carriage return of a CRLF line end. Blank lines are skipped but
        // still counted by n, so n + 1 in the messages is the line's number in the file.
        const QString line = lines.at(n).trimmed();
        if (line.isEmpty()) continue;
        QStringList cells = line.split(u',');
        for (QString &cell : cells)
            cell = cell.trimmed();
        if (header) {
            // Names and order must both match, because the cells below are read by position.
            if (cells != kCsvColumns)
                return refused(QStringLiteral("line 1: expected the header ") + kCsvColumns.join(u','));
            header = false;
            continue;
        }
        if (cells.size() != kCsvColumns.size())
            return refused(QStringLiteral("line %1: %2 fields expected").arg(n + 1).arg(kCsvColumns.size()));
        if (!knownCodes().contains(cells.at(0)))
            return refused(
                QStringLiteral("line %1: unknown currency code \"%2\"").arg(n + 1).arg(cells.at(0)));
        CurrencyRate quote;
        quote.id = cells.at(1);
        quote.base_ccy_id = cells.at(2);
        quote.ccy_id = cells.at(3);
        quote.capture_time = cells.at(4);
        quote.date = cells.at(5);
        const std::optional<Decimal> buy = Decimal::fromString(cells.at(6));
        const std::optional<Decimal> sell = Decimal::fromString(cells.at(7));
        // Text that gives no number becomes NaN, which plausible refuses together with the
        // non-positive rates.
        quote.hui_buy = buy.value_or(Decimal::nan());
        quote.hui_sell = sell.value_or(Decimal::nan());
        quote.source_code = cells.at(8);
        if (!plausible(quote))
            return refused(QStringLiteral("line %1: a rate is not a positive number").arg(n + 1));
        // The rows of one code need not be adjacent; its list is created on first use and keeps
        // the file's order.
        quotes[cells.at(0)].append(quote);
    }
    // Still true only when no line had any content. A header with no rows below it passes and
    // gives an empty map.
    if (header) return refused(QStringLiteral("the file is empty"));
    return quotes;
}

} // namespace

QString rateCode(const QString &purchaseSymbol)
{
    static const QHash<QString, QString> codes {{QStringLiteral("$"), QStringLiteral("usd")},
        {QStringLiteral("CHF"), QStringLiteral("chf")}, {QStringLiteral("JP¥"), QStringLiteral("jpy")},
        {QStringLiteral("£"), QStringLiteral("gbp")}, {QStringLiteral("CA$"), QStringLiteral("cad")},
        {QStringLiteral("AUD"), QStringLiteral("aud")}, {QStringLiteral("€"), QStringLiteral("eur")},
        {QStringLiteral("MOP"), QStringLiteral("mop")}, {QStringLiteral("HKD"), QStringLiteral("hkd")}};
    return codes.value(purchaseSymbol);
}

// Has to hold every value of rateCode's table: a code added there alone would be refused by both
// parsers and by storeQuotes.
const QStringList &knownCodes()
{
    static const QStringList codes {QStringLiteral("usd"), QStringLiteral("chf"), QStringLiteral("jpy"),
        QStringLiteral("gbp"), QStringLiteral("cad"), QStringLiteral("aud"), QStringLiteral("eur"),
        QStringLiteral("mop"), QStringLiteral("hkd")};
    return codes;
}

Result<QMap<QString, QList<CurrencyRate>>> parseQuotes(const QByteArray &text)
{
    QJsonParseError error;
    const QJsonDocument json = QJsonDocument::fromJson(text, &error);
    if (error.error == QJsonParseError::NoError) {
        if (!json.isObject())
            return refused(QStringLiteral("the JSON file must hold an object of currency codes"));
        return parseJson(json.object());
    }
    // Text that opens with a brace was meant as JSON, so its parse error is reported instead of a
    // complaint about a CSV header. Other text that is not JSON goes on to parseCsv.
    if (text.trimmed().startsWith('{')) return refused(QStringLiteral("JSON: ") + error.errorString());
    return parseCsv(QString::fromUtf8(text));
}

Result<void> storeQuotes(docdb::Database *db, const QMap<QString, QList<CurrencyRate>> &quotes)
{
    // The writes gather in the batch until commit(), so a code refused in the loop returns before
    // any of them is sent.
    docdb::WriteBatch batch = db->batch();
    for (auto it = quotes.constBegin(); it != quotes.constEnd(); ++it) {
        // Only the known codes become document names, whatever the file held.
        if (!knownCodes().contains(it.key())) return refused(QStringLiteral("unknown currency code"));
        CurrencyRateDocFile file;
        file.data = *it;
        batch.set(db->document(docpath::rate(it.key())), docdb::FieldMap(toJson(file)));
    }
    return batch.commit();
}

} // namespace rates
