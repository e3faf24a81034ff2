/*
 * Keeps the team's client list in step with the database and creates, saves, deletes, grades and
 * imports clients. A team arriving in setTeam starts the listener; its rows go into m_clients,
 * whose update signal leads to onClientsUpdated, which tells the views and has the caches written.
 * The constructor and followStore read those caches back at the next start. Client numbers come
 * from a counter document that is raised in the same commit as the clients.
 * ClientDocumentListener, at the end, follows a single client and corrects its sales total through
 * saveClient.
 */
#include "clients/data/clientmodel.h"

#include "backend/vemorclient.h"
#include "clients/data/clientrules.h"
#include "model/demodata.h"
#include "model/docpaths.h"
#include "model/failurereason.h"
#include "model/idchunks.h"
#include "model/ids.h"
#include "platform/docdb/chunkedquery.h"
#include "platform/docdb/docdb.h"
#include "platform/docdb/value.h"
#include "platform/http/http.h"
#include "store/cachewriter.h"
#include "store/firestoremanager.h"
#include "store/localcache.h"
#include "store/querydecoding.h"
#include "store/schemarepair.h"

#include <QDateTime>
#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QRandomGenerator>
#include <algorithm>
#include <limits>
#include <qcoro/qcorotimer.h>

namespace {

// The level lowestLevelName gives when the team has defined none.
const QString kNoLevel = QStringLiteral("暂未评级");
// A creation that met others' tries this often, after pauses from about this long.
constexpr int kCreateTries = 40;
constexpr qint64 kCreatePauseMs = 20;

// All or nothing: one record that does not decode empties the whole page. Callers tell that from a
// truly empty page by comparing with the snapshot, and may pass null when they do not need the
// error.
template<class T> QList<T> decodeWholePage(const QList<docdb::DocumentSnapshot> &documents, Error *error)
{
    QList<T> records;
    records.reserve(documents.size());
    for (const docdb::DocumentSnapshot &document : documents) {
        Result<T> record = decodeRecord<T>(document.json());
        if (!record) {
            if (error) *error = record.error();
            return {};
        }
        records.append(std::move(record).value());
    }
    return records;
}

// Gives the order in which related items are shown. A status not in the table ranks 0 and so comes
// before the known ones, while 99 keeps cancelled items behind the rest.
int statusRank(const QString &status)
{
    static const QHash<QString, int> ranks {
        {QStringLiteral("待采购"), 1},
        {QStringLiteral("待发货"), 2},
        {QStringLiteral("已发货"), 3},
        {QStringLiteral("已完成"), 4},
        {QStringLiteral("已取消"), 99},
    };
    return ranks.value(status, 0);
}

bool is2xx(int status)
{
    return status >= 200 && status < 300;
}

} // namespace

// Gathers what a search looks at once, so that many searches need not walk the addresses again.
// Phones stay apart from the text because they match by other rules.
ClientSearchKey clientSearchKey(const Client &client)
{
    ClientSearchKey key;
    QStringList recipients;
    for (const ClientAddress &address : client.address) {
        key.phones.append(address.phone);
        recipients.append(address.name);
    }
    // Name Li, sqlId A1, number 12 and recipients Bo and Cy become LiA112Bo,Cy.
    key.text = client.name + client.sqlId + QString::number(client.clientId) + recipients.join(u',');
    return key;
}

// The text may match anywhere in the joined fields, case included, and an empty text matches every
// client. A phone matches only whole, by its first six or by its last four digits: 12345678901 is
// found by 123456 and by 8901, but not by 4567.
bool clientMatchesSearch(const QString &text, const ClientSearchKey &key)
{
    if (key.text.contains(text)) return true;
    for (const QString &phone : key.phones) {
        const QStringView digits(phone);
        if (digits == text || digits.left(6) == text || digits.right(4) == text) return true;
    }
    return false;
}

bool clientMatchesSearch(const QString &text, const Client &client)
{
    return clientMatchesSearch(text, clientSearchKey(client));
}

// Gives the amount as an integer, or nothing when that would change it: 12.0 gives 12, 12.5 gives
// nothing, and so does a value that does not fit 64 bits.
std::optional<qint64> wholeAmount(const Decimal &amount)
{
    if (amount.isNaN()) return std::nullopt;
    if (!(amount.rounded(0) == amount)) return std::nullopt;
    bool ok = false;
    const qint64 value = amount.rounded(0).toString().toLongLong(&ok);
    if (!ok) return std::nullopt;
    return value;
}

// The larger of the counter and one past the highest number: counter 8 with highest 12 gives 13,
// counter 20 with highest 12 gives 20.
qint64 nextClientNumber(qint64 counter, qint64 highestInUse)
{
    // Adding 1 to the largest value would overflow, so it is returned as it is.
    if (highestInUse == std::numeric_limits<qint64>::max()) return highestInUse;
    return std::max(counter, highestInUse + 1);
}

// The level with the smallest totalSpend. The sort is stable, so among equal ones the first in the
// team's list wins.
QString lowestLevelName(const QList<ClientLevel> &levels)
{
    if (levels.isEmpty()) return kNoLevel;
    QList<ClientLevel> sorted = levels;
    std::stable_sort(sorted.begin(), sorted.end(),
        [](const ClientLevel &a, const ClientLevel &b) { return a.totalSpend < b.totalSpend; });
    return sorted.first().levelName;
}

// Sorts a page by status but leaves its last item last, where a caller can take it as the cursor
// of the next page. Ranks 4, 1, 3 become 1, 4, 3: the 3 stays at the end because the query ended
// there. Items of equal rank keep the query's order.
QList<OrderLineItem> sortedRelatedLineItems(QList<OrderLineItem> page)
{
    if (page.isEmpty()) return page;
    const OrderLineItem last = page.takeLast();
    std::stable_sort(page.begin(), page.end(), [](const OrderLineItem &a, const OrderLineItem &b) {
        return statusRank(a.status) < statusRank(b.status);
    });
    page.append(last);
    return page;
}

// Keeps the first of each text, in order. The set belongs to the caller and is added to, so texts
// seen in an earlier call with the same set are dropped too.
QStringList uniqueStrings(const QStringList &texts, QSet<QString> &seen)
{
    QStringList out;
    for (const QString &text : texts) {
        if (seen.contains(text)) continue;
        seen.insert(text);
        out.append(text);
    }
    return out;
}

// Restores the team and the yearly sums from the cache, so they are there before the database
// answers. The cached client list is not read here but in followStore, which can check the user
// first.
ClientModel::ClientModel(const StoreContext &context, QObject *parent)
    : QObject(parent)
    , m_context(context)
    , m_clients(new RecordListModel<Client>(this))
{
    if (const auto cached = m_context.cache->getCodable<AppTeam>(QStringLiteral("team"))) m_team = *cached;
    if (const auto sums = m_context.cache->getCodableArray<ClientFinance>(QStringLiteral("clientSum")))
        m_clientSumData = *sums;
    // A missing year reads as 0 and leaves the member's own default.
    const int sumYear = m_context.cache->value(QStringLiteral("clientSumYear")).toInt();
    if (sumYear > 0) m_clientSumYear = sumYear;
    connect(m_clients, &LiveListModel::rowsUpdated, this, &ClientModel::onClientsUpdated);
    // The yearly figures are read from the listener's documents when the cache is written.
    m_clients->setKeepsDocuments(true);
    // A client that does not decode is left out alone; the others keep coming.
    connect(m_clients, &LiveListModel::decodeFailed, this,
        [this](const docdb::DocumentSnapshot &document, const DecodeFailure &failure) {
            qWarning().noquote() << "client" << document.id() << "does not decode:" << failure.message();
            if (m_context.repair) m_context.repair->handleDecodeError(m_team, failure, FeatureType::client);
        });
    connect(m_clients, &LiveListModel::queryFailed, this,
        [](const Error &error) { qWarning().noquote() << "Error fetching document: " + error.message; });
}

ClientModel::~ClientModel()
{
    // A pending write would run on this model after it is gone: it is written now, as the store
    // writes its own at exit.
    if (m_cacheWriter && m_cacheWriter->isPending(QStringLiteral("clientList"))) {
        // Cancelled first, so that the pending job does not write the same lists again.
        m_cacheWriter->cancel(QStringLiteral("clientList"));
        writeCaches();
    }
}

// Connects the model to the store's life: team, listeners, session and demo mode. Until this runs,
// the model reads the system clock and writes its caches directly, without a cache writer.
void ClientModel::followStore(FirestoreManager &store)
{
    setCacheWriter(&store.cacheWriter());
    // The store is held by reference and must outlive the model's use of the clock.
    m_clock = [&store] { return store.now(); };
    const AppUser &user = store.user()->currentUser();
    // The cached list is shown only to a logged-in user who belongs to the cached team, since
    // another account may have left it on this computer.
    if (store.user()->isLoggedIn() && m_team.member.contains(user.id)) {
        const auto cached = m_context.cache->getCodableArray<Client>(QStringLiteral("clientList"));
        if (cached && !cached->isEmpty()) setClientList(*cached);
    }
    connect(&store, &FirestoreManager::teamReady, this, [this, &store] { setTeam(store.team()->team()); });
    connect(&store, &FirestoreManager::listenersRemoved, this, &ClientModel::removeClientListener);
    connect(&store, &FirestoreManager::sessionCleared, this, &ClientModel::clearTeam);
    // Set while no listener runs, the sample clients stay out of the cache.
    connect(&store, &FirestoreManager::demoEntered, this, [this] { setClientList(DemoData::clients()); });
}

void ClientModel::clearTeam()
{
    // Stopped before the list is emptied: no late snapshot can fill it again, and
    // onClientsUpdated, finding no listener, does not write the empty list over the cached one.
    removeClientListener();
    m_team = AppTeam {};
    setClientList({});
    setClientSumData({});
    m_clientSumYear = 2022;
    setClientNavigator(std::nullopt);
}

void ClientModel::setClientList(const QList<Client> &clients)
{
    // An equal list is skipped only once the model is loaded, so that an empty list arriving first
    // still reaches it.
    if (m_clients->records() == clients && m_clients->loaded()) return;
    m_clients->setRecords(clients);
}

void ClientModel::setShowToast(const Toast &toast)
{
    // Setting an equal toast emits nothing, so a view that shows it is not disturbed.
    if (m_showToast == toast) return;
    m_showToast = toast;
    Q_EMIT showToastChanged();
    Q_EMIT changed();
}

void ClientModel::setClientSumData(const QList<ClientFinance> &sums)
{
    if (m_clientSumData == sums) return;
    m_clientSumData = sums;
    Q_EMIT clientSumDataChanged();
    Q_EMIT changed();
}

void ClientModel::setClientNavigator(const std::optional<QString> &id)
{
    if (m_clientNavigator == id) return;
    m_clientNavigator = id;
    Q_EMIT clientNavigatorChanged();
    Q_EMIT changed();
}

bool ClientModel::setTeam(const AppTeam &team)
{
    // Set before the listener restarts, because the query's path is built from the team.
    m_team = team;
    removeClientListener();
    // Where the database is not used directly, the backend is asked once. That coroutine gets the
    // client as a parameter and not as a capture: captures die with the temporary lambda at the
    // end of the statement, while parameters live on in the coroutine's frame.
    if (m_context.isSDKNetworkMode()) {
        startClientListener();
    } else if (m_context.client) {
        // The backend stores the list in the cache; the next start shows it.
        [](VemorClient *client) -> QCoro::Task<void> { (void)co_await client->fetchClients(); }(
                                    m_context.client);
    }
    return true;
}

void ClientModel::startClientListener()
{
    if (teamId().isEmpty() || !m_context.db) return;
    // Only active clients, highest number first. prepareCacheWrite reads with the same filter and
    // order when it has no kept documents, so both must change together.
    const docdb::Query query = m_context.db->collection(docpath::clients(teamId()))
                                   .whereEqualTo(QStringLiteral("active"), true)
                                   .orderBy(QStringLiteral("clientId"), docdb::Query::Descending);
    // Without a list to show, the first screen comes from a short read: reading and decoding a large
    // book takes long enough to be seen. The listener's first snapshot then replaces it whole.
    if (m_clients->records().isEmpty()) showFirstScreen(query);
    m_clients->listen(query);
}

void ClientModel::showFirstScreen(const docdb::Query &query)
{
    const Result<docdb::QuerySnapshot> first = query.limit(kFirstScreenSize).get();
    // A failed or empty read leaves the list as it is, and the listener then brings the first
    // rows.
    if (!first || first->isEmpty()) return;
    QList<Client> clients;
    clients.reserve(first->size());
    // A document that does not decode is reported once, by the listener.
    for (const docdb::DocumentSnapshot &document : first->documents()) {
        Result<Client> client = decodeRecord<Client>(document.json());
        if (client) clients.append(std::move(client).value());
    }
    // This runs before listen(), so onClientsUpdated finds no listener and the partial list is not
    // cached.
    m_clients->setRecords(clients);
}

void ClientModel::removeClientListener()
{
    m_clients->stop();
}

// Runs after each change of the rows, whoever made it. The views are told in any case; the caches
// are written only for rows from the listener.
void ClientModel::onClientsUpdated()
{
    Q_EMIT clientListChanged();
    Q_EMIT changed();
    // Only what the database said is cached, not a restored or sample list.
    if (!m_clients->isListening()) return;
    if (m_cacheWriter) {
        // The destructor asks for and cancels the pending job by this same key.
        m_cacheWriter->scheduleInBackground(
            QStringLiteral("clientList"), [this] { return prepareCacheWrite(); });
    } else {
        writeCaches();
    }
}

// Prepares a cache write in three steps. This function gathers the input on the model's thread.
// The work it returns decodes and encodes, and may run on a worker, so it uses only its own copies
// and the cache. The step that the work returns changes the model again and so belongs to the
// model's thread.
CacheWriter::Work ClientModel::prepareCacheWrite()
{
    // The yearly figures come from the same documents, off the change path: those the listener
    // last delivered, else read here (the database answers on its own thread). Reading the figures
    // out of thousands of documents and encoding both lists is the worker's.
    QList<docdb::DocumentSnapshot> documents;
    // Stays false when the documents could not be read; the sums and their year are then left as
    // they were, and are not replaced by an empty list.
    bool sumsRead = false;
    // The list too is decoded again from the documents it came from: while the worker held the
    // rows themselves, the next change would copy every client on this thread first.
    bool listFromDocuments = false;
    if (const auto kept = m_clients->isListening() ? m_clients->documents() : std::nullopt) {
        documents = *kept;
        sumsRead = true;
        listFromDocuments = true;
    } else if (m_context.db && !teamId().isEmpty()) {
        const Result<docdb::QuerySnapshot> snapshot
            = m_context.db->collection(docpath::clients(teamId()))
                  .whereEqualTo(QStringLiteral("active"), true)
                  .orderBy(QStringLiteral("clientId"), docdb::Query::Descending)
                  .get();
        if (snapshot) {
            documents = snapshot->documents();
            sumsRead = true;
        }
    }
    // The documents key their sales by calendar year; the sums count back from today's.
    const qint64 now = m_clock ? m_clock() : QDateTime::currentSecsSinceEpoch();
    // The year is that of the local date, so it turns at local midnight.
    const int year = QDateTime::fromSecsSinceEpoch(now).date().year();
    LocalCache *cache = m_context.cache;
    // The model's rows are taken only when the listener has no documents to offer.
    QList<Client> clients = listFromDocuments ? QList<Client>() : clientList();
    QPointer<ClientModel> self(this);
    return
        [self, cache, documents, sumsRead, year, listFromDocuments, clients]() mutable -> CacheWriter::Apply {
            if (listFromDocuments) clients = decodeReadableDocuments<Client>(documents);
            QList<ClientFinance> sums;
            for (const docdb::DocumentSnapshot &document : documents) {
                // Parsed here, not kept in the shared document as data() would.
                const Result<QJsonObject> fields = docdb::parseJsonObject(document.json());
                if (!fields) continue;
                // A client without figures for the year adds no entry, so the sums may be fewer
                // than the clients.
                std::optional<ClientFinance> figures = clientrules::clientFinanceOfYear(*fields, year);
                if (figures) sums.append(std::move(*figures));
            }
            // Each list's bytes, written here when the cache allows, else by the step below.
            QHash<QString, QByteArray> later;
            // The cache decides for each key whether the bytes may be stored from this thread;
            // those that may not are kept for the last step.
            const auto write = [cache, &later](const QString &key, const QByteArray &bytes) {
                if (cache->writesOffThread(key))
                    cache->setEncoded(key, bytes);
                else
                    later.insert(key, bytes);
            };
            if (sumsRead) write(QStringLiteral("clientSum"), encodeList(sums));
            write(QStringLiteral("clientList"), encodeList(clients));
            return [self, cache, sumsRead, year, sums, later] {
                // When the model has gone meanwhile, nothing is applied, the bytes kept for later
                // included.
                if (!self) return;
                if (sumsRead) {
                    // The year is set before the sums because setClientSumData emits signals, and
                    // whoever reads both then must find them matching.
                    self->m_clientSumYear = year;
                    self->setClientSumData(sums);
                    cache->setValue(QStringLiteral("clientSumYear"), year);
                }
                for (auto it = later.cbegin(); it != later.cend(); ++it)
                    cache->setEncoded(it.key(), it.value());
            };
        };
}

// Runs the three steps of prepareCacheWrite one after another on the calling thread, for the
// destructor and for a model without a cache writer.
void ClientModel::writeCaches()
{
    const CacheWriter::Work work = prepareCacheWrite();
    if (const CacheWriter::Apply apply = work()) apply();
}

// An empty text means no backend client; updateClientLevel takes it as the sign to do the grading
// itself.
QString ClientModel::backendHost() const
{
    return m_context.client ? m_context.client->network().host() : QString();
}

// Gives a copy, since the stored row can change with the next snapshot. An empty id, the demo id
// and an unknown id all give a default client, so callers must look at its fields to tell it from
// a real one.
Client ClientModel::getClient(const QString &id) const
{
    Client none;
    if (id.isEmpty() || id == DemoData::demoId) return none;
    const Client *found = m_clients->recordById(id);
    return found ? *found : none;
}

// Writes one field and leaves the document's others as stored. Failures are logged and returned
// without a toast, so the caller decides what the user sees.
Result<void> ClientModel::updateClientField(const QString &value, const QString &key, const Client &client)
{
    if (teamId().isEmpty() || !m_context.db)
        return makeError(ErrorCode::FailedPrecondition, QStringLiteral("no team"));
    const Result<void> written
        = m_context.db->document(docpath::client(teamId(), client.id)).update({{key, value}});
    if (!written) qWarning().noquote() << "update client" << key << "failed:" << written.error().message;
    return written;
}

QString ClientModel::defaultLevelName() const
{
    return lowestLevelName(m_team.preference.clientLevel);
}

// Creates a client with a number nobody else holds and returns that number, or 0 when none was
// made. An attempt that collides with another creation is repeated after a pause. An empty book
// starts from counter 1 and highest number 1, so its first client gets 2 and the counter becomes
// 3.
QCoro::Task<qint64> ClientModel::createClient()
{
    if (teamId().isEmpty() || teamId() == DemoData::demoId || !m_context.db) co_return 0;
    // Kept because the model's team can change during the pauses; the retry loop compares against
    // this copy.
    const QString team = teamId();
    Client client;
    client.id = newUuidText();
    client.name = QStringLiteral("新客户");
    client.level = defaultLevelName();
    docdb::Database *db = m_context.db;
    const docdb::DocumentReference counter = db->document(docpath::clientRoot(team));
    const docdb::DocumentReference target = db->document(docpath::client(team, client.id));
    qint64 number = 0;
    m_createFailure.clear();
    // Read and advance the counter in one transaction: two copies creating at once get two numbers.
    const auto take = [&](docdb::Transaction &transaction) -> Result<void> {
        const Result<docdb::DocumentSnapshot> snapshot = transaction.get(counter);
        if (!snapshot) return snapshot.error();
        qint64 current = 1;
        const QJsonValue stored
            = snapshot->exists() ? snapshot->get(QStringLiteral("nextAvailableId")) : QJsonValue();
        // Only a whole number counts as the counter. A text or 12.5 leaves it at 1, and the
        // highest stored number then decides.
        if (stored.isDouble() && stored.toDouble() == double(qint64(stored.toDouble())))
            current = qint64(stored.toDouble());
        // Every stored number counts, inactive clients' and numbers typed in the editor too. The
        // counter is written with the client, so a creation elsewhere meanwhile makes this one retry.
        const Result<docdb::QuerySnapshot> top
            = db->collection(docpath::clients(team))
                  .orderBy(QStringLiteral("clientId"), docdb::Query::Descending)
                  .limit(1)
                  .get();
        if (!top) return top.error();
        qint64 highest = 1;
        if (!top->documents().isEmpty()) {
            const QJsonValue value = top->documents().first().get(QStringLiteral("clientId"));
            if (value.isDouble()) highest = qint64(value.toDouble());
        }
        // Each attempt computes the number anew, while the client keeps the id it got before the
        // first. With counter 8 and highest 12 it gets 13, and the counter is set to 14.
        client.clientId = nextClientNumber(current, highest);
        // Past the number taken, so no copy can take it again, whatever its loaded list says.
        transaction.set(
            counter, {{QStringLiteral("nextAvailableId"), client.clientId + 1}}, docdb::SetOptions::merge());
        transaction.set(target, docdb::FieldMap(toJson(client)));
        number = client.clientId;
        return {};
    };
    QPointer<ClientModel> self(this);
    Result<void> committed = db->runTransaction(take, 1);
    // Many people creating clients at once each meet the others' counter writes: they take turns,
    // each waiting a random while that grows with its tries, instead of all trying again at once.
    for (int attempt = 1;
         !committed && committed.error().code == ErrorCode::Aborted && attempt < kCreateTries; ++attempt) {
        // The limit doubles with each attempt up to the fifth, and the pause is drawn from its
        // upper half: 20 to 40 ms after the first failure, 80 to 160 after the third, 320 to 640
        // from the fifth on. The 1 is added because bounded() leaves out its upper end.
        const auto longest = std::min<qint64>(kCreatePauseMs << std::min(attempt, 5), 800);
        const std::chrono::milliseconds pause(QRandomGenerator::global()->bounded(longest / 2, longest + 1));
        if (m_retryPause)
            co_await m_retryPause(pause);
        else
            co_await QCoro::sleepFor(pause);
        // During the pause the model may have been destroyed or given another team or database.
        // Its own members may be read only after self is found alive.
        if (!self || teamId() != team || m_context.db != db) co_return 0;
        committed = db->runTransaction(take, 1);
    }
    if (!committed) {
        qWarning().noquote() << committed.error().message;
        // Nothing is typed yet: the caller tells the user at once why no client appears.
        m_createFailure = committed.error().code == ErrorCode::Unavailable ? failureReason(committed.error())
            : committed.error().code == ErrorCode::Aborted
            ? QStringLiteral("同时新建客户的人太多，请稍后重试")
            : QStringLiteral("请稍后重试");
        co_return 0;
    }
    // Only after the commit, so that views are sent to a client that exists in the database.
    setClientNavigator(client.id);
    co_return number;
}

// Writes the client's fields, except the balances, over those stored. A loading toast stands
// meanwhile, and the result goes both to the caller and, in most failures, to the user.
Result<void> ClientModel::saveClient(const Client &client)
{
    if (teamId().isEmpty() || !m_context.db) {
        setShowToast({true, ToastState::alert, QStringLiteral("暂时无法更新客人"),
            QStringLiteral("稍后重试，或尝试正常登陆")});
        return Error {ErrorCode::FailedPrecondition, QStringLiteral("no team")};
    }
    setShowToast({true, ToastState::loading, QStringLiteral("正在更新"), QStringLiteral("请稍等")});
    QJsonObject data = toJson(client);
    // Balances change only through increments; a page's older copy must not overwrite them.
    data.remove(QStringLiteral("clientDepositSummary"));
    const docdb::DocumentReference target = m_context.db->document(docpath::client(teamId(), client.id));
    // An update fails on a missing document, so a deleted client is not brought back by a late save;
    // needing no transaction, it is also kept and sent later while a shared server is away.
    const Result<void> saved = target.update(docdb::FieldMap(data));
    // Takes the loading toast away on success and failure alike; a failure then puts its own in
    // the empty place.
    setShowToast({});
    if (!saved) {
        qWarning().noquote() << "Error create user to Firestore: " + saved.error().message;
        // A client deleted meanwhile raises no toast; the caller learns of it from the returned
        // error.
        if (saved.error().code != ErrorCode::NotFound)
            setShowToast({true, ToastState::faild, QStringLiteral("更新失败"), QStringLiteral("请稍后重试")});
    }
    return saved;
}

// Refuses while the client has an order or a balance, and otherwise removes it with its addresses
// and deposit logs. Each refusal shows a toast with its reason, except the first test, which
// returns false silently.
QCoro::Task<bool> ClientModel::deleteClient(QString id)
{
    if (teamId().isEmpty() || !m_context.db || id.isEmpty()) co_return false;
    docdb::Database *db = m_context.db;
    const QString team = teamId();
    auto refuse = [this](const QString &subtitle) {
        setShowToast({true, ToastState::faild, QStringLiteral("删除失败"), subtitle});
    };

    // One order is enough to refuse, so no more are read.
    const Result<docdb::QuerySnapshot> orders = db->collection(docpath::orders(team))
                                                    .whereEqualTo(QStringLiteral("bindContact"), id)
                                                    .limit(1)
                                                    .get();
    if (!orders) {
        qWarning().noquote() << orders.error().message;
        refuse(QStringLiteral("请稍后重试"));
        co_return false;
    }
    if (!orders->isEmpty()) {
        refuse(QStringLiteral("客户还有关联的订单，请转移/删除客户订单后再试"));
        co_return false;
    }
    // These are documents of their own, so they are listed here to be removed one by one with the
    // client. If either list cannot be read, nothing is deleted.
    const Result<docdb::QuerySnapshot> addresses = db->collection(docpath::clientAddresses(team, id)).get();
    const Result<docdb::QuerySnapshot> deposits = db->collection(docpath::clientDeposits(team, id)).get();
    if (!addresses || !deposits) {
        qWarning().noquote() << (addresses ? deposits.error().message : addresses.error().message);
        refuse(failureReason(addresses ? deposits.error() : addresses.error()));
        co_return false;
    }

    const docdb::DocumentReference target = db->document(docpath::client(team, id));
    bool hasBalance = false;
    // The balance check and the deletes in one transaction: a deposit landing meanwhile is seen.
    const Result<void> deleted = db->runTransaction([&](docdb::Transaction &transaction) -> Result<void> {
        // Reset because the function may run again after a conflict, and the flag must tell about
        // the last run.
        hasBalance = false;
        const Result<docdb::DocumentSnapshot> snapshot = transaction.get(target);
        if (!snapshot) return snapshot.error();
        Result<Client> client = decodeRecord<Client>(snapshot->json());
        // A client that cannot be decoded has an unknown balance and is not deleted.
        if (!client) return client.error();
        const auto &summary = client->clientDepositSummary;
        // Either amount refuses the deletion, a negative one too; a client without a summary
        // counts as having no balance.
        if (summary && (summary->cash != 0 || summary->storeCredit != 0)) {
            hasBalance = true;
            return Error {ErrorCode::FailedPrecondition, QStringLiteral("balance")};
        }
        for (const docdb::DocumentSnapshot &address : addresses->documents())
            transaction.remove(address.reference());
        for (const docdb::DocumentSnapshot &log : deposits->documents())
            transaction.remove(log.reference());
        transaction.remove(target);
        return {};
    });
    // Tested before the general failure, because the transaction also reports an error for a
    // balance and the user is to be told the actual reason.
    if (hasBalance) {
        refuse(QStringLiteral("客户还有余额/赠金，请先清账"));
        co_return false;
    }
    if (!deleted) {
        qWarning().noquote() << deleted.error().message;
        refuse(failureReason(deleted.error()));
        co_return false;
    }
    // The view must not stay on a client that is gone; a view of another client is left alone.
    if (m_clientNavigator == id) setClientNavigator(std::nullopt);
    co_return true;
}

// Logs a deposit action and moves the balances by it in one transaction, so that neither is stored
// without the other. Success is not announced here: the caller has the result, and only failures
// show a toast.
QCoro::Task<Result<void>> ClientModel::recordDepositChange(
    QString id, QString action, Decimal cash, Decimal storeCredit, QString byUserName)
{
    if (teamId().isEmpty() || !m_context.db)
        co_return Error {ErrorCode::FailedPrecondition, QStringLiteral("no team")};
    // The balances are moved by whole 64-bit steps, so 12.5 is refused before anything is written.
    const std::optional<qint64> wholeCash = wholeAmount(cash);
    const std::optional<qint64> wholeCredit = wholeAmount(storeCredit);
    if (!wholeCash || !wholeCredit) {
        setShowToast({true, ToastState::faild, QStringLiteral("无法储值"), QStringLiteral("金额须为整数")});
        co_return Error {ErrorCode::InvalidArgument, QStringLiteral("amounts must be whole numbers")};
    }
    docdb::Database *db = m_context.db;
    const QString team = teamId();
    const docdb::DocumentReference target = db->document(docpath::client(team, id));
    ClientDepositLog log;
    log.id = newUuidText();
    log.action = action;
    log.cash = cash;
    log.storeCredit = storeCredit;
    log.byUserName = byUserName;
    const docdb::DocumentReference entry = db->document(docpath::clientDeposit(team, id, log.id));
    // Spending 30 cash and 5 credit moves the balances by -30 and -5, while the log keeps 30 and 5
    // with its action. Any other action gives 0: it is logged and the balances stay.
    const qint64 sign = action == QLatin1String("add") ? 1 : action == QLatin1String("spend") ? -1 : 0;

    const Result<void> written = db->runTransaction([&](docdb::Transaction &transaction) -> Result<void> {
        const Result<docdb::DocumentSnapshot> snapshot = transaction.get(target);
        if (!snapshot) return snapshot.error();
        // Without this test an action that moves no balance would store a log under a client that
        // no longer exists.
        if (!snapshot->exists()) return Error {ErrorCode::NotFound, QStringLiteral("客户已不存在")};
        if (sign != 0) {
            // Increments add to whatever is stored at that moment, so two deposits at once both
            // count. This is also why saveClient leaves the balances out.
            transaction.update(target,
                {{QStringLiteral("clientDepositSummary.cash"),
                     docdb::FieldValue::increment(sign * *wholeCash)},
                    {QStringLiteral("clientDepositSummary.storeCredit"),
                        docdb::FieldValue::increment(sign * *wholeCredit)}});
        }
        transaction.set(entry, docdb::FieldMap(toJson(log)));
        return {};
    });
    if (!written) {
        qWarning().noquote() << "Error writing deposit log to Firestore: " + written.error().message;
        const ErrorCode code = written.error().code;
        setShowToast({true, ToastState::faild, QStringLiteral("储值失败"),
            code == ErrorCode::Unavailable    ? failureReason(written.error())
                : code == ErrorCode::NotFound ? QStringLiteral("客户已不存在")
                                              : QStringLiteral("请稍后重试")});
    }
    co_return written;
}

// Has the whole book regraded by the backend, or here when there is none, with a toast for the
// start and one for the outcome.
QCoro::Task<void> ClientModel::updateClientLevel()
{
    QPointer<ClientModel> self(this);
    setShowToast({true, ToastState::loading, QStringLiteral("更新客户等级中"), QStringLiteral("请稍等")});
    const QString host = backendHost();
    if (host.isEmpty()) {
        // No backend to ask: the grade page's rule is applied here, as account deletion is.
        const Result<qsizetype> regraded = regradeClients();
        if (!regraded) {
            qWarning().noquote() << "updateClientLevel:" << regraded.error().message;
            setShowToast({true, ToastState::faild, QStringLiteral("错误"), QStringLiteral("请稍后再试")});
            co_return;
        }
        setShowToast({true, ToastState::ok, QStringLiteral("完成"),
            QStringLiteral("已按等级规则更新%1位客户").arg(*regraded)});
        co_return;
    }
    http::Request request;
    request.url = QUrl(http::appendQuery(
        host + QStringLiteral("/v1/client/updateClientLevel"), {{QStringLiteral("teamid"), teamId()}}));
    request.timeout = std::chrono::seconds(60);
    const Result<http::Response> reply = co_await http::send(request);
    // The request can take up to a minute, and the model may be gone by the time it ends.
    if (!self) co_return;
    if (reply && is2xx(reply->status)) {
        setShowToast(
            {true, ToastState::ok, QStringLiteral("完成"), QStringLiteral("更改设置后，才需硬更新哦")});
        co_return;
    }
    qWarning().noquote() << "updateClientLevel:"
                         << (reply ? QStringLiteral("HTTP %1").arg(reply->status) : reply.error().message);
    setShowToast({true, ToastState::faild, QStringLiteral("错误"), QStringLiteral("请稍后再试")});
}

// Computes each client's level again and writes those that differ; the result is how many were
// changed. Inactive clients are included, since the read has no filter on active.
Result<qsizetype> ClientModel::regradeClients()
{
    if (teamId().isEmpty() || teamId() == DemoData::demoId || !m_context.db)
        return Error {ErrorCode::FailedPrecondition, QStringLiteral("no team")};
    docdb::Database &db = *m_context.db;
    const Result<docdb::QuerySnapshot> book = db.collection(docpath::clients(teamId())).get();
    if (!book) return book.error();
    QList<std::pair<docdb::DocumentReference, QString>> changes;
    for (const docdb::DocumentSnapshot &document : book->documents()) {
        const Result<Client> client = decodeRecord<Client>(document.json());
        if (!client) continue; // left to the schema repair, as the list leaves it
        const QString level = clientrules::gradeOf(*client, m_team.preference.clientLevel);
        if (level != client->level) changes.append({document.reference(), level});
    }
    // One batch per few hundred clients, well inside the database's limit.
    constexpr qsizetype chunk = 400;
    // 900 changes go out as 400, 400 and 100. Each batch is committed by itself, so a failure
    // keeps the earlier ones. Running again is enough to finish, because clients already regraded
    // no longer differ.
    for (qsizetype start = 0; start < changes.size(); start += chunk) {
        docdb::WriteBatch batch = db.batch();
        for (qsizetype i = start; i < std::min(changes.size(), start + chunk); ++i)
            batch.update(changes.at(i).first, {{QStringLiteral("level"), changes.at(i).second}});
        const Result<void> committed = batch.commit();
        if (!committed) return committed.error();
    }
    return changes.size();
}

// Has the backend split a pasted text into the fields of an address. On any failure the given
// address comes back unchanged, so the caller can use the result without a test. The arguments are
// copies because they must last through the wait, and the model is not touched after it.
QCoro::Task<ClientAddress> ClientModel::parseClientAddress(QString text, ClientAddress address)
{
    const QString host = backendHost();
    http::Request request;
    request.url = QUrl(http::appendQuery(
        host + QStringLiteral("/v1/compute/processClientAddress"), {{QStringLiteral("address"), text}}));
    request.timeout = std::chrono::seconds(30);
    const Result<http::Response> reply = co_await http::send(request);
    // The pasted text holds a person's name, phone and address: only the outcome is logged.
    if (!reply) {
        qWarning().noquote() << "processClientAddress: no response:" << reply.error().message;
        co_return address;
    }
    if (!is2xx(reply->status)) {
        qWarning().noquote() << "processClientAddress: HTTP" << reply->status;
        co_return address;
    }
    const QJsonDocument json = QJsonDocument::fromJson(reply->body);
    Result<baiduReturendAddress> parsed = fromJson<baiduReturendAddress>(json.object());
    // Both tests are needed: a reply that is not an object is decoded as an empty one, which by
    // itself need not fail.
    if (!json.isObject() || !parsed) {
        qWarning().noquote() << "processClientAddress: HTTP" << reply->status << "reply does not decode:"
                             << (parsed ? QStringLiteral("not an object") : parsed.error().message);
        co_return address;
    }
    // Starts from the given address, so fields the reply says nothing about, such as its id and
    // whether it is the default, are kept.
    ClientAddress filled = address;
    filled.name = parsed->person;
    filled.phone = parsed->phonenum;
    filled.country = QStringLiteral("CN");
    filled.province = parsed->province;
    filled.city = parsed->city;
    filled.address = parsed->county + parsed->detail;
    co_return filled;
}

// Builds the query behind one tab of a client's page, without a limit or a start. The sort fields
// and their order are a contract with getRelatedRecordByClientID, whose cursors list the same
// values in the same order; changing one without the other makes pages skip or repeat records. An
// unknown tab gives nothing.
std::optional<docdb::Query> ClientModel::relatedRecordsQuery(
    const QString &clientId, const QString &tab) const
{
    const QString team = teamId();
    docdb::Database *db = m_context.db;
    if (team.isEmpty() || !db) return std::nullopt;
    // The id ends every tie: items bought together share their time and status, a shipment's
    // manifests its time, files uploaded together their second.
    if (tab == QLatin1String("order"))
        return db->collectionGroup(docpath::kLineItems.toString())
            .whereEqualTo(QStringLiteral("teamId"), team)
            .whereEqualTo(QStringLiteral("bindContact"), clientId)
            .orderBy(QStringLiteral("timeStamp"), docdb::Query::Descending)
            .orderBy(QStringLiteral("status"), docdb::Query::Descending)
            .orderBy(QStringLiteral("id"), docdb::Query::Descending);
    // A collection group reaches beyond one parent document, so the team is part of the filter
    // here as it is for the items above.
    if (tab == QLatin1String("shipping"))
        return db->collectionGroup(docpath::kManifest.toString())
            .whereEqualTo(QStringLiteral("teamId"), team)
            .whereEqualTo(QStringLiteral("bindClient"), clientId)
            .orderBy(QStringLiteral("timeStamp"), docdb::Query::Descending)
            .orderBy(QStringLiteral("bindShippingId"), docdb::Query::Descending)
            .orderBy(QStringLiteral("bindLineItemId"), docdb::Query::Descending);
    // Receipts lie under the team's own path and need no team filter. Their client field is a
    // list, so the client is looked for inside it.
    if (tab == QLatin1String("receipt"))
        return db->collection(docpath::documents(team, u"TaxDoc"))
            .whereArrayContains(QStringLiteral("bind.client"), clientId)
            .orderBy(QStringLiteral("timeStamp"), docdb::Query::Descending)
            .orderBy(QStringLiteral("id"), docdb::Query::Descending);
    return std::nullopt;
}

// Tells the caller that something changed among the first count records of a tab, without passing
// the records; the caller reads them again. For the demo team, a count of 0 or less and an unknown
// tab, the registration returned is empty.
docdb::ListenerRegistration ClientModel::watchRelatedRecords(const QString &clientId, const QString &tab,
    int count, QObject *context, std::function<void()> changed) const
{
    if (teamId() == DemoData::demoId || count <= 0) return {};
    const std::optional<docdb::Query> query = relatedRecordsQuery(clientId, tab);
    if (!query) return {};
    // The limit should cover the pages already shown, since a change behind it is not noticed.
    return query->limit(count).addSnapshotListener(
        context, [changed = std::move(changed)](const docdb::QuerySnapshot &, const Error &error) {
            if (error.code != ErrorCode::Ok) {
                qWarning().noquote() << "[func watchRelatedRecords ]" << error.message;
                return;
            }
            changed();
        });
}

// Reads one page of a tab, the first one unless the cursor holds a record of the tab's own type.
// Failures are logged and give empty lists, which a caller cannot tell from the end of the
// records.
QCoro::Task<RelateRecords> ClientModel::getRelatedRecordByClientID(
    QString clientId, QString tab, RelatedRecordCursor cursor)
{
    RelateRecords records;
    const QString team = teamId();
    docdb::Database *db = m_context.db;
    const std::optional<docdb::Query> related = relatedRecordsQuery(clientId, tab);
    if (!related) co_return records;
    const docdb::Query first = related->limit(relatedPageSize);

    if (tab == QLatin1String("order")) {
        docdb::Query query = first;
        // The page starts behind this record. The three values follow the query's sort order:
        // time, status, id.
        if (const auto *last = std::get_if<OrderLineItem>(&cursor))
            query = query.startAfter(QJsonArray {last->timeStamp, last->status, last->id});
        const Result<docdb::QuerySnapshot> page = query.get();
        if (!page) {
            qWarning().noquote() << page.error().message;
            co_return records;
        }
        Error error;
        QList<OrderLineItem> items = decodeWholePage<OrderLineItem>(page->documents(), &error);
        // Nothing decoded from a page that has documents means that one of them failed.
        if (items.isEmpty() && !page->isEmpty()) qWarning().noquote() << error.message;
        records.LineItemList = sortedRelatedLineItems(std::move(items));
        co_return records;
    }

    if (tab == QLatin1String("shipping")) {
        docdb::Query query = first;
        if (const auto *last = std::get_if<Manifest>(&cursor))
            query
                = query.startAfter(QJsonArray {last->timeStamp, last->bindShippingId, last->bindLineItemId});
        const Result<docdb::QuerySnapshot> page = query.get();
        Error error;
        const QList<Manifest> manifests
            = page ? decodeWholePage<Manifest>(page->documents(), &error) : QList<Manifest>();
        if (!page || (manifests.isEmpty() && !page->isEmpty())) {
            qWarning().noquote() << "[func getRelatedRecordByClientID ]shipping tab "
                    + (page ? error.message : page.error().message);
            co_return records;
        }
        // Without manifests there are no ids to look up, and two queries are saved.
        if (manifests.isEmpty()) co_return records;
        QStringList itemIds;
        QStringList shippingIds;
        for (const Manifest &manifest : manifests) {
            itemIds.append(manifest.bindLineItemId);
            shippingIds.append(manifest.bindShippingId);
        }
        // Several manifests can share an item or a shipping, so each id is asked for once, in the
        // order of its first use.
        QSet<QString> seenItems;
        QSet<QString> seenShippings;
        for (const Result<docdb::QuerySnapshot> &items :
            docdb::queryInChunks(db->collectionGroup(docpath::kLineItems.toString())
                                     .whereEqualTo(QStringLiteral("teamId"), team),
                QStringLiteral("id"), uniqueStrings(itemIds, seenItems))) {
            // A chunk that fails to read or decode is left out and the rest is still returned, so
            // a manifest may be without its item in the result.
            if (items)
                records.LineItemList.append(decodeWholePage<OrderLineItem>(items->documents(), nullptr));
        }
        for (const Result<docdb::QuerySnapshot> &shippings :
            docdb::queryInChunks(db->collection(docpath::shippings(team)), QStringLiteral("id"),
                uniqueStrings(shippingIds, seenShippings))) {
            if (shippings)
                records.shippingList.append(decodeWholePage<Shipping>(shippings->documents(), nullptr));
        }
        records.ManifestList = manifests;
        co_return records;
    }

    // What remains is the receipt tab, since the query above is empty for unknown ones.
    docdb::Query query = first;
    if (const auto *last = std::get_if<Document>(&cursor))
        query = query.startAfter(QJsonArray {last->timeStamp, last->id});
    const Result<docdb::QuerySnapshot> page = query.get();
    Error error;
    const QList<Document> documents
        = page ? decodeWholePage<Document>(page->documents(), &error) : QList<Document>();
    if (!page || (documents.isEmpty() && !page->isEmpty())) {
        qWarning().noquote() << "[func getRelatedRecordByClientID ]receipt tab "
                + (page ? error.message : page.error().message);
        co_return records;
    }
    records.receiptList = documents;
    co_return records;
}

// Reads the clients that the listener's filter leaves out. It is a single read, so later changes
// do not show until the caller asks again.
Result<QList<Client>> ClientModel::readInactiveClients() const
{
    if (teamId().isEmpty() || !m_context.db)
        return Error {ErrorCode::FailedPrecondition, QStringLiteral("no team")};
    const Result<docdb::QuerySnapshot> snapshot = m_context.db->collection(docpath::clients(teamId()))
                                                      .whereEqualTo(QStringLiteral("active"), false)
                                                      .get();
    if (!snapshot) return snapshot.error();
    QList<Client> clients;
    for (const docdb::DocumentSnapshot &document : snapshot->documents()) {
        Result<Client> client = decodeRecord<Client>(document.json());
        if (client)
            clients.append(std::move(client).value());
        else
            qWarning().noquote() << "client" << document.id() << "does not decode:" << client.error().message;
    }
    return clients;
}

// Maps each of the given numbers that is stored to its client's document id; numbers missing from
// the result are free. Active and inactive clients both count.
Result<QHash<qint64, QString>> ClientModel::clientNumbersInUse(const QList<qint64> &numbers) const
{
    if (teamId().isEmpty() || !m_context.db)
        return Error {ErrorCode::FailedPrecondition, QStringLiteral("no team")};
    QHash<qint64, QString> found;
    QJsonArray values;
    for (const qint64 number : numbers)
        values.append(number);
    for (const Result<docdb::QuerySnapshot> &snapshot :
        docdb::queryInChunks(m_context.db->collection(docpath::clients(teamId())), QStringLiteral("clientId"),
            values, docdb::FilterOp::In, kIdReadChunk)) {
        // One failed chunk fails the lookup, because its numbers would otherwise pass for free.
        if (!snapshot) return snapshot.error();
        for (const docdb::DocumentSnapshot &document : snapshot->documents()) {
            const qint64 number = qint64(document.get(QStringLiteral("clientId")).toDouble());
            // Should two clients share a number, the first one found is kept.
            if (!found.contains(number)) found.insert(number, document.id());
        }
    }
    return found;
}

// Writes the chunks that next() gives until an empty one, in a single commit, and returns the
// number of clients written, replaced ones included. 1200 rows in chunks of 500 make three writing
// rounds and a fourth that sets the counter. Numbers within a chunk must differ, as the lookup
// runs before the chunk is written.
Result<qsizetype> ClientModel::importClients(const std::function<Result<QList<ImportedClient>>()> &next)
{
    if (teamId().isEmpty() || teamId() == DemoData::demoId || !m_context.db)
        return Error {ErrorCode::FailedPrecondition, QStringLiteral("no team")};
    docdb::Database *db = m_context.db;
    const QString team = teamId();
    const docdb::DocumentReference counter = db->document(docpath::clientRoot(team));
    qsizetype written = 0;
    qint64 highest = 0;
    // One commit for the whole file, a chunk in memory at a time: a failure leaves nothing
    // half-imported. The lookups run inside it, so a number written by an earlier chunk or by
    // another copy meanwhile is seen.
    const Result<void> committed = db->commitInChunks([&](docdb::WriteBatch &batch) -> Result<bool> {
        Result<QList<ImportedClient>> chunk = next();
        if (!chunk) return chunk.error();
        // The end of the clients: only now is the highest number known, so the counter goes into
        // the last round. With highest 1200, a counter of 10 becomes 1201 and one of 5000 stays.
        if (chunk->isEmpty()) {
            const Result<docdb::DocumentSnapshot> snapshot = counter.get();
            if (!snapshot) return snapshot.error();
            const QJsonValue stored
                = snapshot->exists() ? snapshot->get(QStringLiteral("nextAvailableId")) : QJsonValue();
            const qint64 current = stored.isDouble() ? qint64(stored.toDouble()) : 1;
            batch.set(counter, {{QStringLiteral("nextAvailableId"), nextClientNumber(current, highest)}},
                docdb::SetOptions::merge());
            return false;
        }
        QList<qint64> numbers;
        numbers.reserve(chunk->size());
        for (const ImportedClient &client : std::as_const(*chunk))
            numbers.append(client.number);
        const Result<QHash<qint64, QString>> existing = clientNumbersInUse(numbers);
        if (!existing) return existing.error();
        for (ImportedClient &client : *chunk) {
            highest = std::max(highest, client.number);
            if (const auto it = existing->constFind(client.number); it != existing->constEnd()) {
                // A number in use keeps its stored document id, so the write below replaces that
                // client instead of adding a second one with the same number. The id inside the
                // record is changed along with it to match.
                client.id = *it;
                client.json.insert(QLatin1StringView("id"), *it);
            }
            batch.set(db->document(docpath::client(team, client.id)), docdb::FieldMap(client.json));
        }
        written += chunk->size();
        return true;
    });
    if (!committed) return committed.error();
    return written;
}

// Adds up the monthly sales of all years in a client document. With 100 and 50 in 2023, and 70
// beside a text in 2024, the total is 150, because a year with anything but numbers is left out
// whole.
Decimal yearlySalesTotal(const QJsonObject &document)
{
    Decimal total;
    for (auto it = document.constBegin(); it != document.constEnd(); ++it) {
        // Years are told from the document's other fields by their key's first two digits and by
        // holding an object.
        if (!it.key().startsWith(QLatin1String("20")) || !it.value().isObject()) continue;
        const QJsonValue figures = it.value().toObject().value(QLatin1String("totalSale"));
        if (!figures.isObject()) continue;
        const QJsonObject months = figures.toObject();
        // Only a map of numbers counts.
        if (std::any_of(
                months.constBegin(), months.constEnd(), [](const QJsonValue &v) { return !v.isDouble(); }))
            continue;
        for (const QJsonValue &amount : months)
            total = total + Decimal::fromDouble(amount.toDouble());
    }
    return total;
}

ClientDocumentListener::ClientDocumentListener(ClientModel *model, QObject *parent)
    : QObject(parent)
    , m_model(model)
{
}

ClientDocumentListener::~ClientDocumentListener()
{
    stop();
}

// Follows one client at a time: a listener already running is ended first, even when the new one
// cannot start for want of a database, team or id.
void ClientDocumentListener::start(const QString &clientDocId)
{
    stop();
    docdb::Database *db = m_model->context().db;
    if (!db || m_model->team().id.isEmpty() || clientDocId.isEmpty()) return;
    QPointer<ClientDocumentListener> self(this);
    m_registration
        = db->document(docpath::client(m_model->team().id, clientDocId))
              .addSnapshotListener(this, [self](const docdb::DocumentSnapshot &snapshot, const Error &error) {
                  if (!self) return;
                  if (error.code != ErrorCode::Ok) {
                      qWarning().noquote() << "client listener:" << error.message;
                      Q_EMIT self->failed(readFailureReason(error));
                      return;
                  }
                  // A deleted client sends no signal, so the view keeps what it last got.
                  if (!snapshot.exists()) return;
                  Result<Client> decoded = decodeRecord<Client>(snapshot.json());
                  if (!decoded) return;
                  Client client = std::move(decoded).value();
                  const Decimal total = yearlySalesTotal(snapshot.data());
                  // The comparison keeps this from running in circles: a save changes the
                  // document, which brings another snapshot, and saving without a difference would
                  // follow each one with the next.
                  if (!(total == client.totalSale)) {
                      client.totalSale = total;
                      (void)self->m_model->saveClient(client);
                  }
                  // Sent with the corrected total, even when saving it failed.
                  Q_EMIT self->clientArrived(client);
              });
}

// May be called at any time and more than once; without a registration there is nothing to remove.
void ClientDocumentListener::stop()
{
    if (m_registration) m_registration->remove();
    m_registration.reset();
}

bool ClientDocumentListener::isListening() const
{
    return m_registration.has_value();
}

#include "moc_clientmodel.cpp"
