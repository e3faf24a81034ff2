/*
 * Sends signed requests to the backend and looks after the token they carry. requestData and
 * postJSON fill an Outgoing; send() has it signed, builds the address and passes it to http::send.
 * Unless a bearer is given, signing asks getToken, which in the "api" mode waits for the keychain
 * read and renews a record close to expiry, and in the direct mode asks the identity callbacks.
 * The flags m_tokenLoaded, m_tokenLoading and m_renewing let overlapping coroutines share one read
 * and one renewal, so they must be set before the first co_await that follows their check.
 */
#include "backend/network.h"

#include "backend/backendsettings.h"
#include "model/ids.h"
#include "platform/keychain/keychain.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <qcoro/qcorosignal.h>

// The path serves both url() and the signature, so a change here alters the address and the digest
// together. Each path starts with a slash and ends without one, because url() joins its parts with
// no separator.
QString apiEndpointPath(ApiEndpoint endpoint)
{
    switch (endpoint) {
    case ApiEndpoint::userLogin:
        return QStringLiteral("/user/login");
    case ApiEndpoint::user:
        return QStringLiteral("/user");
    case ApiEndpoint::userRefreshToken:
        return QStringLiteral("/user/refreshtoken");
    case ApiEndpoint::client:
        return QStringLiteral("/client");
    case ApiEndpoint::algoliaSearchKey:
        return QStringLiteral("/compute/algolia/searchkey");
    case ApiEndpoint::shippingSF:
        return QStringLiteral("/shipping/sf");
    case ApiEndpoint::finance:
        return QStringLiteral("/finance");
    case ApiEndpoint::payAlipay:
        return QStringLiteral("/pay/alipay");
    case ApiEndpoint::payRefund:
        return QStringLiteral("/pay/refund");
    case ApiEndpoint::payCheckTransaction:
        return QStringLiteral("/pay/checkTransaction");
    case ApiEndpoint::payCreateQRCode:
        return QStringLiteral("/pay/createQRCode");
    case ApiEndpoint::userDeleteMyself:
        return QStringLiteral("/user/deleteMyself");
    case ApiEndpoint::brand:
        return QStringLiteral("/brand");
    case ApiEndpoint::team:
        return QStringLiteral("/team");
    case ApiEndpoint::mail:
        return QStringLiteral("/mail");
    case ApiEndpoint::compute:
        return QStringLiteral("/compute");
    }
    // Reached only by a value outside the enumerators above; with no default label, compilers can
    // warn when a new endpoint lacks a case.
    return {};
}

namespace {

// "xAuthorization" is Base64 of the hex digest of the time stamp followed by the endpoint's path.
QList<http::Header> signedHeaderList(const QByteArray &timeStamp, const QString &token, ApiEndpoint endpoint)
{
    // For time stamp 1700000000 and the team endpoint the hashed text is "1700000000/team";
    // apiVer, sub-path and query do not enter it. Base64 is applied to the 32 hex characters, not
    // to the 16 raw bytes, which gives 44 characters.
    const QByteArray digestHex
        = QCryptographicHash::hash(timeStamp + apiEndpointPath(endpoint).toUtf8(), QCryptographicHash::Md5)
              .toHex();
    return {
        {QByteArrayLiteral("Authorization"), "Bearer " + token.toUtf8()},
        {QByteArrayLiteral("xTimeStamp"), timeStamp},
        {QByteArrayLiteral("xAuthorization"), digestHex.toBase64()},
    };
}

} // namespace

Network::Network(Options options, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
{
    // now() calls the clock without a check, so it must be set before loadToken or any request
    // runs.
    if (!m_options.clock) m_options.clock = nowSeconds;
    if (m_options.monitorReachability) m_monitor = std::make_unique<http::ReachabilityMonitor>();
    // The token record is read at creation; requests that need it wait for the read.
    loadToken();
    // Connected before the start, so that a report made during start() is not missed.
    if (m_monitor) {
        connect(m_monitor.get(), &http::ReachabilityMonitor::reported, this, &Network::applyReachability);
        m_monitor->start();
    }
}

Network::~Network() = default;

// The first call must come after the application's organisation and name are set, since a default
// QSettings takes them when it is built. The host is read once here, while the network mode is
// looked up at each use. The instance keeps plain pointers to the two statics above it and is
// never deleted.
Network &Network::shared()
{
    static SystemKeychain keychain;
    static QSettings settings;
    static Network *instance = [] {
        Options options;
        options.host = backendsettings::backendBaseUrl(settings);
        options.settings = &settings;
        options.keychain = &keychain;
        return new Network(std::move(options));
    }();
    return *instance;
}

// A sub-path brings its own leading slash: client with "/42" gives host, apiVer and then
// "/client/42".
QString Network::url(ApiEndpoint endpoint, const QString &subPath) const
{
    return m_options.host + apiVer + apiEndpointPath(endpoint) + subPath;
}

void Network::setIdentity(Identity identity)
{
    m_options.identity = std::move(identity);
}

bool Network::isSDKNetworkMode() const
{
    if (!m_options.settings) return true;
    return backendsettings::isSDKNetworkMode(*m_options.settings);
}

// In the "api" mode this does not wait for the keychain: until loadToken has finished it gives
// nullopt even when a record is stored.
std::optional<QString> Network::currentUserId() const
{
    if (isSDKNetworkMode())
        return m_options.identity.currentUid ? m_options.identity.currentUid() : std::nullopt;
    if (!m_vemorAuth) return std::nullopt;
    return m_vemorAuth->localId;
}

void Network::applyReachability(http::Reachability state)
{
    bool reachable = true;
    switch (state) {
    case http::Reachability::Reachable:
        reachable = true;
        break;
    case http::Reachability::NotReachable:
        reachable = false;
        break;
    case http::Reachability::Unknown:
        qDebug() << "unknon";
        reachable = true;
        break;
    }
    // Only a change is announced: Unknown after Reachable stays silent, because both count as
    // reachable.
    if (m_googleReachble == reachable) return;
    m_googleReachble = reachable;
    Q_EMIT googleReachbleChanged(reachable);
}

qint64 Network::now() const
{
    return m_options.clock();
}

// Reads the kept record at most once. A failed read or an undecodable record also ends as loaded,
// with no record, so later requests get an empty token instead of reading again.
QCoro::Task<void> Network::loadToken()
{
    if (m_tokenLoaded) co_return;
    if (m_tokenLoading) {
        co_await qCoro(this, &Network::tokenLoaded);
        co_return;
    }
    m_tokenLoading = true;
    std::optional<VemorAuth> loaded;
    if (m_options.keychain) {
        const auto record = co_await m_options.keychain->read(backendsettings::tokenSecretKey);
        if (!record) {
            qDebug() << "token not loaded:" << record.error().message;
        } else if (record->has_value()) {
            auto decoded = decodeRecord<VemorAuth>(**record);
            if (!decoded) {
                qDebug() << decoded.error().message;
            } else {
                loaded = *decoded;
                const auto refresh
                    = co_await m_options.keychain->read(backendsettings::tokenRefreshSecretKey);
                bool isNumber = false;
                qint64 at = 0;
                if (refresh && refresh->has_value()) at = (*refresh)->toLongLong(&isNumber);
                // Text that is not a whole number leaves refresh as decoded; getToken renews a
                // record that has none.
                if (isNumber) loaded->refresh = at;
            }
        }
    }
    m_tokenLoading = false;
    // A record stored or cleared while the read ran is newer than what was read.
    if (!m_tokenLoaded) {
        m_vemorAuth = std::move(loaded);
        m_tokenLoaded = true;
    }
    // Emitted on failure too, otherwise coroutines waiting in loadToken would never resume.
    Q_EMIT tokenLoaded();
}

QCoro::Task<void> Network::persistToken()
{
    if (!m_options.keychain || !m_vemorAuth) co_return;
    // A copy, because storeToken or clearToken may change m_vemorAuth while the writes are
    // awaited.
    const VemorAuth auth = *m_vemorAuth;
    const auto written
        = co_await m_options.keychain->write(backendsettings::tokenSecretKey, encodeRecord(auth));
    if (!written) {
        qDebug() << "token not saved:" << written.error().message;
        // Stops before the expiry is written, so that a new expiry is not paired with the older
        // stored token.
        co_return;
    }
    Result<void> expiry;
    if (auth.refresh)
        expiry = co_await m_options.keychain->write(
            backendsettings::tokenRefreshSecretKey, QByteArray::number(*auth.refresh));
    else
        expiry = co_await m_options.keychain->remove(backendsettings::tokenRefreshSecretKey);
    if (!expiry) qDebug() << "token expiry not saved:" << expiry.error().message;
}

// Memory is updated before the first co_await, and m_tokenLoaded makes a read still under way drop
// its result. An error returned here concerns the keychain only; the new record is in use
// regardless.
QCoro::Task<Result<void>> Network::storeToken(VemorAuth auth)
{
    m_vemorAuth = std::move(auth);
    m_tokenLoaded = true;
    if (!m_options.keychain) co_return Result<void>();
    const VemorAuth copy = *m_vemorAuth;
    auto written = co_await m_options.keychain->write(backendsettings::tokenSecretKey, encodeRecord(copy));
    if (!written) co_return written;
    if (copy.refresh)
        co_return co_await m_options.keychain->write(
            backendsettings::tokenRefreshSecretKey, QByteArray::number(*copy.refresh));
    // An expiry left from an earlier record would otherwise be joined to this token at the next
    // load.
    co_return co_await m_options.keychain->remove(backendsettings::tokenRefreshSecretKey);
}

QCoro::Task<void> Network::clearToken()
{
    m_vemorAuth.reset();
    // "Loaded" with no record: getToken then gives an empty string rather than reading the old
    // record back.
    m_tokenLoaded = true;
    if (!m_options.keychain) co_return;
    const auto token = co_await m_options.keychain->remove(backendsettings::tokenSecretKey);
    const auto expiry = co_await m_options.keychain->remove(backendsettings::tokenRefreshSecretKey);
    if (!token || !expiry)
        qDebug() << "token not removed:" << (token ? expiry.error().message : token.error().message);
}

// Gives an empty string whenever no token can be had, in either mode; the reason is only logged.
QCoro::Task<QString> Network::getToken()
{
    if (isSDKNetworkMode()) {
        // Copied so that setIdentity cannot replace the callback while its task is awaited.
        const Identity identity = m_options.identity;
        if (!identity.currentUid || !identity.currentUid() || !identity.idToken) co_return QString();
        const Result<QString> token = co_await identity.idToken();
        if (!token) {
            qDebug() << "ID token not available:" << token.error().message;
            co_return QString();
        }
        co_return *token;
    }

    co_await loadToken();
    if (!m_vemorAuth) co_return QString();
    // A record without an expiry (written by an older version) is renewed before its first use.
    if (m_vemorAuth->refresh && now() < *m_vemorAuth->refresh - 300) co_return m_vemorAuth->idToken;
    // Renewal begins 300 seconds ahead: with refresh at 10000 the kept token serves up to 9699 and
    // is renewed from 9700 on.
    co_return co_await renewToken();
}

// Needs a record in m_vemorAuth, which getToken checks just before the call with no co_await
// between. Callers arriving during a renewal wait for tokenRenewed and get the same result, empty
// on failure.
QCoro::Task<QString> Network::renewToken()
{
    if (m_renewing) co_return co_await qCoro(this, &Network::tokenRenewed);
    m_renewing = true;

    const VemorAuth before = *m_vemorAuth;
    Outgoing outgoing;
    outgoing.method = http::Method::Post;
    outgoing.endpoint = ApiEndpoint::userRefreshToken;
    // The refresh token goes in the body, never in the URL where logs and proxies would keep it.
    outgoing.body = http::encodeQuery({{QStringLiteral("token"), before.refreshToken}});
    outgoing.contentType = QByteArrayLiteral("application/x-www-form-urlencoded");
    // Setting the bearer keeps send() from calling getToken, which would come back here and wait
    // for the very renewal it is part of.
    outgoing.bearer = before.idToken;
    const ApiReply<QMap<QString, QString>> reply
        = co_await decodeReply<QMap<QString, QString>>(send(outgoing));

    QString token;
    // The record may have been cleared or replaced during the request; the reply then belongs to a
    // former record and is dropped.
    const bool sameRecord = m_vemorAuth && m_vemorAuth->refreshToken == before.refreshToken;
    if (reply.value && reply.value->contains(QStringLiteral("id_token")) && sameRecord) {
        token = reply.value->value(QStringLiteral("id_token"));
        m_vemorAuth->idToken = token;
        // With the 300 seconds of getToken, the next renewal falls due after 3300 seconds.
        m_vemorAuth->refresh = now() + 3600;
        co_await persistToken();
    }
    // Cleared before the signal, so that a waiter resumed by it can start a new renewal if it
    // needs one.
    m_renewing = false;
    Q_EMIT tokenRenewed(token);
    co_return token;
}

QCoro::Task<QList<http::Header>> Network::makeHeaders(ApiEndpoint endpoint)
{
    return signedHeaders(endpoint, std::nullopt);
}

QCoro::Task<QList<http::Header>> Network::signedHeaders(ApiEndpoint endpoint, std::optional<QString> bearer)
{
    // The time stamp is taken before the token is awaited.
    const QByteArray timeStamp = QByteArray::number(now());
    QString token;
    if (bearer)
        token = *bearer;
    else
        token = co_await getToken();
    // The same stamp goes into xTimeStamp and the digest, even if a renewal has taken time since.
    co_return signedHeaderList(timeStamp, token, endpoint);
}

QCoro::Task<ApiReply<QByteArray>> Network::requestData(
    ApiEndpoint endpoint, QString subPath, http::Params params)
{
    Outgoing outgoing;
    outgoing.method = http::Method::Get;
    outgoing.endpoint = endpoint;
    outgoing.subPath = std::move(subPath);
    outgoing.query = std::move(params);
    return send(std::move(outgoing));
}

QCoro::Task<ApiReply<QByteArray>> Network::postJSON(ApiEndpoint endpoint, QString subPath, QJsonValue body)
{
    Outgoing outgoing;
    outgoing.method = http::Method::Post;
    outgoing.endpoint = endpoint;
    outgoing.subPath = std::move(subPath);
    // QJsonDocument holds only an object or an array; any other value is sent as an empty body,
    // still marked as JSON.
    if (body.isObject())
        outgoing.body = QJsonDocument(body.toObject()).toJson(QJsonDocument::Compact);
    else if (body.isArray())
        outgoing.body = QJsonDocument(body.toArray()).toJson(QJsonDocument::Compact);
    outgoing.contentType = QByteArrayLiteral("application/json");
    return send(std::move(outgoing));
}

// Takes its argument by value, so the request lives in the coroutine's own frame while the token
// and the reply are awaited.
QCoro::Task<ApiReply<QByteArray>> Network::send(Outgoing outgoing)
{
    QList<http::Header> headers = co_await signedHeaders(outgoing.endpoint, outgoing.bearer);
    const auto address
        = http::parseUrl(http::appendQuery(url(outgoing.endpoint, outgoing.subPath), outgoing.query));
    if (!address)
        co_return ApiReply<QByteArray> {
            makeError(ErrorCode::InvalidArgument, QStringLiteral("no backend address")), std::nullopt};
    // requestData leaves the type empty, so its requests carry no Content-Type.
    if (!outgoing.contentType.isEmpty())
        headers.append({QByteArrayLiteral("Content-Type"), outgoing.contentType});

    http::Request request;
    request.method = outgoing.method;
    request.url = *address;
    request.headers = std::move(headers);
    request.body = std::move(outgoing.body);
    request.timeout = m_options.timeout;
    request.deadline = m_options.deadline;
    request.maxResponseBytes = m_options.maxReplyBytes;
    Result<http::Response> response = co_await http::send(std::move(request));
    if (!response) co_return ApiReply<QByteArray> {response.error(), std::nullopt};
    // The status is not examined here; the whole response travels beside the body for the caller
    // to judge.
    co_return ApiReply<QByteArray> {response->body, *response};
}

#include "moc_network.cpp"
