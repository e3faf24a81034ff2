#pragma once

#include "finance/data/financemodel.h"

#include <QObject>

class FirestoreManager;

// The finance area's data: the finance model (the team's monthly aggregate, the month's bookkeeping
// entries and the exchange rates), which follows the session: it learns the team when the team is
// ready, drops its listeners with the store's, empties at log-out and takes the sample figures in the
// demo account.
class FinanceData : public QObject {
    Q_OBJECT
public:
    explicit FinanceData(FirestoreManager &store, QObject *parent = nullptr);

    FinanceModel *model() const { return m_model; }

private:
    FinanceModel *m_model;
};
