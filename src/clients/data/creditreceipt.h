#pragma once

#include "model/clientrecords.h"
#include "model/teamrecords.h"

#include <QImage>
#include <QString>
#include <optional>

// The stored-value receipt of one top-up or spending: an A4 PDF named "Receipt-…" in \a folder.
// None when the team has no id, an amount is not whole or the file cannot be written.
std::optional<QString> makeCreditReceipt(const AppTeam &team, const QImage &logo, const Client &client,
    const Decimal &cash, const Decimal &storeCredit, bool spending, const QString &folder, qint64 now);

// Where receipts are written: a "receipts" folder of the program's data folder.
QString receiptFolder();
