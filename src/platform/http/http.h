#pragma once

#include "model/result.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>
#include <utility>

class QNetworkAccessManager;

/// The program's HTTP client: one network access manager for the whole process, the query, form and
/// JSON encodings of request parameters, and replies handed back as values.
namespace http {

using Header = std::pair<QByteArray, QByteArray>;
/// Keys sort in ascending order, which is the order the encodings write them in.
using Params = QMap<QString, QString>;

enum class Method { Get, Post, Put };

struct Request {
    Method method = Method::Get;
    QUrl url;
    /// Sent in this order, after nothing the caller did not ask for except what HTTP itself needs.
    QList<Header> headers;
    QByteArray body;
    /// Longest time without any transfer before the request is given up. Zero: no limit of our own.
    std::chrono::milliseconds timeout {0};
    /// Called on the main thread with bytes sent and bytes to send; reports without a size are
    /// left out.
    std::function<void(qint64 sent, qint64 total)> uploadProgress;
};

/// An HTTP response that arrived, whatever its status.
struct Response {
    int status = 0;
    QList<Header> headers;
    QByteArray body;
};

/// The process-wide manager; created on first use on the main thread and owned by the application.
QNetworkAccessManager &networkManager();

/// Sends the request and waits for the whole reply.
///
/// Gives the response whenever one arrived, an error status included. Fails with Unavailable when no
/// response arrived (refused, reset, no network), with DeadlineExceeded on the time-out and with
/// InvalidArgument when the URL is not a valid http or https address.
QCoro::Task<Result<Response>> send(Request request);

/// Percent-escapes a query key or value: everything but letters, digits, "-._~", "/" and "?".
QByteArray escapeQueryComponent(const QString &text);

/// "key=value" pairs joined by "&", keys ascending, both sides escaped by escapeQueryComponent().
/// Also the body of an "application/x-www-form-urlencoded" request.
QByteArray encodeQuery(const Params &params);

/// Appends the encoded parameters to the URL text as its query (after "&" when it has one already).
/// An empty map leaves the text unchanged.
QString appendQuery(const QString &url, const Params &params);

/// Parses an absolute http or https URL as written, keeping its percent-escapes; none when malformed.
std::optional<QUrl> parseUrl(const QString &text);

} // namespace http
