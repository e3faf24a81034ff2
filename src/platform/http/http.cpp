#include "platform/http/http.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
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

} // namespace

QCoro::Task<Result<Response>> send(Request request)
{
    const QString scheme = request.url.scheme();
    if (!request.url.isValid() || request.url.host().isEmpty() || (scheme != u"http" && scheme != u"https"))
        co_return makeError(ErrorCode::InvalidArgument,
            QStringLiteral("not an http address: %1").arg(request.url.toString()));

    QNetworkRequest req(request.url);
    for (const auto &[name, value] : std::as_const(request.headers))
        req.setRawHeader(name, value);
    if (request.timeout.count() > 0) req.setTransferTimeout(int(request.timeout.count()));

    QNetworkAccessManager &manager = networkManager();
    QNetworkReply *raw = nullptr;
    switch (request.method) {
    case Method::Get:
        raw = manager.get(req);
        break;
    case Method::Post:
        // An empty POST carries "Content-Length: 0" and no body; Qt would otherwise also invent a
        // form content type for it.
        if (request.body.isEmpty()) {
            req.setHeader(QNetworkRequest::ContentLengthHeader, 0);
            raw = manager.sendCustomRequest(req, QByteArrayLiteral("POST"));
        } else {
            raw = manager.post(req, request.body);
        }
        break;
    case Method::Put:
        raw = manager.put(req, request.body);
        break;
    }
    std::unique_ptr<QNetworkReply, ReplyDeleter> reply(raw);
    if (request.uploadProgress) {
        // Qt ends an upload with a (0, 0) report, which would read as a fall back to nothing.
        QObject::connect(reply.get(), &QNetworkReply::uploadProgress, reply.get(),
            [progress = request.uploadProgress](qint64 sent, qint64 total) {
                if (total > 0) progress(sent, total);
            });
    }

    co_await reply.get();

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid()) {
        Response response;
        response.status = status.toInt();
        response.headers = reply->rawHeaderPairs();
        response.body = reply->readAll();
        co_return response;
    }
    const auto error = reply->error();
    if (error == QNetworkReply::TimeoutError || error == QNetworkReply::OperationCanceledError)
        co_return makeError(ErrorCode::DeadlineExceeded, reply->errorString());
    co_return makeError(ErrorCode::Unavailable, reply->errorString());
}

} // namespace http
