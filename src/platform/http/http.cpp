#include "platform/http/http.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <memory>
#include <qcoro/qcoronetworkreply.h>

namespace http {

QNetworkAccessManager &networkManager()
{
    // Parented to the application so it goes before the event loop does; recreated only if a test
    // replaced the application object.
    static QPointer<QNetworkAccessManager> manager;
    if (!manager) manager = new QNetworkAccessManager(QCoreApplication::instance());
    return *manager;
}

QByteArray escapeQueryComponent(const QString &text)
{
    // toPercentEncoding keeps the unreserved characters; "/" and "?" may stand in a query as they are.
    return text.toUtf8().toPercentEncoding(QByteArrayLiteral("/?"));
}

QByteArray encodeQuery(const Params &params)
{
    QByteArray out;
    for (auto it = params.cbegin(); it != params.cend(); ++it) {
        if (!out.isEmpty()) out += '&';
        out += escapeQueryComponent(it.key()) + '=' + escapeQueryComponent(it.value());
    }
    return out;
}

QString appendQuery(const QString &url, const Params &params)
{
    if (params.isEmpty()) return url;
    const QChar joiner = url.contains(u'?') ? u'&' : u'?';
    return url + joiner + QString::fromLatin1(encodeQuery(params));
}

std::optional<QUrl> parseUrl(const QString &text)
{
    QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme();
    if (!url.isValid() || url.host().isEmpty() || (scheme != u"http" && scheme != u"https"))
        return std::nullopt;
    return url;
}

namespace {

struct ReplyDeleter {
    void operator()(QNetworkReply *reply) const { reply->deleteLater(); }
};

constexpr int MaxRedirects = 10;

bool isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

int defaultPort(const QUrl &url)
{
    return url.scheme() == u"https" ? 443 : 80;
}

// Scheme, host and port: what a credential is bound to.
bool sameOrigin(const QUrl &a, const QUrl &b)
{
    return a.scheme() == b.scheme() && a.host().compare(b.host(), Qt::CaseInsensitive) == 0
        && a.port(defaultPort(a)) == b.port(defaultPort(b));
}

bool isHttpAddress(const QUrl &url)
{
    const QString scheme = url.scheme();
    return url.isValid() && !url.host().isEmpty() && (scheme == u"http" || scheme == u"https");
}

// Failures below HTTP: the connection, not the server's answer.
bool isTransportError(QNetworkReply::NetworkError error)
{
    return (error > QNetworkReply::NoError && error < QNetworkReply::ProxyConnectionRefusedError)
        || error == QNetworkReply::ProtocolUnknownError || error == QNetworkReply::ProtocolFailure;
}

QByteArray headerOf(const QList<Header> &headers, const QByteArray &name)
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
    }
    return {};
}

struct Hop {
    Method method = Method::Get;
    QUrl url;
    QList<Header> headers;
    QByteArray body;
};

// One request and its whole response, within what is left of the call's deadline and its size cap.
QCoro::Task<Result<Response>> exchange(const Request &request, const Hop &hop, const QDeadlineTimer &deadline)
{
    QNetworkRequest req(hop.url);
    for (const auto &[name, value] : std::as_const(hop.headers))
        req.setRawHeader(name, value);
    // Redirects are ours to follow: Qt would carry every header to whatever host they name.
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    if (request.timeout.count() > 0) req.setTransferTimeout(int(request.timeout.count()));

    QNetworkAccessManager &manager = networkManager();
    QNetworkReply *raw = nullptr;
    switch (hop.method) {
    case Method::Get:
        raw = manager.get(req);
        break;
    case Method::Post:
        // An empty POST carries "Content-Length: 0" and no body; Qt would otherwise also invent a
        // form content type for it.
        if (hop.body.isEmpty()) {
            req.setHeader(QNetworkRequest::ContentLengthHeader, 0);
            raw = manager.sendCustomRequest(req, QByteArrayLiteral("POST"));
        } else {
            raw = manager.post(req, hop.body);
        }
        break;
    case Method::Put:
        raw = manager.put(req, hop.body);
        break;
    }
    std::unique_ptr<QNetworkReply, ReplyDeleter> reply(raw);
    QNetworkReply *r = reply.get();
    if (request.uploadProgress) {
        // Qt ends an upload with a (0, 0) report, which would read as a fall back to nothing.
        QObject::connect(r, &QNetworkReply::uploadProgress, r,
            [progress = request.uploadProgress](qint64 sent, qint64 total) {
                if (total > 0) progress(sent, total);
            });
    }

    enum class Cut { None, Deadline, TooLarge };
    auto cut = std::make_shared<Cut>(Cut::None);
    auto body = std::make_shared<QByteArray>();
    const qint64 cap = request.maxResponseBytes;
    const auto giveUp = [r, cut](Cut why) {
        if (*cut != Cut::None) return;
        *cut = why;
        r->abort();
    };
    if (cap > 0) {
        // A body announced too large is refused before any of it is held.
        QObject::connect(r, &QNetworkReply::metaDataChanged, r, [r, cap, giveUp] {
            bool known = false;
            const qint64 announced = r->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
            if (known && announced > cap) giveUp(Cut::TooLarge);
        });
    }
    QObject::connect(r, &QNetworkReply::readyRead, r, [r, cap, body, giveUp] {
        *body += r->readAll();
        if (cap > 0 && body->size() > cap) giveUp(Cut::TooLarge);
    });
    QTimer timer;
    if (!deadline.isForever()) {
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, r, [giveUp] { giveUp(Cut::Deadline); });
        timer.start(std::max<qint64>(0, deadline.remainingTime()));
    }

    if (!r->isFinished()) co_await r;
    timer.stop();

    if (*cut == Cut::Deadline)
        co_return makeError(ErrorCode::DeadlineExceeded,
            QStringLiteral("no whole reply from %1 within %2 ms")
                .arg(hop.url.host())
                .arg(request.deadline.count()));
    if (*cut == Cut::TooLarge)
        co_return makeError(ErrorCode::ResourceExhausted,
            QStringLiteral("reply from %1 larger than %2 bytes").arg(hop.url.host()).arg(cap));

    if (r->isOpen()) *body += r->readAll();
    const auto error = r->error();
    const QVariant status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (error == QNetworkReply::TimeoutError || error == QNetworkReply::OperationCanceledError)
        co_return makeError(ErrorCode::DeadlineExceeded, r->errorString());
    if (!status.isValid()) co_return makeError(ErrorCode::Unavailable, r->errorString());
    // A status arrived but the body did not all follow: a part is not the document.
    if (isTransportError(error))
        co_return makeError(ErrorCode::DataLoss,
            QStringLiteral("reply from %1 cut short: %2").arg(hop.url.host(), r->errorString()));

    Response response;
    response.status = status.toInt();
    response.headers = r->rawHeaderPairs();
    response.body = std::move(*body);
    bool known = false;
    const qint64 announced = headerOf(response.headers, "Content-Length").toLongLong(&known);
    // Qt unpacks compressed bodies, whose announced length is the packed one.
    if (known && headerOf(response.headers, "Content-Encoding").isEmpty()
        && announced != response.body.size())
        co_return makeError(ErrorCode::DataLoss,
            QStringLiteral("reply from %1 cut short: %2 of %3 bytes")
                .arg(hop.url.host())
                .arg(response.body.size())
                .arg(announced));
    co_return response;
}

} // namespace

QCoro::Task<Result<Response>> send(Request request)
{
    if (!isHttpAddress(request.url))
        co_return makeError(ErrorCode::InvalidArgument,
            QStringLiteral("not an http address: %1").arg(request.url.toString()));

    const QDeadlineTimer deadline = request.deadline.count() > 0 ? QDeadlineTimer(request.deadline)
                                                                 : QDeadlineTimer(QDeadlineTimer::Forever);
    Hop hop {request.method, request.url, request.headers, request.body};
    for (int redirects = 0;; ++redirects) {
        Result<Response> response = co_await exchange(request, hop, deadline);
        if (!response || !isRedirect(response->status)) co_return response;
        const QByteArray location = headerOf(response->headers, "Location");
        if (location.isEmpty()) co_return response;
        if (redirects == MaxRedirects)
            co_return makeError(ErrorCode::Unavailable,
                QStringLiteral("more than %1 redirects from %2")
                    .arg(MaxRedirects)
                    .arg(request.url.toString()));

        const QUrl next = hop.url.resolved(QUrl::fromEncoded(location));
        if (!isHttpAddress(next) || (hop.url.scheme() == u"https" && next.scheme() != u"https"))
            co_return makeError(ErrorCode::PermissionDenied,
                QStringLiteral("redirect from %1 to %2 refused").arg(hop.url.host(), next.toString()));
        // 303, and 301/302 after a POST, continue as a GET without the body, as browsers do.
        const int status = response->status;
        if (status == 303 || ((status == 301 || status == 302) && hop.method == Method::Post)) {
            hop.method = Method::Get;
            hop.body.clear();
            hop.headers.removeIf([](const Header &header) {
                return header.first.compare("Content-Type", Qt::CaseInsensitive) == 0;
            });
        }
        if (!sameOrigin(hop.url, next)) {
            // Whatever the caller sent may be a credential (a bearer token, a signature, a refresh
            // token in the body): none of it goes to another origin.
            if (!hop.body.isEmpty())
                co_return makeError(ErrorCode::PermissionDenied,
                    QStringLiteral("redirect with the request body from %1 to %2 refused")
                        .arg(hop.url.host(), next.host()));
            hop.headers.clear();
        }
        hop.url = next;
    }
}

} // namespace http
