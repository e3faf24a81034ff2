/*
 * Creates the client model as a child of the store, ties it to the store's session, and turns a
 * stored-value change into a receipt file through the PDF factory. Screens that hold only the
 * store reach the same model by searching the store's direct children.
 */
#include "clients/data/clientsdata.h"

#include "clients/data/clientmodel.h"
#include "pdf/data/pdffactory.h"
#include "store/firestoremanager.h"

#include <QPointer>

ClientsData::ClientsData(FirestoreManager &store, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_model(new ClientModel(store.context(), &store))
{
    m_model->followStore(store);
}

// The store may have been destroyed first and taken its child along; the QPointer is then null and
// the delete does nothing.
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
    // Stored values are whole amounts; a fraction has no statement.
    const std::optional<qint64> wholeCash = wholeAmount(cash);
    const std::optional<qint64> wholeCredit = wholeAmount(storeCredit);
    if (!wholeCash || !wholeCredit) co_return std::nullopt;
    // This object can be destroyed while the factory is being prepared, so it is checked after the
    // wait. The later steps use only the coroutine's own locals and parameters.
    QPointer<ClientsData> self(this);
    QCoro::Task<PdfFactory> making = PdfFactory::create(m_model->team(), m_store.imageCache(), m_store.now());
    PdfFactory factory = co_await std::move(making);
    if (!self) co_return std::nullopt;
    QCoro::Task<Result<QString>> building
        = factory.makeCreditReceiptPDF(client, *wholeCash, *wholeCredit, spending);
    const Result<QString> file = co_await std::move(building);
    if (!file) co_return std::nullopt;
    co_return *file;
}

ClientModel *clientModelOf(const FirestoreManager &store)
{
    return store.findChild<ClientModel *>(QString(), Qt::FindDirectChildrenOnly);
}

#include "moc_clientsdata.cpp"
