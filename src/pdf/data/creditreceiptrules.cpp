#include "pdf/data/creditreceiptrules.h"

#include "model/moneyformat.h"
#include "pdf/data/orderreceiptrules.h"

namespace pdf {

CreditBalances creditBalances(const Client &client, qint64 cash, qint64 credit, bool isSpending)
{
    CreditBalances balances;
    if (client.clientDepositSummary) {
        balances.cashBefore = client.clientDepositSummary->cash;
        balances.creditBefore = client.clientDepositSummary->storeCredit;
    }
    const qint64 sign = isSpending ? -1 : 1;
    balances.cashAfter = balances.cashBefore + sign * cash;
    balances.creditAfter = balances.creditBefore + sign * credit;
    return balances;
}

QString creditOperationText(bool isSpending)
{
    return isSpending ? QStringLiteral("消费") : QStringLiteral("充值");
}

QString creditAmountText(const QString &symbol, qint64 amount)
{
    // Stored values are whole amounts: the money rule shows them as they are.
    return moneyText(symbol, Decimal(amount), 0);
}

QString creditReceiptFileName(const QString &teamName, bool isSpending, qint64 seconds)
{
    // The team's name must not lead the file out of its folder.
    const QString suffix = QStringLiteral(".pdf");
    return fittedPdfStem(teamName + QStringLiteral("Receipt-")
                   + (isSpending ? QStringLiteral("expense") : QStringLiteral("credit")) + u'-'
                   + QString::number(seconds),
               suffix)
               .replace(u' ', u'-')
        + suffix;
}

} // namespace pdf
