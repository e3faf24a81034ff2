#include "app/areas.h"

#include "app/appnavigator.h"
#include "store/firestoremanager.h"

Areas::Areas(FirestoreManager &store)
    : store(store)
    , session(*store.session())
{
    // Last: the Navigator makes pages over the areas' data.
    m_navigator = std::make_unique<AppNavigator>(*this);
}

Areas::~Areas() = default;

Navigator &Areas::navigator() const
{
    return *m_navigator;
}
