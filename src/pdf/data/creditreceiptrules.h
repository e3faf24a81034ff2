#pragma once

#include "model/clientrecords.h"

#include <QString>

namespace pdf {

// The balances a stored-value statement shows: before (0 without a deposit summary) and after the
// operation, which may fall below zero.
struct CreditBalances {
    qint64 cashBefore = 0;
    qint64 creditBefore = 0;
    qint64 cashAfter = 0;
    qint64 creditAfter = 0;

    bool operator==(const CreditBalances &) const = default;
};

CreditBalances creditBalances(const Client &client, qint64 cash, qint64 credit, bool isSpending);
// "消费" for a spending, "充值" for a top-up.
QString creditOperationText(bool isSpending);
// The symbol directly followed by the whole amount ("¥1200", "¥-50").
QString creditAmountText(const QString &symbol, qint64 amount);
// team name + "Receipt-" + "expense" or "credit" + "-" + seconds + ".pdf", spaces as "-".
QString creditReceiptFileName(const QString &teamName, bool isSpending, qint64 seconds);

} // namespace pdf
