/*
 * Gives the program one coroutine for each backend service it uses and reduces the replies to
 * plain results. A call picks an endpoint, lets Network send the request, and turns a failed or
 * unexpected reply into an empty optional, an empty list, an empty text or false, so callers do
 * not learn the cause. The search key and the client list are also saved in the settings after a
 * success. teamLogin() depends on the network mode: it asks the backend, or else looks in the
 * settings and then in the document database.
 */
#include "backend/vemorclient.h"

#include "backend/backendsettings.h"
#include "platform/docdb/docdb.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSettings>
#include <QUrl>

VemorClient::VemorClient(Options options)
    : m_options(std::move(options))
{
    // The network is dereferenced without a check by the calls below. Settings, database and error
    // log are tested at each use and may be absent.
    Q_ASSERT(m_options.network);
}

// The first call may create the shared Network too, so it belongs on the main thread. The settings
// are declared before the client that points to them: statics are destroyed in reverse order, so
// the pointer stays valid for the client's whole life.
VemorClient &VemorClient::shared()
{
    static QSettings settings;
    static VemorClient client([] {
        Options options;
        options.network = &Network::shared();
        options.settings = &settings;
        return options;
    }());
    return client;
}

bool VemorClient::isSDKNetworkMode() const
{
    return network().isSDKNetworkMode();
}

std::optional<QString> VemorClient::currentUserId() const
{
    return network().currentUserId();
}

// The reply must be an object holding nothing but texts; one number among its values fails the
// decoding and gives the empty text. A failure returns before the settings are touched, so a key
// saved earlier stays.
QCoro::Task<QString> VemorClient::fetchSearchKey()
{
    const auto reply = co_await network().get<QMap<QString, QString>>(
        ApiEndpoint::algoliaSearchKey, QString(), http::Params());
    if (!reply.value || !reply.value->contains(QStringLiteral("key"))) co_return QString();
    const QString key = reply.value->value(QStringLiteral("key"));
    if (m_options.settings) m_options.settings->setValue(backendsettings::productSearchKeyKey, key);
    co_return key;
}

// Takes two requests: the payment reply carries only the text of the code, and makeQRImage() has
// the backend draw it. If either fails there is no image.
QCoro::Task<std::optional<QImage>> VemorClient::requestAlipayQRCode(http::Params params)
{
    const auto reply
        = co_await network().post<QRpayResult>(ApiEndpoint::payAlipay, QString(), std::move(params));
    if (!reply.value) co_return std::nullopt;
    co_return co_await makeQRImage(reply.value->qrCode);
}

QCoro::Task<std::optional<QImage>> VemorClient::makeQRImage(QString text)
{
    http::Params params;
    params.insert(QStringLiteral("text"), text);
    const auto reply
        = co_await network().requestData(ApiEndpoint::payCreateQRCode, QString(), std::move(params));
    if (!reply.value) co_return std::nullopt;
    // The body arrives raw whatever the status, so an error page gets this far; it does not parse
    // as an image, and the null check sorts it out.
    QImage image = QImage::fromData(*reply.value);
    if (image.isNull()) co_return std::nullopt;
    co_return image;
}

QCoro::Task<std::optional<QJsonObject>> VemorClient::fetchFinance()
{
    const auto reply = co_await network().requestData(ApiEndpoint::finance, QString(), http::Params());
    // The status is not looked at: any JSON object is passed on, while an array or malformed JSON
    // gives nothing.
    if (!reply.value || reply.value->isEmpty()) co_return std::nullopt;
    const QJsonDocument body = QJsonDocument::fromJson(*reply.value);
    if (!body.isObject()) co_return std::nullopt;
    co_return body.object();
}

// "usd" asks for "/rate/usd" below the finance endpoint; "USD" or "usdt" gives nothing, and no
// request is sent.
QCoro::Task<std::optional<QJsonObject>> VemorClient::fetchRates(QString code)
{
    // The code names a path segment: only plain lower-case letters go out.
    static const QRegularExpression plainCode(QStringLiteral("^[a-z]{3}$"));
    if (!plainCode.match(code).hasMatch()) co_return std::nullopt;
    const auto reply = co_await network().requestData(
        ApiEndpoint::finance, QStringLiteral("/rate/") + code, http::Params());
    if (!reply.value || reply.value->isEmpty()) co_return std::nullopt;
    const QJsonDocument body = QJsonDocument::fromJson(*reply.value);
    if (!body.isObject()) co_return std::nullopt;
    co_return body.object();
}

// True only when "code" is the text "10000". A missing key reads as an empty text, and the number
// 10000 without quotes already fails the decoding. A lost reply gives false as well, so false does
// not prove that nothing was refunded.
QCoro::Task<bool> VemorClient::refundPayment(http::Params params)
{
    const auto reply = co_await network().post<QMap<QString, QString>>(
        ApiEndpoint::payRefund, QString(), std::move(params));
    co_return reply.value &&reply.value->value(QStringLiteral("code")) == u"10000";
}

// The reply is decoded as JSON, so the body must be "ok" with its quotes; the mail and courier
// calls compare raw bytes and expect it without them.
QCoro::Task<bool> VemorClient::deleteMyAccount(http::Params params)
{
    const auto reply
        = co_await network().get<QString>(ApiEndpoint::userDeleteMyself, QString(), std::move(params));
    co_return reply.value &&*reply.value == u"ok";
}

// Asks for the same signature as Uploader::requestUploadSignature(), but through Network and so
// with the signed headers.
QCoro::Task<std::optional<JsonResult>> VemorClient::requestUploadSignature(QString path)
{
    const auto reply = co_await network().get<JsonResult>(
        ApiEndpoint::compute, QStringLiteral("/picUploadSignature"), signatureForm(path));
    if (!reply.value) co_return std::nullopt;
    co_return *reply.value;
}

QCoro::Task<bool> VemorClient::sendSupportMail(QJsonObject ticket)
{
    const auto reply
        = co_await network().postJSON(ApiEndpoint::mail, QStringLiteral("/support"), QJsonValue(ticket));
    // A proxy's error page may well contain "ok" somewhere; only the backend's own answer counts.
    co_return reply.response &&reply.response->status >= 200 && reply.response->status < 300
        && reply.response->body == "ok";
}

QCoro::Task<bool> VemorClient::placeCourierOrder(ShippingLabel label)
{
    const auto reply
        = co_await network().postJSON(ApiEndpoint::shippingSF, QStringLiteral("/placeorder"), label);
    // An exact comparison of the raw body: a trailing line break or quotes around the word would
    // already give false.
    co_return reply.value &&*reply.value == "ok";
}

QCoro::Task<bool> VemorClient::cancelCourierOrder(QMap<QString, QString> order)
{
    // The map becomes a JSON object with text values; an empty map is sent as {}.
    QJsonObject body;
    for (auto it = order.cbegin(); it != order.cend(); ++it)
        body.insert(it.key(), it.value());
    const auto reply = co_await network().postJSON(
        ApiEndpoint::shippingSF, QStringLiteral("/cancelOrder"), QJsonValue(body));
    co_return reply.value &&*reply.value == "ok";
}

QCoro::Task<QList<PreCheckShippingLabelResult>> VemorClient::precheckCourierOrder(PreCheckShippingLabel label)
{
    const auto reply
        = co_await network().postJSON(ApiEndpoint::shippingSF, QStringLiteral("/precheck"), label);
    if (!reply.value) co_return QList<PreCheckShippingLabelResult>();
    // postJSON() hands back raw bytes, so the list is decoded here. An empty list can mean a
    // failed request, an undecodable body or no results.
    auto results = decodeList<PreCheckShippingLabelResult>(*reply.value);
    if (!results) co_return QList<PreCheckShippingLabelResult>();
    co_return std::move(results).value();
}

QCoro::Task<QList<LabelTracking>> VemorClient::trackDHL(QString trackingNumber)
{
    // The number is user text: escaped as one segment, so "/", "?" or "#" cannot reach another path,
    // and a dot segment, which servers resolve to the parent path, is not sent at all.
    if (trackingNumber == u"." || trackingNumber == u"..") co_return QList<LabelTracking>();
    // Percent-encoding turns "12/34" into "12%2F34" but leaves dots as they are, which is why the
    // dot segments need the separate test above.
    const QString segment = QString::fromLatin1(QUrl::toPercentEncoding(trackingNumber));
    const auto reply = co_await network().get<QList<LabelTracking>>(
        ApiEndpoint::shippingSF, QStringLiteral("/track/dhl/") + segment, http::Params());
    if (!reply.value) co_return QList<LabelTracking>();
    co_return *reply.value;
}

// The mode is asked anew at each call. The direct branch awaits nothing: its lookup, including the
// database query, runs to the end before control returns.
QCoro::Task<std::optional<AppTeam>> VemorClient::teamLogin()
{
    if (!isSDKNetworkMode()) {
        const auto reply = co_await network().get<AppTeam>(ApiEndpoint::team, QString(), http::Params());
        if (!reply.value) co_return std::nullopt;
        co_return *reply.value;
    }

    co_return teamInDirectMode();
}

std::optional<AppTeam> VemorClient::teamInDirectMode() const
{
    const std::optional<QString> userId = currentUserId();
    if (!userId) return std::nullopt;
    if (m_options.settings) {
        const QVariant cached = m_options.settings->value(backendsettings::teamKey);
        if (cached.isValid()) {
            // The saved team counts only if the current user is among its members, so one left by
            // another account on the same computer is passed over. A record that does not decode
            // is printed and passed over too, and the database decides.
            const Result<AppTeam> team = decodeRecord<AppTeam>(cached.toByteArray());
            if (!team)
                qDebug().noquote() << team.error().message;
            else if (team->member.contains(*userId))
                return *team;
        }
    }
    return teamFromDatabase(*userId);
}

// Every failure is printed and, where a log is set, reported there with its description; belonging
// to no team is an ordinary answer and is not reported.
std::optional<AppTeam> VemorClient::teamFromDatabase(const QString &userId) const
{
    const auto fail = [this](const QString &description) {
        qDebug() << "team login : fetch file faild";
        if (m_options.logError) m_options.logError(description);
    };
    if (!m_options.db) {
        fail(QStringLiteral("no database"));
        return std::nullopt;
    }
    const auto snapshot = m_options.db->collection(QStringLiteral("TEAM"))
                              .whereArrayContainsAny(QStringLiteral("member"), {userId})
                              .get();
    if (!snapshot) {
        fail(snapshot.error().message);
        return std::nullopt;
    }
    QList<AppTeam> teams;
    // All documents are decoded before one is chosen, so a single malformed team gives no result
    // even if an earlier one was fine. With several teams the first in the snapshot's order is
    // returned.
    for (const docdb::DocumentSnapshot &document : snapshot->documents()) {
        Result<AppTeam> team = fromJson<AppTeam>(document.data());
        if (!team) {
            fail(team.error().message);
            return std::nullopt;
        }
        teams.append(std::move(team).value());
    }
    if (teams.isEmpty()) return std::nullopt;
    return teams.first();
}

// The saved list is replaced only after a success, and then also by an empty one; a failure leaves
// it alone. Callers get an empty list in both cases.
QCoro::Task<QList<Client>> VemorClient::fetchClients()
{
    const auto reply = co_await network().get<QList<Client>>(ApiEndpoint::client, QString(), http::Params());
    if (!reply.value) co_return QList<Client>();
    if (m_options.settings)
        m_options.settings->setValue(backendsettings::clientListKey, encodeList(*reply.value));
    co_return *reply.value;
}
