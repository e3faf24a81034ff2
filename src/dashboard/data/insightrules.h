#pragma once

#include "model/clientrecords.h"

#include <QList>
#include <QString>

// A client's "totalSale" of a fiscal month, read from the map of the year the month falls in,
// counted back from `sumYear`, the calendar year the record's `thisYear` stands for (last month of a
// January is in the year before). 0 when the figure is missing or the year is not kept.
Decimal clientMonthSale(const ClientFinance &finance, const QString &fiscalMonth, int sumYear);

// The clients who bought in the month, highest first (equal figures keep their order), at most
// `limit`.
QList<ClientFinance> topClientsOfMonth(
    const QList<ClientFinance> &sums, const QString &fiscalMonth, int sumYear, qsizetype limit = 10);

// What the team holds for its clients: cash over the clients holding cash, store credit over every
// client holding store credit, whether or not they hold cash too.
struct DepositPool {
    Decimal cash;
    qint64 cashClients = 0;
    Decimal storeCredit;

    bool operator==(const DepositPool &) const = default;
};
DepositPool depositPool(const QList<Client> &clients);

// The clients holding cash, most first; equal amounts keep their order.
QList<Client> cashHolders(const QList<Client> &clients);
