#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>
#include <utility>

class QTcpServer;
class QTcpSocket;

namespace testsupport {

using RawHeader = std::pair<QByteArray, QByteArray>;

/// One request as it arrived on the wire.
struct RecordedRequest {
    QByteArray method;
    QByteArray path; // as sent, escapes kept, without the query
    QByteArray query; // as sent, without the "?"; empty when there was none
    bool hasQuery = false;
    QList<RawHeader> headers; // in the order sent, names as written
    QByteArray body;

    /// First header of that name (case-insensitive); empty when absent.
    QByteArray header(const QByteArray &name) const;
    bool hasHeader(const QByteArray &name) const;
    /// Header names lower-cased, in the order sent.
    QList<QByteArray> headerNames() const;
};

/// What the server answers.
struct CannedReply {
    enum class Kind {
        Http, // a normal HTTP response
        Garbage, // `body` written as it is, then the connection is closed
        Silent, // nothing at all; the connection stays open
        Drop, // the connection is closed without a word
    };
    Kind kind = Kind::Http;
    int status = 200;
    QList<RawHeader> headers;
    QByteArray body;
    /// Wait this long before answering.
    std::chrono::milliseconds delay {0};
    /// Sent as "Content-Length" in place of the body's size; a larger value cuts the body short
    /// (the connection closes after the body).
    std::optional<qint64> declaredLength;
    /// No "Content-Length" at all: the body ends where the connection closes.
    bool closeDelimited = false;
    /// Writes the body one byte per interval.
    std::chrono::milliseconds trickle {0};
    /// Filler bytes streamed after the body as fast as the client takes them, never held whole.
    qint64 filler = 0;
    /// Kept back until the test lets it go (LoopbackServer::release).
    bool held = false;

    static CannedReply json(const QJsonValue &value, int status = 200);
    static CannedReply text(const QByteArray &body, int status = 200);
    static CannedReply garbage(const QByteArray &bytes);
    static CannedReply silent();
    static CannedReply drop();
    /// A redirect to `location` (absolute or relative) with an empty body.
    static CannedReply redirect(const QByteArray &location, int status = 302);
    /// Promises `declared` bytes, sends `body` and closes.
    static CannedReply shortBody(const QByteArray &body, qint64 declared);
    /// `body` one byte per interval.
    static CannedReply trickled(const QByteArray &body, std::chrono::milliseconds interval);
    /// `bytes` filler bytes, announced by "Content-Length" or only ended by the closing connection.
    static CannedReply huge(qint64 bytes, bool announced);
    CannedReply after(std::chrono::milliseconds wait) const;
    /// The same answer, kept back until the test releases it.
    CannedReply whenReleased() const;
};

using Handler = std::function<CannedReply(const RecordedRequest &)>;

/// A small HTTP/1.1 server on 127.0.0.1 and a free port that plays the program's backend and the
/// object store. Routes are (method, path) pairs; unknown routes answer 404 with an empty body.
/// Every request is recorded before it is answered.
class LoopbackServer : public QObject {
    Q_OBJECT
public:
    explicit LoopbackServer(QObject *parent = nullptr);
    ~LoopbackServer() override;

    quint16 port() const;
    /// "http://127.0.0.1:<port>"
    QString origin() const;
    /// "127.0.0.1:<port>"
    QString authority() const;

    void on(const QByteArray &method, const QByteArray &path, CannedReply reply);
    void on(const QByteArray &method, const QByteArray &path, Handler handler);
    /// For paths not known in advance (new ids): every path that starts with the prefix, unless an
    /// exact route matches; the longest prefix wins.
    void onPrefix(const QByteArray &method, const QByteArray &prefix, CannedReply reply);

    const QList<RecordedRequest> &requests() const { return m_requests; }
    /// Requests to that method and path, in arrival order.
    QList<RecordedRequest> requestsTo(const QByteArray &method, const QByteArray &path) const;
    void clearRequests() { m_requests.clear(); }

    /// Connections a client holds open now.
    int openConnections() const;
    /// Answers kept back (CannedReply::whenReleased) and not released yet.
    int heldCount() const { return int(m_held.size()); }
    /// Sends the `count` answers kept back longest.
    void release(int count = 1);

Q_SIGNALS:
    void requestArrived();

private:
    void onNewConnection();
    void onReadyRead(QTcpSocket *socket);
    void answer(QTcpSocket *socket, const CannedReply &reply);
    void trickle(QTcpSocket *socket, const QByteArray &bytes, std::chrono::milliseconds interval);
    void stream(QTcpSocket *socket, qint64 bytes);

    QTcpServer *m_server;
    Handler route(const RecordedRequest &request) const;

    QHash<QByteArray, Handler> m_routes;
    QList<std::pair<QByteArray, Handler>> m_prefixRoutes; // "METHOD prefix"
    QHash<QTcpSocket *, QByteArray> m_buffers;
    QList<RecordedRequest> m_requests;
    // The connections whose answers are kept back, in the order their requests came.
    QList<std::pair<QPointer<QObject>, CannedReply>> m_held;
};

/// The backend's check of a signed request: the three headers "Authorization", "xTimeStamp" and
/// "xAuthorization" come first among our own headers, in this order, the bearer has the "Bearer "
/// prefix and "xAuthorization" is Base64 of the lowercase hex MD5 of time stamp + endpoint path.
/// Gives the empty text when the request passes, else what is wrong.
QString checkSignature(const RecordedRequest &request, const QByteArray &endpointPath);

/// Answers `reply` to requests that pass checkSignature(), and 401 {"error": …} to the others.
Handler requireSignature(const QByteArray &endpointPath, CannedReply reply);

} // namespace testsupport
