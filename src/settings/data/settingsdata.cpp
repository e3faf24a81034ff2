/*
 * Writes a team's settings, its next client number, its logo and a user's dashboard modules to the
 * document database. The team saves work from the published team in TeamModel: a caller changes
 * that copy first, and a save method then sends one part of it to the stored document. When such a
 * write fails, refused() shows a toast and publishes the stored team again, so the model and the
 * document agree once more. The client number goes through a transaction instead, and the logo
 * through a coroutine that uploads the picture and ends in saveLogo().
 */
#include "settings/data/settingsdata.h"

#include "backend/uploads.h"
#include "backend/vemorclient.h"
#include "model/demodata.h"
#include "model/docpaths.h"
#include "model/failurereason.h"
#include "platform/docdb/docdb.h"
#include "store/firestoremanager.h"
#include "store/teammodel.h"
#include "store/usermodel.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QSettings>
#include <QTimer>

Q_LOGGING_CATEGORY(lcSettings, "vemor.settings")

namespace {

// JSON numbers arrive as doubles, so a whole number is recognised by surviving the trip to qint64
// and back: 250.0 gives 250, while 2.5 is cut to 2, differs from itself and counts as absent.
// Strings, null and a missing field are absent too.
std::optional<qint64> wholeNumber(const QJsonValue &value)
{
    if (!value.isDouble()) return std::nullopt;
    const double number = value.toDouble();
    if (number != double(qint64(number))) return std::nullopt;
    return qint64(number);
}

// Returned before a write is tried, so it does not pass through refused(): the caller gets the
// error, the user sees no toast.
Error noTeam()
{
    return Error {ErrorCode::FailedPrecondition, QStringLiteral("no team")};
}

} // namespace

SettingsData::SettingsData(FirestoreManager &store, QObject *parent)
    : QObject(parent)
    , m_store(store)
{
}

// The toast comes first and stands whatever follows. The published team is replaced only if a team
// is open, its document can be read and that document converts to an AppTeam; otherwise it stays
// as it is.
void SettingsData::refused(const Error &error)
{
    qCWarning(lcSettings).noquote() << "settings write:" << error.message;
    m_store.setToast(ToastState::faild, QStringLiteral("保存失败"),
        error.code == ErrorCode::PermissionDenied ? QStringLiteral("仅团队管理员可修改此设置")
                                                  : failureReason(error));
    TeamModel *teams = m_store.team();
    const QString id = teams->team().id;
    if (id.isEmpty()) return;
    const Result<docdb::DocumentSnapshot> stored = m_store.db()->document(docpath::team(id)).get();
    if (!stored || !stored->exists()) return;
    Result<AppTeam> team = fromJson<AppTeam>(stored->data());
    if (!team) return;
    // Set just around setTeam(), so code that runs inside that call can tell a restore from a
    // user's edit through isRestoring(). Anything that runs later sees false again.
    m_restoring = true;
    teams->setTeam(*team);
    m_restoring = false;
}

// The whole team is converted to JSON, but the merge list names "preference" alone, so stale
// values in the other fields of this copy do not reach the document.
Result<void> SettingsData::savePreference()
{
    const AppTeam &team = m_store.team()->team();
    if (team.id.isEmpty()) return noTeam();
    const Result<void> written = m_store.db()
                                     ->document(docpath::team(team.id))
                                     .set(docdb::FieldMap(toJson(team)),
                                         docdb::SetOptions::mergeFields({QStringLiteral("preference")}));
    if (!written) refused(written.error());
    return written;
}

Result<void> SettingsData::saveRatePresets()
{
    TeamModel *teams = m_store.team();
    AppTeam team = teams->team();
    team.preference.rates = settings::ratesToSave(team.preference.rates);
    // Published before saving because savePreference() takes its data from the model, not from an
    // argument. Rates of 0, 1.1 and 0 are both published and stored as 1.1 alone.
    teams->setTeam(team);
    return savePreference();
}

// Replaces the whole "invoiceSetting" map, the logo address included, so the published template
// must already hold the current logo when this runs.
Result<void> SettingsData::saveTemplate()
{
    const AppTeam &team = m_store.team()->team();
    if (team.id.isEmpty()) return noTeam();
    const Result<void> written
        = m_store.db()
              ->document(docpath::team(team.id))
              .update({{QStringLiteral("invoiceSetting"), toJson(team.invoiceSetting)}});
    if (!written) refused(written.error());
    return written;
}

Result<void> SettingsData::saveLogo(const QString &address)
{
    TeamModel *teams = m_store.team();
    AppTeam team = teams->team();
    if (team.id.isEmpty()) return noTeam();
    team.invoiceSetting.logo = address;
    // The address goes into the published team as well as the document; without this a later
    // saveTemplate() would write the former logo back.
    teams->setTeam(team);
    // The dotted path reaches the logo inside the template, so other template edits that are
    // published but not yet saved stay out of this write.
    const Result<void> written = m_store.db()
                                     ->document(docpath::team(team.id))
                                     .update({{QStringLiteral("invoiceSetting.logo"), address}});
    if (!written) refused(written.error());
    return written;
}

// No team, a failed read, no counter document and a value that is no whole number look the same to
// the caller; the failed read alone leaves a log line.
std::optional<qint64> SettingsData::loadNextClientId() const
{
    const QString team = m_store.team()->team().id;
    if (team.isEmpty()) return std::nullopt;
    const Result<docdb::DocumentSnapshot> counter = m_store.db()->document(docpath::clientRoot(team)).get();
    if (!counter) {
        qCWarning(lcSettings).noquote() << "next client number:" << counter.error().message;
        return std::nullopt;
    }
    if (!counter->exists()) return std::nullopt;
    return wholeNumber(counter->get(QStringLiteral("nextAvailableId")));
}

using settings::ClientNumberSave;

// Cheap checks come first, then the transaction decides on fresh values. With the counter at 250
// and the highest client at 249, typing 300 writes 300, typing 250 is skipped and typing 200 is
// reported as in use.
Result<ClientNumberSave> SettingsData::saveNextClientId(const QString &text, std::optional<qint64> shown)
{
    const std::optional<qint64> typed = settings::typedClientNumber(text);
    const QString team = m_store.team()->team().id;
    if (!typed || *typed < 2 || team.isEmpty()) return ClientNumberSave::Skip;
    // Left as the page showed it, or set to what is stored now: nothing to write.
    if (typed == shown || loadNextClientId() == typed) return ClientNumberSave::Skip;
    docdb::Database *db = m_store.db();
    const docdb::DocumentReference counter = db->document(docpath::clientRoot(team));
    // Both live outside the lambda because they are read after the commit, while the lambda may
    // run several times.
    ClientNumberSave outcome = ClientNumberSave::Skip;
    qint64 highest = 0;
    // With the clients' numbers read in the same transaction, a client made meanwhile makes this retry.
    const Result<void> committed = db->runTransaction([&](docdb::Transaction &transaction) -> Result<void> {
        const Result<docdb::DocumentSnapshot> stored = transaction.get(counter);
        if (!stored) return stored.error();
        // A missing counter gets this far because an absent stored number never equals the typed
        // one above. It ends as an error and is not created here.
        if (!stored->exists()) return Error {ErrorCode::NotFound, QStringLiteral("no client counter")};
        const Result<docdb::QuerySnapshot> top
            = db->collection(docpath::clients(team))
                  .orderBy(QStringLiteral("clientId"), docdb::Query::Descending)
                  .limit(1)
                  .get();
        if (!top) return top.error();
        // Cleared on every attempt, so a retry that finds no clients does not keep the number an
        // earlier attempt saw.
        highest = 0;
        if (!top->documents().isEmpty())
            highest = wholeNumber(top->documents().first().get(QStringLiteral("clientId"))).value_or(0);
        outcome = settings::clientNumberSave(
            typed, wholeNumber(stored->get(QStringLiteral("nextAvailableId"))), highest);
        // Skip and BelowInUse also end the transaction as a success, just without an update, so
        // the outcome has to be looked at after the commit.
        if (outcome == ClientNumberSave::Write)
            transaction.update(counter, {{QStringLiteral("nextAvailableId"), *typed}});
        return {};
    });
    if (!committed) {
        refused(committed.error());
        return committed.error();
    }
    // The suggested number is one above the highest in use: with 249 taken, a typed 200 is
    // answered with 250.
    if (outcome == ClientNumberSave::BelowInUse)
        m_store.setToast(ToastState::faild, QStringLiteral("未保存客户ID"),
            QStringLiteral("客户ID %1 已被使用，请设为 %2 或更大").arg(*typed).arg(highest + 1));
    return outcome;
}

// The modules live in the user's document, not the team's, so a failure shows its own toast here
// and does not go through refused(), which would needlessly reload the team.
Result<void> SettingsData::saveIndexModule(const IndexMoudulePref &modules)
{
    const std::optional<QString> uid = m_store.user()->editableUserId();
    if (!uid) return Error {ErrorCode::FailedPrecondition, QStringLiteral("no user to keep the modules")};
    const Result<void> written = m_store.db()
                                     ->document(docpath::user(*uid))
                                     .update({{QStringLiteral("preference.indexModule"), toJson(modules)}});
    if (!written) {
        qCWarning(lcSettings).noquote() << "dashboard modules:" << written.error().message;
        m_store.setToast(ToastState::faild, QStringLiteral("保存失败"), failureReason(written.error()));
    }
    return written;
}

// The steps run in order: reduce the picture, get a signature, put the bytes, store the address.
// Any of them can end the task with an absent result. The picture is taken by value so that it
// lives in the coroutine across its suspensions.
QCoro::Task<std::optional<QString>> SettingsData::uploadLogo(QImage picture)
{
    const QString team = m_store.team()->team().id;
    if (team.isEmpty() || team == DemoData::demoId) co_return std::nullopt;
    // Refused by the data paths anyway; no signature is ever asked for another folder.
    if (team.contains(QLatin1Char('/')) || team.contains(QLatin1Char('.'))) co_return std::nullopt;
    const std::optional<QByteArray> jpeg = m_store.jpegDataForUpload(picture, 600);
    if (!jpeg) co_return std::nullopt;
    // This object may be destroyed while the coroutine is suspended, so self is tested after each
    // wait before the work goes on.
    QPointer<SettingsData> self(this);
    FirestoreManager *store = &m_store;
    store->setToast(ToastState::loading, QStringLiteral("上传中"), QStringLiteral("获取签名中"));
    // Made once and used twice: the upload carries it and the public address is built from it, so
    // both must see the same value.
    const QString secret = newUploadSecret();
    const QString path = settings::logoObjectPath(team);
    // The one upload road: a logo replaced in the local object folder keeps its address, and the
    // image cache must hear of it to show the new one.
    const std::shared_ptr<Uploader> uploader = store->makeUploader();
    // Starts filled so that a local upload, which needs no signature, passes the check below. For
    // a remote one it is emptied first, and a missing client then counts as a failed signature.
    std::optional<JsonResult> signature = JsonResult {};
    if (!uploader->isLocal()) {
        signature.reset();
        // Kept out of a conditional expression: the compiler mishandles a co_await inside one.
        if (VemorClient *client = store->context().client)
            signature = co_await client->requestUploadSignature(path);
    }
    if (!self) co_return std::nullopt;
    if (!signature) {
        store->setToast(ToastState::faild, QStringLiteral("失败"), QStringLiteral("获取签名失败"));
        co_return std::nullopt;
    }
    store->setToast(ToastState::loading, QStringLiteral("上传中"), QStringLiteral("上传图片中"));
    storage::SignedPut upload;
    upload.authorization = signature->result;
    upload.date = signature->date;
    upload.contentType = QStringLiteral("image/jpeg");
    upload.secret = secret;
    upload.path = path;
    upload.bytes = *jpeg;
    upload.success = storage::SignedPut::Success::any2xx;
    const Result<void> put = co_await uploader->put(std::move(upload));
    if (!self) co_return std::nullopt;
    if (!put) {
        qCWarning(lcSettings).noquote() << "logo upload:" << put.error().message;
        store->setToast(ToastState::faild, QStringLiteral("请重试传图"), QStringLiteral("网络不佳"));
        co_return std::nullopt;
    }
    const QString address = uploader->publicAddress(path, secret);
    // The team that asked may have been left meanwhile: the address is only its own.
    if (store->team()->team().id != team) co_return std::nullopt;
    // The team is known to be open at this point, so a failure here is a failed write, and
    // refused() has already shown its toast.
    if (!saveLogo(address)) co_return std::nullopt;
    store->setToast(ToastState::ok, QStringLiteral("图片上传完成"), QString());
    co_return address;
}

#include "moc_settingsdata.cpp"
