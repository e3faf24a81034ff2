/*
 * Plays the server side of SMTP on the loopback address, driven by socket signals, so the event
 * loop of its thread must run for a client to get answers. Each connection has a Session;
 * onReadyRead cuts the incoming bytes into lines and passes each to command or dataLine, depending
 * on the session's state. A finished message moves from the session to m_mails. The account and
 * the refusal switches are shared by all connections and read at each command, so a test can
 * change them midway.
 */
#include "support/smtpserver.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

namespace testsupport {

namespace {

void reply(QTcpSocket *socket, const QByteArray &line)
{
    socket->write(line + "\r\n");
}

// "<a@b>" or "a@b" after "MAIL FROM:" / "RCPT TO:"; parameters after the address are dropped.
QByteArray address(const QByteArray &argument)
{
    QByteArray text = argument.trimmed();
    // "<a@b> SIZE=10" gives "a@b", and the empty sender "<>" gives an empty address.
    const qsizetype open = text.indexOf('<');
    const qsizetype close = text.indexOf('>');
    if (open >= 0 && close > open) return text.mid(open + 1, close - open - 1);
    return text.split(' ').value(0);
}

} // namespace

SmtpServer::SmtpServer(QObject *parent)
    : QObject(parent)
    , m_server(new QTcpServer(this))
{
    // Port 0 lets the system choose a free port, which port() then reports, so tests running side
    // by side do not collide.
    const bool listening = m_server->listen(QHostAddress::LocalHost, 0);
    Q_ASSERT_X(listening, "SmtpServer", "cannot listen on 127.0.0.1");
    Q_UNUSED(listening);
    connect(m_server, &QTcpServer::newConnection, this, &SmtpServer::onNewConnection);
}

SmtpServer::~SmtpServer() = default;

quint16 SmtpServer::port() const
{
    return m_server->serverPort();
}

void SmtpServer::setAccount(const QByteArray &user, const QByteArray &password)
{
    m_user = user;
    m_password = password;
}

void SmtpServer::onNewConnection()
{
    // One signal can stand for several waiting connections, so all of them are taken.
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        socket->setParent(this);
        m_sessions.insert(socket, Session());
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_sessions.remove(socket);
            // The socket is still sending its signal here, so it must not be deleted directly.
            socket->deleteLater();
        });
        reply(socket, "220 loopback ESMTP ready");
    }
}

void SmtpServer::onReadyRead(QTcpSocket *socket)
{
    const auto found = m_sessions.find(socket);
    if (found == m_sessions.end()) return;
    Session &session = *found;
    session.buffer += socket->readAll();
    for (;;) {
        const qsizetype end = session.buffer.indexOf("\r\n");
        // An unfinished line stays in the buffer until more bytes arrive.
        if (end < 0) return;
        const QByteArray line = session.buffer.left(end);
        session.buffer.remove(0, end + 2);
        // Checked anew for each line, as one read can hold DATA and the message after it.
        if (session.state == Session::State::Data)
            dataLine(socket, session, line);
        else
            command(socket, session, line);
        // A command such as QUIT can end the connection and remove the session, which would leave
        // the reference dangling for the next round.
        if (!m_sessions.contains(socket)) return;
    }
}

bool SmtpServer::checkLogin(
    QTcpSocket *socket, Session &session, const QByteArray &user, const QByteArray &password)
{
    // Reset first, so a refused login also returns to normal commands.
    session.state = Session::State::Command;
    if (m_user.isEmpty() || user != m_user || password != m_password) {
        reply(socket, "535 5.7.8 Authentication credentials invalid");
        return false;
    }
    session.user = user;
    reply(socket, "235 2.7.0 Authentication successful");
    return true;
}

void SmtpServer::command(QTcpSocket *socket, Session &session, const QByteArray &line)
{
    m_commands.append(line);
    if (session.state == Session::State::AuthPlain) {
        // The decoded text has three parts split by zero bytes, with user and password second and
        // third. The first is ignored, and value() turns missing parts into empty ones, so a
        // malformed answer is refused like a wrong password.
        const QList<QByteArray> parts = QByteArray::fromBase64(line).split('\0');
        checkLogin(socket, session, parts.value(1), parts.value(2));
        return;
    }
    if (session.state == Session::State::AuthLoginUser) {
        session.pendingUser = QByteArray::fromBase64(line);
        session.state = Session::State::AuthLoginPassword;
        reply(socket, "334 UGFzc3dvcmQ6");
        return;
    }
    if (session.state == Session::State::AuthLoginPassword) {
        checkLogin(socket, session, session.pendingUser, QByteArray::fromBase64(line));
        return;
    }

    const qsizetype space = line.indexOf(' ');
    // Upper case makes the verb match however it is typed: "mail FROM:<a@b>" gives "MAIL" and the
    // argument "FROM:<a@b>".
    const QByteArray verb = (space < 0 ? line : line.left(space)).toUpper();
    const QByteArray argument = space < 0 ? QByteArray() : line.mid(space + 1);
    if (verb == "EHLO") {
        reply(socket, "250-loopback");
        reply(socket, "250-8BITMIME");
        // The space after the code marks the last line of the answer; the lines before it have a
        // hyphen.
        reply(socket, "250 AUTH PLAIN LOGIN");
    } else if (verb == "HELO" || verb == "NOOP") {
        reply(socket, "250 OK");
    } else if (verb == "AUTH") {
        const QList<QByteArray> words = argument.split(' ');
        const QByteArray mechanism = words.value(0).toUpper();
        if (mechanism == "PLAIN") {
            if (words.size() > 1) {
                const QList<QByteArray> parts = QByteArray::fromBase64(words.value(1)).split('\0');
                checkLogin(socket, session, parts.value(1), parts.value(2));
            } else {
                session.state = Session::State::AuthPlain;
                reply(socket, "334 ");
            }
        } else if (mechanism == "LOGIN") {
            if (words.size() > 1) {
                session.pendingUser = QByteArray::fromBase64(words.value(1));
                session.state = Session::State::AuthLoginPassword;
                reply(socket, "334 UGFzc3dvcmQ6");
            } else {
                session.state = Session::State::AuthLoginUser;
                reply(socket, "334 VXNlcm5hbWU6");
            }
        } else {
            reply(socket, "504 5.5.4 Unrecognized authentication type");
        }
    } else if (verb == "MAIL") {
        if (m_loginRequired && session.user.isEmpty()) {
            reply(socket, "530 5.7.0 Authentication required");
            return;
        }
        session.mail = ReceivedMail();
        // Without a colon indexOf gives -1, so the whole argument is read from position 0.
        session.mail.from = address(argument.mid(argument.indexOf(':') + 1));
        session.mail.user = session.user;
        reply(socket, "250 OK");
    } else if (verb == "RCPT") {
        // A refused recipient is not added, so a following DATA fails too if no other was
        // accepted.
        if (m_refuseRecipients) {
            reply(socket, "550 5.1.1 Mailbox unavailable");
            return;
        }
        session.mail.recipients.append(address(argument.mid(argument.indexOf(':') + 1)));
        reply(socket, "250 OK");
    } else if (verb == "DATA") {
        if (session.mail.recipients.isEmpty()) {
            reply(socket, "554 5.5.1 No valid recipients");
            return;
        }
        session.state = Session::State::Data;
        reply(socket, "354 End data with <CR><LF>.<CR><LF>");
    } else if (verb == "RSET") {
        // Drops only the envelope; the login stays valid for the next mail.
        session.mail = ReceivedMail();
        reply(socket, "250 OK");
    } else if (verb == "QUIT") {
        reply(socket, "221 Bye");
        socket->disconnectFromHost();
    } else if (verb == "STARTTLS") {
        reply(socket, "454 4.7.0 TLS not available");
    } else {
        reply(socket, "502 5.5.2 Command not recognized");
    }
}

void SmtpServer::dataLine(QTcpSocket *socket, Session &session, const QByteArray &line)
{
    if (line == ".") {
        session.state = Session::State::Command;
        // Stored before the signal, so a slot on mailReceived already finds the mail in mails().
        m_mails.append(session.mail);
        session.mail = ReceivedMail();
        reply(socket, "250 OK queued");
        Q_EMIT mailReceived();
        return;
    }
    // A client doubles a leading dot so that the line is not taken for the end; "..x" is stored as
    // ".x". The line end cut off in onReadyRead is put back.
    session.mail.data += (line.startsWith('.') ? line.mid(1) : line) + "\r\n";
}

} // namespace testsupport
