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

/// Bounds of every call unless its caller sets others.
inline constexpr std::chrono::milliseconds defaultTimeout {30000};
inline constexpr std::chrono::milliseconds defaultDeadline {120000};
inline constexpr qint64 defaultMaxResponseBytes = 64LL * 1024 * 1024;

struct Request {
    Method method = Method::Get;
    QUrl url;
    /// Sent in this order, after nothing the caller did not ask for except what HTTP itself needs.
    QList<Header> headers;
    QByteArray body;
    /// Longest time without any transfer before the request is given up. Zero: no limit of our own.
    std::chrono::milliseconds timeout = defaultTimeout;
    /// Longest time for the whole call, redirects included, however steadily bytes arrive. Zero: none.
    std::chrono::milliseconds deadline = defaultDeadline;
    /// Largest body accepted; a longer one is given up as soon as it is known to be longer.
    qint64 maxResponseBytes = defaultMaxResponseBytes;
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
/// Gives the response whenever all of one arrived, an error status included. Fails with Unavailable
/// when no response arrived (refused, reset, no network), with DataLoss when the body stopped short
/// of its announced length or the connection broke during it, with DeadlineExceeded on the time-out
/// or past the deadline, with ResourceExhausted for a body over maxResponseBytes (given up as soon
/// as it is known to be too long, never held whole) and with InvalidArgument when the URL is not a
/// valid http or https address.
///
/// Redirects are followed up to ten times. Within one origin (scheme, host and port) the request
/// goes on as it was. To another origin none of the caller's headers go along, as any of them may
/// be a credential, and a request whose body would have to be sent again is refused with
/// PermissionDenied; so is a step from https down to http. 303, and 301 or 302 after a POST,
/// continue as a GET without the body.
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
