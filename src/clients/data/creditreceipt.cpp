/*
 * Lays out a one-page style statement of a single top-up or spending and writes it as a PDF,
 * returning its path. The balances after the change are calculated here from the client's stored
 * summary, so the client passed in must still hold the balances from before the change. A missing
 * team id, a fractional amount or a failed write gives no path.
 */
#include "clients/data/creditreceipt.h"

#include "clients/data/clientmodel.h"
#include "platform/pdflayout/pdflayout.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QStandardPaths>

std::optional<QString> makeCreditReceipt(const AppTeam &team, const QImage &logo, const Client &client,
    const Decimal &cash, const Decimal &storeCredit, bool spending, const QString &folder, qint64 now)
{
    if (team.id.isEmpty()) return std::nullopt;
    const std::optional<qint64> wholeCash = wholeAmount(cash);
    const std::optional<qint64> wholeCredit = wholeAmount(storeCredit);
    // Both amounts must be whole, even when one of them is not part of the change, because the
    // table calculates in integers.
    if (!wholeCash || !wholeCredit) return std::nullopt;

    // A client without a deposit summary starts from 0 for both balances.
    const qint64 cashBefore = client.clientDepositSummary ? client.clientDepositSummary->cash : 0;
    const qint64 creditBefore = client.clientDepositSummary ? client.clientDepositSummary->storeCredit : 0;
    // Applied only in the last column; the middle one shows the plain amount under its kind.
    // Spending 120 from 500 prints 500, 120 and 380, and topping up prints 500, 120 and 620.
    const qint64 sign = spending ? -1 : 1;
    const QDateTime when = QDateTime::fromSecsSinceEpoch(now);
    const QString kind = spending ? QStringLiteral("消费") : QStringLiteral("充值");

    pdflayout::Document document(QStringLiteral("Credit Receipt"));
    document.setHeader(team.teamName, when.toString(QStringLiteral("yyyy-MM-dd HH:mm")));
    document.addPicture(logo, 16, Qt::AlignHCenter);
    document.addSpacing(3);
    document.addText(QStringLiteral("Credit Receipt"), {20, true, Qt::black, Qt::AlignHCenter});
    document.addText(QStringLiteral("储值余额账单"), {14, false, QColor(90, 90, 90), Qt::AlignHCenter});
    document.addSpacing(6);
    document.addTable({1, 2},
        {{QStringLiteral("客户号"), QString::number(client.clientId)}, {QStringLiteral("客户"), client.name},
            {QStringLiteral("类型"), kind},
            {QStringLiteral("时间"), when.toString(QStringLiteral("yyyy-MM-dd HH:mm"))}},
        {11, false, Qt::black, Qt::AlignLeft}, false);
    document.addSpacing(6);
    document.addTable({1, 1, 1, 1},
        {{QString(), QStringLiteral("变动前"), kind, QStringLiteral("变动后")},
            {QStringLiteral("余额"), QString::number(cashBefore), QString::number(*wholeCash),
                QString::number(cashBefore + sign * *wholeCash)},
            {QStringLiteral("赠金"), QString::number(creditBefore), QString::number(*wholeCredit),
                QString::number(creditBefore + sign * *wholeCredit)}},
        {11, false, Qt::black, Qt::AlignLeft}, true);
    document.addSpacing(10);
    document.addRule();
    document.addText(team.teamName, {9, false, QColor(110, 110, 110), Qt::AlignRight});

    // Creates missing parent folders as well, and leaves an existing folder alone.
    QDir().mkpath(folder);
    // The client number and the time down to the second form the name, so a client's later
    // receipts get files of their own. The time is written without colons, which Windows does not
    // allow in file names.
    const QString path = QDir(folder).filePath(QStringLiteral("Receipt-%1-%2.pdf")
                                                   .arg(client.clientId)
                                                   .arg(when.toString(QStringLiteral("yyyyMMddHHmmss"))));
    const Result<void> written = document.write(path);
    if (!written) {
        qWarning().noquote() << "receipt:" << written.error().message;
        return std::nullopt;
    }
    return path;
}

QString receiptFolder()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation))
        .filePath(QStringLiteral("receipts"));
}
