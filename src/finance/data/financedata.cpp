#include "finance/data/financedata.h"

#include "model/demodata.h"
#include "store/firestoremanager.h"
#include "store/teammodel.h"

FinanceData::FinanceData(FirestoreManager &store, QObject *parent)
    : QObject(parent)
    , m_model(new FinanceModel(store.context(), this))
{
    FinanceModel *model = m_model;
    connect(&store, &FirestoreManager::teamReady, model,
        [model, &store] { model->setTeam(store.team()->team()); });
    connect(&store, &FirestoreManager::listenersRemoved, model, [model] {
        model->removeFinanceDataListener();
        model->removeRatesListener();
    });
    // The rates survive a log-out.
    connect(&store, &FirestoreManager::sessionCleared, model, [model] {
        model->setFinanceData({});
        model->setTransactionList({});
    });
    connect(&store, &FirestoreManager::demoEntered, model, [model] {
        model->setFinanceData(DemoData::financeData());
        model->setTransactionList(DemoData::transactions());
    });
}
