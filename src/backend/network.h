#pragma once

#include "backend/replydecoding.h"
#include "model/accountrecords.h"
#include "model/coding.h"
#include "platform/http/http.h"
#include "platform/http/reachability.h"

#include <QJsonValue>
#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class Keychain;
class QSettings;

// The endpoints of the program's backend, in their fixed order.
enum class ApiEndpoint {
    userLogin,
    user,
    userRefreshToken,
    client,
    algoliaSearchKey,
    shippingSF,
    finance,
    payAlipay,
    payRefund,
    payCheckTransaction,
    payCreateQRCode,
    userDeleteMyself,
    brand,
    team,
    mail,
    compute,
};

QString apiEndpointPath(ApiEndpoint endpoint);

// A backend reply: the decoded value (a failure for a transport failure, an empty body or a body
// that does not decode) and the HTTP response, absent when none arrived. The status is not judged:
// a 500 whose body decodes is a value.
template<class T> struct ApiReply {
    Result<T> value;
    std::optional<http::Response> response;
};

// The signed-in user of the direct mode, supplied by the sign-in layer.
struct Identity {
    std::function<std::optional<QString>()> currentUid;
    // The current user's ID token, without forcing a refresh.
    std::function<QCoro::Task<Result<QString>>()> idToken;
};

// The transport to the program's backend: endpoint URLs, signed headers, the bearer token of either
// network mode with its renewal, and the reachability flag. Never shows anything and never throws.
class Network : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool googleReachble READ googleReachble NOTIFY googleReachbleChanged)
public:
    struct Options {
        // Base URL of the backend; see backendsettings.h.
        QString host;
        // User defaults; not owned. The network mode is read from here at every question.
        QSettings *settings = nullptr;
        // Where the token record lives; not owned.
        Keychain *keychain = nullptr;
        Identity identity;
        // Seconds since 1970.
        std::function<qint64()> clock;
        // Longest time without transfer for an endpoint request.
        std::chrono::milliseconds timeout {60000};
        // Longest time for the whole request, and the largest reply body taken.
        std::chrono::milliseconds deadline = http::defaultDeadline;
        qint64 maxReplyBytes = http::defaultMaxResponseBytes;
        // Off in tests, which report reachability by hand.
        bool monitorReachability = true;
    };

    explicit Network(Options options, QObject *parent = nullptr);
    ~Network() override;

    // The process-wide instance over the application's settings and the desktop keychain; created on
    // first use on the main thread.
    static Network &shared();

    static inline const QString apiVer = QStringLiteral("/v1");
    const QString &host() const { return m_options.host; }
    // host + apiVer + the endpoint's path + subPath, plainly joined.
    QString url(ApiEndpoint endpoint, const QString &subPath = {}) const;

    void setIdentity(Identity identity);
    bool isSDKNetworkMode() const;
    // Direct mode: the signed-in uid. Backend mode: localId of the token record. None when nobody
    // is signed in or the record is not loaded yet (see loadToken()).
    std::optional<QString> currentUserId() const;

    // False from creation until the first report.
    bool googleReachble() const { return m_googleReachble; }
    // The reachability listener: reachable sets true, not reachable false, unknown prints "unknon"
    // and sets true.
    void applyReachability(http::Reachability state);

    // Reads the token record from the keychain once; later calls, and calls while the read runs,
    // wait for that one read. Without a keychain no record is kept.
    QCoro::Task<void> loadToken();
    const std::optional<VemorAuth> &vemorAuth() const { return m_vemorAuth; }
    // Replaces the record in memory and in the keychain.
    QCoro::Task<Result<void>> storeToken(VemorAuth auth);
    // The log-out reset: no record in memory, none in the keychain.
    QCoro::Task<void> clearToken();

    // The bearer token; the empty text whenever there is none. In the backend mode the token is
    // renewed from 300 seconds before its expiry on, and concurrent callers share one renewal.
    QCoro::Task<QString> getToken();

    // "Authorization", "xTimeStamp" and "xAuthorization", in this order.
    QCoro::Task<QList<http::Header>> makeHeaders(ApiEndpoint endpoint);

    // Parameters go into the URL query; the body stays empty.
    template<class T>
    QCoro::Task<ApiReply<T>> get(ApiEndpoint endpoint, QString subPath, http::Params params);
    template<class T>
    QCoro::Task<ApiReply<T>> post(ApiEndpoint endpoint, QString subPath, http::Params params);
    // The raw body, whatever the status.
    QCoro::Task<ApiReply<QByteArray>> requestData(ApiEndpoint endpoint, QString subPath, http::Params params);
    QCoro::Task<ApiReply<QByteArray>> postJSON(ApiEndpoint endpoint, QString subPath, QJsonValue body);
    template<Record T>
    QCoro::Task<ApiReply<QByteArray>> postJSON(ApiEndpoint endpoint, QString subPath, T body)
    {
        return postJSON(endpoint, std::move(subPath), QJsonValue(toJson(body)));
    }

Q_SIGNALS:
    void googleReachbleChanged(bool reachable);
    // Internal: hands the outcome of the one running load or renewal to the callers waiting on it.
    void tokenLoaded();
    void tokenRenewed(const QString &token);

private:
    struct Outgoing {
        http::Method method = http::Method::Get;
        ApiEndpoint endpoint = ApiEndpoint::user;
        QString subPath;
        http::Params query;
        QByteArray body;
        QByteArray contentType;
        // Set for the renewal, which must not ask getToken() for its own bearer.
        std::optional<QString> bearer;
    };

    QCoro::Task<ApiReply<QByteArray>> send(Outgoing outgoing);
    QCoro::Task<QList<http::Header>> signedHeaders(ApiEndpoint endpoint, std::optional<QString> bearer);
    QCoro::Task<QString> renewToken();
    QCoro::Task<void> persistToken();
    qint64 now() const;

    Options m_options;
    std::unique_ptr<http::ReachabilityMonitor> m_monitor;
    bool m_googleReachble = false;
    std::optional<VemorAuth> m_vemorAuth;
    bool m_tokenLoaded = false;
    bool m_tokenLoading = false;
    bool m_renewing = false;
};

template<class T> QCoro::Task<ApiReply<T>> decodeReply(QCoro::Task<ApiReply<QByteArray>> raw)
{
    ApiReply<QByteArray> reply = co_await std::move(raw);
    if (!reply.value) co_return ApiReply<T> {reply.value.error(), std::move(reply.response)};
    co_return ApiReply<T> {replydecoding::decode<T>(*reply.value), std::move(reply.response)};
}

template<class T>
QCoro::Task<ApiReply<T>> Network::get(ApiEndpoint endpoint, QString subPath, http::Params params)
{
    Outgoing outgoing;
    outgoing.method = http::Method::Get;
    outgoing.endpoint = endpoint;
    outgoing.subPath = std::move(subPath);
    outgoing.query = std::move(params);
    return decodeReply<T>(send(std::move(outgoing)));
}

template<class T>
QCoro::Task<ApiReply<T>> Network::post(ApiEndpoint endpoint, QString subPath, http::Params params)
{
    Outgoing outgoing;
    outgoing.method = http::Method::Post;
    outgoing.endpoint = endpoint;
    outgoing.subPath = std::move(subPath);
    outgoing.query = std::move(params);
    return decodeReply<T>(send(std::move(outgoing)));
}
