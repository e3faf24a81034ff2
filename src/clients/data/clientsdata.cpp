#include "clients/data/clientsdata.h"

#include "clients/data/clientmodel.h"
#include "clients/data/creditreceipt.h"
#include "platform/imagecache/imagecache.h"
#include "platform/pdflayout/pdflayout.h"
#include "store/firestoremanager.h"
#include "store/imageutils.h"

namespace {

// The team's document logo, or the program's own when the team has none or it cannot be read.
QCoro::Task<QImage> loadTeamLogo(imagecache::ImageCache *images, QString address)
{
    if (images && !address.isEmpty()) {
        QCoro::Task<Result<QImage>> loading
            = images->load(address, QSize(kLogoPictureLimit, kLogoPictureLimit));
        const Result<QImage> loaded = co_await std::move(loading);
        if (loaded && !loaded->isNull()) co_return *loaded;
    }
    co_return pdflayout::defaultLogo();
}

} // namespace

ClientsData::ClientsData(FirestoreManager &store, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_model(new ClientModel(store.context(), &store))
{
    m_model->followStore(store);
}

ClientsData::~ClientsData()
{
    delete m_model.data();
}

ClientModel &ClientsData::model() const
{
    return *m_model;
}

QCoro::Task<std::optional<QString>> ClientsData::makeCreditReceipt(
    Client client, Decimal cash, Decimal storeCredit, bool spending)
{
    QPointer<ClientsData> self(this);
    const AppTeam team = m_model->team();
    const QImage logo = co_await loadTeamLogo(m_store.imageCache(), team.invoiceSetting.logo);
    if (!self) co_return std::nullopt;
    co_return ::makeCreditReceipt(
        team, logo, client, cash, storeCredit, spending, receiptFolder(), m_store.now());
}

ClientModel *clientModelOf(const FirestoreManager &store)
{
    return store.findChild<ClientModel *>(QString(), Qt::FindDirectChildrenOnly);
}
