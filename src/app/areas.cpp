#include "app/areas.h"

#include "accounts/data/accountsdata.h"
#include "app/appnavigator.h"
#include "clients/data/clientsdata.h"
#include "store/firestoremanager.h"

Areas::Areas(FirestoreManager &store)
    : store(store)
    , session(*store.session())
{
    clients = std::make_unique<ClientsData>(store);
    accounts = std::make_unique<AccountsData>(store, *clients);
    // Last: the Navigator makes pages over the areas' data.
    m_navigator = std::make_unique<AppNavigator>(*this);
}

Areas::~Areas() = default;

Navigator &Areas::navigator() const
{
    return *m_navigator;
}
