#include "finance/data/financedata.h"

#include "finance/data/financemodel.h"
#include "model/demodata.h"
#include "store/firestoremanager.h"
#include "store/teammodel.h"

FinanceData::FinanceData(FirestoreManager &store, QObject *parent)
    : QObject(parent)
    // A child of the store, so that the screens not yet handed this object find it there.
    , m_model(new FinanceModel(store.context(), &store))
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

FinanceData::~FinanceData()
{
    delete m_model.data();
}

FinanceModel *financeModelOf(const FirestoreManager &store)
{
    return store.findChild<FinanceModel *>(QString(), Qt::FindDirectChildrenOnly);
}
