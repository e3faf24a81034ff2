#pragma once

#include "finance/data/financemodel.h"

#include <QObject>
#include <QPointer>

class FirestoreManager;

// The finance area's data: the finance model (the team's monthly aggregate, the month's bookkeeping
// entries and the exchange rates), which follows the session: it learns the team when the team is
// ready, drops its listeners with the store's, empties at log-out and takes the sample figures in the
// demo account.
class FinanceData : public QObject {
    Q_OBJECT
public:
    explicit FinanceData(FirestoreManager &store, QObject *parent = nullptr);
    ~FinanceData() override;

    FinanceModel *model() const { return m_model; }

private:
    QPointer<FinanceModel> m_model;
};

// The finance model made over \a store, for screens that still take the whole store (the orders
// area's exchange-rate choices); null when no FinanceData was made over it.
FinanceModel *financeModelOf(const FirestoreManager &store);
