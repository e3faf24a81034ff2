#pragma once

#include "model/financerecords.h"
#include "model/result.h"

#include <QByteArray>
#include <QMap>
#include <QString>

namespace docdb {
class Database;
}

// The exchange-rate quotes every team reads, one document per currency code. Nothing here reaches a
// bank: an administrator stores the day's quotes from a file, or a configured backend answers them.
namespace rates {

// The code of a purchase currency symbol ("€" -> "eur"); empty for a symbol without one ("¥").
QString rateCode(const QString &purchaseSymbol);
// The codes rateCode gives, the only documents quotes are stored under.
const QStringList &knownCodes();

// Quotes by currency code from a file's text. JSON: {"eur": [quote, ...], ...}, each quote with the
// fields of a stored quote. CSV: a header line "code,id,base_ccy_id,ccy_id,capture_time,date,
// hui_buy,hui_sell,source_code" and one quote per line. An unknown code, a missing field or a rate
// that is not a positive number refuses the whole file, naming the line or code.
Result<QMap<QString, QList<CurrencyRate>>> parseQuotes(const QByteArray &text);

// Replaces the quotes of each code given, in one batch.
Result<void> storeQuotes(docdb::Database *db, const QMap<QString, QList<CurrencyRate>> &quotes);

} // namespace rates
