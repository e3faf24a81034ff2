#pragma once

#include "model/clientrecords.h"
#include "model/result.h"
#include "model/teamrecords.h"
#include "model/toast.h"
#include "store/cachewriter.h"
#include "store/livelistmodel.h"
#include "store/relaterecords.h"
#include "store/storecontext.h"

#include <QObject>
#include <QPointer>
#include <chrono>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>
#include <variant>

class FirestoreManager;

// A page cursor of the related records: the last line item, manifest or receipt already shown.
using RelatedRecordCursor = std::variant<std::monostate, OrderLineItem, Manifest, Document>;

// The team's client book: the active clients live from the database (a live list model, cached in
// the private data folder), and the operations that create, save, delete, re-grade and import
// clients and record stored-value changes. Writes never touch the list: the listener brings them in.
class ClientModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<Client> clientList READ clientList WRITE setClientList NOTIFY clientListChanged)
    Q_PROPERTY(Toast showToast READ showToast WRITE setShowToast NOTIFY showToastChanged)
    Q_PROPERTY(QList<ClientFinance> clientSumData READ clientSumData WRITE setClientSumData NOTIFY
            clientSumDataChanged)
    Q_PROPERTY(std::optional<QString> clientNavigator READ clientNavigator WRITE setClientNavigator NOTIFY
            clientNavigatorChanged)
public:
    // Takes the team cached under "team" and the sums cached under "clientSum".
    explicit ClientModel(const StoreContext &context, QObject *parent = nullptr);
    ~ClientModel() override;

    // Cache writes go through \a writer (coalesced, cancelled at log-out); without one they are
    // written at once.
    void setCacheWriter(CacheWriter *writer) { m_cacheWriter = writer; }
    // Follows the store's session: cache writes through its writer, bound to the team once the team
    // is ready, the listener taken down with the store's, emptied when the session is cleared, the
    // sample clients in the demo. Restores the cached list now when the saved user is a member of
    // the cached team, as the store restores its own.
    void followStore(FirestoreManager &store);

    // The rows read ahead of the live list when nothing is shown yet: a screen and then some.
    static constexpr int kFirstScreenSize = 100;

    // The active clients, by client number descending (the query's order).
    const QList<Client> &clientList() const { return m_clients->records(); }
    RecordListModel<Client> *clientListModel() const { return m_clients; }
    // A cached or sample list shown until the listener delivers.
    void setClientList(const QList<Client> &clients);
    const Toast &showToast() const { return m_showToast; }
    void setShowToast(const Toast &toast);
    const QList<ClientFinance> &clientSumData() const { return m_clientSumData; }
    void setClientSumData(const QList<ClientFinance> &sums);
    // The calendar year the sums' `thisYear` stands for; 2022, the record's own key, for sums kept
    // before the year was recorded.
    int clientSumYear() const { return m_clientSumYear; }
    void setClientSumYear(int year) { m_clientSumYear = year; }
    const std::optional<QString> &clientNavigator() const { return m_clientNavigator; }
    void setClientNavigator(const std::optional<QString> &id);
    const AppTeam &team() const { return m_team; }
    const StoreContext &context() const { return m_context; }
    // The backend's base address ("https://" + host), empty when none is configured.
    QString backendHost() const;

    // Binds the model to the team: the listener in the direct mode, the backend's list in "api".
    bool setTeam(const AppTeam &team);
    // The session ended: no client, figure or id of its team stays, so nothing is written there.
    void clearTeam();
    // The same team's newer record (its grades), without restarting the listener.
    void refreshTeamRecord(const AppTeam &team)
    {
        if (team.id == m_team.id) m_team = team;
    }
    // The live list of the team's active clients; replaces a running one.
    void startClientListener();
    bool hasClientListener() const { return m_clients->isListening(); }
    void removeClientListener();

    // The client of that document id from the loaded list; the default client (empty id) for an
    // empty id, "demo" or an id not loaded.
    Client getClient(const QString &id) const;
    // One field of the client's document, without a toast (the caller says when it failed).
    Result<void> updateClientField(const QString &value, const QString &key, const Client &client);

    // A new client numbered from the team's counter, above every stored number; its number, 0 when
    // nothing was created (createFailure() then says why, for the caller's toast).
    // Publishes the new document id in clientNavigator. People creating clients at the same moment
    // take turns: a creation that met another one's tries again after a short random pause.
    QCoro::Task<qint64> createClient();
    QString createFailure() const { return m_createFailure; }
    // The pause between tries of a creation that met another one (tests hand in none).
    void setRetryPause(std::function<QCoro::Task<void>(std::chrono::milliseconds)> pause)
    {
        m_retryPause = std::move(pause);
    }
    // Writes the whole record merged into its document. A client whose document no longer exists
    // (deleted here or elsewhere) is not written back.
    Result<void> saveClient(const Client &client);
    // Deletes the client with its addresses and stored-value log; refused while an order is bound
    // to it or a balance remains. True when it was deleted.
    QCoro::Task<bool> deleteClient(QString id);
    // A stored-value top-up ("add") or spending ("spend"): balances and log entry in one batch.
    // Refused for amounts that are not whole numbers; fails when the client no longer exists.
    QCoro::Task<Result<void>> recordDepositChange(
        QString id, QString action, Decimal cash, Decimal storeCredit, QString byUserName);
    // Asks the backend to re-grade the team's clients; without a backend the grade page's rule
    // (clientrules::gradeOf) is applied here.
    QCoro::Task<void> updateClientLevel();
    // The backend's reading of a pasted address; the address unchanged on any failure.
    QCoro::Task<ClientAddress> parseClientAddress(QString text, ClientAddress address);
    static constexpr int relatedPageSize = 20;
    // One page (20) of a client's line items ("order"), manifests with their items and shipments
    // ("shipping") or receipts ("receipt"), after the last record shown.
    QCoro::Task<RelateRecords> getRelatedRecordByClientID(
        QString clientId, QString tab, RelatedRecordCursor cursor = RelatedRecordCursor());
    // Follows the first \a count records of that tab as stored: \a changed is called on \a context's
    // thread with the first result and after every change to them (a new order of the client, an
    // edited line item). Nothing for the demo team or another tab.
    docdb::ListenerRegistration watchRelatedRecords(const QString &clientId, const QString &tab, int count,
        QObject *context, std::function<void()> changed) const;
    // The team's inactive clients, read once.
    Result<QList<Client>> readInactiveClients() const;
    // The stored clients among \a numbers: each number with the document id of the first client
    // found with it.
    Result<QHash<qint64, QString>> clientNumbersInUse(const QList<qint64> &numbers) const;
    // A client of an import, encoded before it reaches the writes: its number, its document id
    // and its document.
    struct ImportedClient {
        qint64 number = 0;
        QString id;
        QJsonObject json;
    };
    // Writes imported clients as one commit, a chunk at a time: \a next gives the next clients, an
    // empty list at the end. A number that exists replaces that client's document (keeping its
    // id), the others are created; the counter moves past the highest number in the same commit.
    // The number of clients written.
    Result<qsizetype> importClients(const std::function<Result<QList<ImportedClient>>()> &next);

    // The store's toast presenter, for operations that report through the store (set by the store).
    void setToastPresenter(std::function<void(ToastState, const QString &, const QString &)> presenter)
    {
        m_presentToast = std::move(presenter);
    }

Q_SIGNALS:
    void clientListChanged();
    void showToastChanged();
    void clientSumDataChanged();
    void clientNavigatorChanged();
    void changed();

private:
    std::function<QCoro::Task<void>(std::chrono::milliseconds)> m_retryPause;
    QString m_createFailure;
    void onClientsUpdated();
    void showFirstScreen(const docdb::Query &query);
    // The cache write's heavy part, over copies; writeCaches() runs it here and now.
    CacheWriter::Work prepareCacheWrite();
    void writeCaches();
    QString teamId() const { return m_team.id; }
    // A tab's related records in the order they are shown, without a limit; none for another tab.
    std::optional<docdb::Query> relatedRecordsQuery(const QString &clientId, const QString &tab) const;
    // Writes each stored client's grade by the team's levels where it changed; how many changed.
    Result<qsizetype> regradeClients();
    // The lowest grade's name, "暂未评级" without grades.
    QString defaultLevelName() const;

    StoreContext m_context;
    AppTeam m_team;
    RecordListModel<Client> *m_clients;
    Toast m_showToast;
    QList<ClientFinance> m_clientSumData;
    int m_clientSumYear = 2022;
    // Seconds since 1970: the store's clock once the model follows it.
    std::function<qint64()> m_clock;
    std::optional<QString> m_clientNavigator;
    QPointer<CacheWriter> m_cacheWriter;
    std::function<void(ToastState, const QString &, const QString &)> m_presentToast;
};

// One client's document, live: each delivery decoded as a Client whose sales total is the sum of
// its yearly figures (written back when it differs). The client page holds one.
class ClientDocumentListener : public QObject {
    Q_OBJECT
public:
    explicit ClientDocumentListener(ClientModel *model, QObject *parent = nullptr);
    ~ClientDocumentListener() override;

    // Replaces a running listener; nothing without a team or an id.
    void start(const QString &clientDocId);
    void stop();
    bool isListening() const;

Q_SIGNALS:
    void clientArrived(const Client &client);
    // The listener stopped; why, in the user's words (the database's own text goes to the log).
    void failed(const QString &why);

private:
    ClientModel *m_model;
    std::optional<docdb::ListenerRegistration> m_registration;
};

// The sum of every "totalSale" figure of the yearly maps (keys beginning with "20") of a client
// document; malformed entries count as nothing.
Decimal yearlySalesTotal(const QJsonObject &document);

// The client picker's and the list's search: the text within name, other id, number and recipient
// names, or equal to a phone, its first six or its last four characters.
bool clientMatchesSearch(const QString &text, const Client &client);

// What the search looks at in one client, put together once so a keystroke over a large book only
// compares texts.
struct ClientSearchKey {
    QString text; // name, other id, number and recipient names, run together
    QStringList phones;
};
ClientSearchKey clientSearchKey(const Client &client);
bool clientMatchesSearch(const QString &text, const ClientSearchKey &key);

// The whole number an amount's plain text reads as; none for a fractional amount.
std::optional<qint64> wholeAmount(const Decimal &amount);

// The number of a new client from the counter C and the highest number stored H (1 when none):
// never a number in use.
qint64 nextClientNumber(qint64 counter, qint64 highestInUse);

// The grade of a new client: the lowest spend threshold's name, first listed among equals.
QString lowestLevelName(const QList<ClientLevel> &levels);

// Line items of a page ordered by status rank, the last one kept last (it is the next cursor).
QList<OrderLineItem> sortedRelatedLineItems(QList<OrderLineItem> page);

// The texts not yet in \a seen, in order, each once; they are added to \a seen.
QStringList uniqueStrings(const QStringList &texts, QSet<QString> &seen);
