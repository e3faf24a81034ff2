/*
 * Plays a scripted HTTP server on the loopback interface for tests. Bytes from each connection
 * gather in a buffer of its own until a whole request is there; the request is then recorded,
 * matched to a handler, and the handler's reply goes out at once, after a delay, or when the test
 * releases it. Qt signals drive all of this, so the event loop must run for requests to be read.
 * Handlers are looked up when a request arrives, so its route has to be registered by then. The
 * functions at the end check a recorded request's signature headers and wrap that check as a
 * handler.
 */
#include "support/loopbackserver.h"

#include <QCryptographicHash>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkProxy>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <memory>

namespace testsupport {

QByteArray RecordedRequest::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
    }
    return {};
}

// Tells an absent header from one sent with an empty value; header() gives an empty array for
// both.
bool RecordedRequest::hasHeader(const QByteArray &name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) return true;
    }
    return false;
}

// Repeated names are kept, so an index in this list is the header's place on the wire, which
// checkSignature() compares.
QList<QByteArray> RecordedRequest::headerNames() const
{
    QList<QByteArray> names;
    for (const auto &[key, value] : headers)
        names.append(key.toLower());
    return names;
}

CannedReply CannedReply::json(const QJsonValue &value, int status)
{
    CannedReply reply;
    reply.status = status;
    reply.headers = {{"Content-Type", "application/json"}};
    if (value.isObject())
        reply.body = QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    else if (value.isArray())
        reply.body = QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    else {
        // A bare JSON scalar: write it through a one-element array and strip the brackets.
        const QByteArray wrapped = QJsonDocument(QJsonArray {value}).toJson(QJsonDocument::Compact);
        // The value 5 is written as [5], three bytes, and mid(1, 1) leaves 5.
        reply.body = wrapped.mid(1, wrapped.size() - 2);
    }
    return reply;
}

CannedReply CannedReply::text(const QByteArray &body, int status)
{
    CannedReply reply;
    reply.status = status;
    reply.headers = {{"Content-Type", "text/plain; charset=utf-8"}};
    reply.body = body;
    return reply;
}

CannedReply CannedReply::garbage(const QByteArray &bytes)
{
    CannedReply reply;
    reply.kind = Kind::Garbage;
    reply.body = bytes;
    return reply;
}

CannedReply CannedReply::silent()
{
    CannedReply reply;
    reply.kind = Kind::Silent;
    return reply;
}

CannedReply CannedReply::drop()
{
    CannedReply reply;
    reply.kind = Kind::Drop;
    return reply;
}

CannedReply CannedReply::redirect(const QByteArray &location, int status)
{
    CannedReply reply;
    reply.status = status;
    reply.headers = {{"Location", location}};
    return reply;
}

// With a body of 10 bytes and 100 declared, the client gets 10 bytes and then the end of the
// connection, 90 short of the promise.
CannedReply CannedReply::shortBody(const QByteArray &body, qint64 declared)
{
    CannedReply reply = text(body);
    reply.headers = {{"Content-Type", "application/pdf"}};
    reply.declaredLength = declared;
    return reply;
}

CannedReply CannedReply::trickled(const QByteArray &body, std::chrono::milliseconds interval)
{
    CannedReply reply = text(body);
    reply.trickle = interval;
    return reply;
}

// The body stays empty and only the filler count is set, so even a very large reply costs no
// memory here; stream() makes the bytes while sending.
CannedReply CannedReply::huge(qint64 bytes, bool announced)
{
    CannedReply reply;
    reply.headers = {{"Content-Type", "application/octet-stream"}};
    reply.filler = bytes;
    if (announced)
        reply.declaredLength = bytes;
    else
        reply.closeDelimited = true;
    return reply;
}

// Changes a copy, so one reply can serve several routes with different waits. On a reply that is
// also held the wait has no effect, because onReadyRead() looks at `held` first and release()
// answers at once.
CannedReply CannedReply::after(std::chrono::milliseconds wait) const
{
    CannedReply copy = *this;
    copy.delay = wait;
    return copy;
}

CannedReply CannedReply::whenReleased() const
{
    CannedReply copy = *this;
    copy.held = true;
    return copy;
}

LoopbackServer::LoopbackServer(QObject *parent)
    : QObject(parent)
    , m_server(new QTcpServer(this))
{
    // A proxy set on the machine must never see the tests' traffic.
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    // Port 0 lets the system pick a free port, so servers can run side by side; port() tells which
    // one it became.
    const bool listening = m_server->listen(QHostAddress::LocalHost, 0);
    Q_ASSERT_X(listening, "LoopbackServer", "cannot listen on 127.0.0.1");
    // Q_ASSERT_X vanishes in builds without assertions, which would leave the variable unused.
    Q_UNUSED(listening);
    connect(m_server, &QTcpServer::newConnection, this, &LoopbackServer::onNewConnection);
}

LoopbackServer::~LoopbackServer() = default;

quint16 LoopbackServer::port() const
{
    return m_server->serverPort();
}

QString LoopbackServer::origin() const
{
    return QStringLiteral("http://") + authority();
}

QString LoopbackServer::authority() const
{
    return QStringLiteral("127.0.0.1:%1").arg(port());
}

void LoopbackServer::on(const QByteArray &method, const QByteArray &path, CannedReply reply)
{
    on(method, path, [reply](const RecordedRequest &) { return reply; });
}

void LoopbackServer::on(const QByteArray &method, const QByteArray &path, Handler handler)
{
    // The key is "GET /a" for method GET and path /a. A second registration under the same key
    // replaces the first, so a test can change an answer midway.
    m_routes.insert(method + ' ' + path, std::move(handler));
}

void LoopbackServer::onPrefix(const QByteArray &method, const QByteArray &prefix, CannedReply reply)
{
    m_prefixRoutes.append({method + ' ' + prefix, [reply](const RecordedRequest &) { return reply; }});
}

// The query is not part of the key, so /a?x=1 and /a share a route. With the prefixes "GET
// /files/" (11 bytes) and "GET /files/new/" (15 bytes), a GET of /files/new/7 gets the second. Of
// two equal prefixes the one registered first stays, as only a longer one replaces it. An empty
// handler means no route.
Handler LoopbackServer::route(const RecordedRequest &request) const
{
    const QByteArray key = request.method + ' ' + request.path;
    if (const auto exact = m_routes.constFind(key); exact != m_routes.cend()) return *exact;
    const std::pair<QByteArray, Handler> *best = nullptr;
    for (const auto &entry : m_prefixRoutes) {
        if (key.startsWith(entry.first) && (!best || entry.first.size() > best->first.size())) best = &entry;
    }
    return best ? best->second : Handler();
}

QList<RecordedRequest> LoopbackServer::requestsTo(const QByteArray &method, const QByteArray &path) const
{
    QList<RecordedRequest> out;
    for (const RecordedRequest &request : m_requests) {
        if (request.method == method && request.path == path) out.append(request);
    }
    return out;
}

int LoopbackServer::openConnections() const
{
    // onNewConnection() makes the sockets direct children, which is what this search relies on.
    // The state test leaves out those that are closing or waiting for deleteLater().
    const QList<QTcpSocket *> sockets = findChildren<QTcpSocket *>(Qt::FindDirectChildrenOnly);
    return int(std::count_if(sockets.cbegin(), sockets.cend(),
        [](const QTcpSocket *socket) { return socket->state() == QAbstractSocket::ConnectedState; }));
}

void LoopbackServer::onNewConnection()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        // A pending socket belongs to the QTcpServer at first; it has to move here for
        // openConnections() to find it.
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_buffers.remove(socket);
            // The socket is still emitting its signal here, so it may only be deleted later.
            socket->deleteLater();
        });
    }
}

void LoopbackServer::onReadyRead(QTcpSocket *socket)
{
    QByteArray &buffer = m_buffers[socket];
    buffer += socket->readAll();
    for (;;) {
        const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
        // The blank line that ends the headers has not come yet; the bytes stay in the buffer for
        // the next readyRead.
        if (headEnd < 0) return;
        const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
        RecordedRequest request;
        // value() gives an empty array for a missing part, so a malformed first line yields empty
        // fields instead of an index out of range. "GET /a?b=1 HTTP/1.1" gives the method GET, the
        // path /a and the query b=1.
        const QList<QByteArray> start = lines.value(0).trimmed().split(' ');
        request.method = start.value(0);
        const QByteArray target = start.value(1);
        const qsizetype mark = target.indexOf('?');
        request.path = mark < 0 ? target : target.left(mark);
        // Keeps "/a?" apart from "/a": both have an empty query, but only the first has the mark.
        request.hasQuery = mark >= 0;
        request.query = mark < 0 ? QByteArray() : target.mid(mark + 1);
        qsizetype length = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            // Values keep their trailing blanks: "Bearer " with an empty token must stay visible.
            QByteArray line = lines[i];
            if (line.endsWith('\r')) line.chop(1);
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0) continue;
            const QByteArray name = line.left(colon);
            QByteArray value = line.mid(colon + 1);
            while (value.startsWith(' ') || value.startsWith('\t'))
                value.remove(0, 1);
            request.headers.append({name, value});
            if (name.compare("content-length", Qt::CaseInsensitive) == 0)
                length = value.trimmed().toLongLong();
        }
        // With the headers ending at 50 and a length of 20, 74 bytes are needed. Until then
        // nothing is recorded, and the headers are parsed anew on the next read, so a request
        // enters the list once, when whole.
        if (buffer.size() < headEnd + 4 + length) return;
        request.body = buffer.mid(headEnd + 4, length);
        buffer.remove(0, headEnd + 4 + length);

        m_requests.append(request);
        // A copy of the handler, so it stays valid while it runs even if it registers routes
        // itself.
        const Handler handler = route(request);
        const CannedReply reply = handler ? handler(request) : CannedReply::text(QByteArray(), 404);
        // A directly connected slot already finds the request in requests(), but a held reply is
        // not in m_held yet, so heldCount() and release() do not see it at this point.
        Q_EMIT requestArrived();
        if (reply.held) {
            m_held.append({QPointer<QObject>(socket), reply});
        } else if (reply.delay.count() > 0) {
            // The client may leave and its socket be deleted during the wait; the guard is then
            // null and nothing is sent.
            QPointer<QTcpSocket> guard(socket);
            QTimer::singleShot(reply.delay, this, [this, guard, reply] {
                if (guard) answer(guard, reply);
            });
        } else {
            answer(socket, reply);
        }
    }
}

void LoopbackServer::release(int count)
{
    for (; count > 0 && !m_held.isEmpty(); --count) {
        // An entry whose socket is gone is removed and still counts towards `count`. release(5)
        // with two entries handles both and stops.
        const auto [socket, reply] = m_held.takeFirst();
        if (socket) answer(static_cast<QTcpSocket *>(socket.data()), reply);
    }
}

void LoopbackServer::answer(QTcpSocket *socket, const CannedReply &reply)
{
    switch (reply.kind) {
    case CannedReply::Kind::Silent:
        return;
    case CannedReply::Kind::Drop:
        // abort() closes at once and discards unsent bytes, while disconnectFromHost() in the
        // other cases sends what is queued first.
        socket->abort();
        return;
    case CannedReply::Kind::Garbage:
        socket->write(reply.body);
        socket->disconnectFromHost();
        return;
    case CannedReply::Kind::Http:
        break;
    }
    QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + " Canned\r\n";
    for (const auto &[name, value] : reply.headers)
        out += name + ": " + value + "\r\n";
    // Without a declared length, a body of 3 bytes and 1000 filler bytes announce 1003.
    if (!reply.closeDelimited)
        out += "Content-Length: "
            + QByteArray::number(reply.declaredLength.value_or(reply.body.size() + reply.filler)) + "\r\n";
    out += "Connection: close\r\n\r\n";
    if (reply.trickle.count() > 0) {
        socket->write(out);
        trickle(socket, reply.body, reply.trickle);
        return;
    }
    out += reply.body;
    socket->write(out);
    if (reply.filler > 0) {
        stream(socket, reply.filler);
        return;
    }
    socket->disconnectFromHost();
}

// One byte goes out per tick, the first after one interval: 3 bytes at 100 ms leave at 100, 200
// and 300 ms, and the tick at 400 ms closes the connection. The timer is the socket's child, so it
// ends with it.
void LoopbackServer::trickle(QTcpSocket *socket, const QByteArray &bytes, std::chrono::milliseconds interval)
{
    auto *timer = new QTimer(socket);
    auto sent = std::make_shared<qsizetype>(0);
    connect(timer, &QTimer::timeout, socket, [socket, timer, bytes, sent] {
        if (*sent >= bytes.size()) {
            timer->stop();
            socket->disconnectFromHost();
            return;
        }
        socket->write(bytes.mid((*sent)++, 1));
    });
    timer->start(interval);
}

void LoopbackServer::stream(QTcpSocket *socket, qint64 bytes)
{
    // Refilled as the client drains the socket, so the server holds one chunk at a time.
    static const QByteArray chunk(64 * 1024, 'x');
    // Shared because connect() stores a copy of the lambda, and that copy and the direct call
    // below must count down the same number.
    auto left = std::make_shared<qint64>(bytes);
    auto refill = [socket, left] {
        // 150000 bytes go out as 65536, 65536 and 18928. A new piece is queued only once less than
        // a full chunk is waiting.
        while (*left > 0 && socket->bytesToWrite() < chunk.size()) {
            const qint64 n = std::min<qint64>(*left, chunk.size());
            socket->write(chunk.constData(), n);
            *left -= n;
        }
        // Closes only when nothing is left to queue and the socket's own buffer is empty.
        if (*left == 0 && socket->bytesToWrite() == 0) socket->disconnectFromHost();
    };
    connect(socket, &QTcpSocket::bytesWritten, socket, refill);
    refill();
}

QString checkSignature(const RecordedRequest &request, const QByteArray &endpointPath)
{
    const QList<QByteArray> names = request.headerNames();
    const qsizetype bearer = names.indexOf("authorization");
    const qsizetype stamp = names.indexOf("xtimestamp");
    const qsizetype digest = names.indexOf("xauthorization");
    if (bearer < 0 || stamp < 0 || digest < 0) return QStringLiteral("signed headers missing");
    // Only the relative order counts: positions 1, 3 and 4 pass, whatever stands between them.
    if (!(bearer < stamp && stamp < digest)) return QStringLiteral("signed headers out of order");
    if (!request.header("authorization").startsWith("Bearer ")) return QStringLiteral("no bearer");
    const QByteArray timeStamp = request.header("xtimestamp");
    bool isNumber = false;
    timeStamp.toLongLong(&isNumber);
    if (!isNumber) return QStringLiteral("time stamp is no number");
    // Base64 is taken of the 32 hex characters, not of the 16 raw digest bytes, so the result has
    // 44 characters. The time stamp enters as the text that was sent, not as the parsed number.
    const QByteArray expected
        = QCryptographicHash::hash(timeStamp + endpointPath, QCryptographicHash::Md5).toHex().toBase64();
    if (request.header("xauthorization") != expected) return QStringLiteral("digest mismatch");
    return {};
}

// The endpoint path is given apart from the route, so the signed path may differ from the one
// requested. The check runs anew for each request, on copies held by the handler.
Handler requireSignature(const QByteArray &endpointPath, CannedReply reply)
{
    return [endpointPath, reply](const RecordedRequest &request) {
        const QString problem = checkSignature(request, endpointPath);
        if (problem.isEmpty()) return reply;
        return CannedReply::json(QJsonObject {{QStringLiteral("error"), problem}}, 401);
    };
}

} // namespace testsupport
