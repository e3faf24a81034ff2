#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>

class QTcpServer;
class QTcpSocket;

namespace testsupport {

/// One mail as the server took it.
struct ReceivedMail {
    QByteArray from; ///< the envelope sender, without "<>"
    QList<QByteArray> recipients; ///< the envelope recipients, without "<>"
    QByteArray data; ///< the message, dot-stuffing undone, with "\r\n" line ends
    QByteArray user; ///< who logged in; empty without a login
};

/// A small plain-text SMTP server (no TLS) on 127.0.0.1 and a free port, for tests of mail
/// sending. It offers AUTH PLAIN and LOGIN and never STARTTLS; every command line is recorded.
class SmtpServer : public QObject {
    Q_OBJECT
public:
    explicit SmtpServer(QObject *parent = nullptr);
    ~SmtpServer() override;

    quint16 port() const;

    /// Logins are accepted only with this user and password; none set: every login is refused.
    void setAccount(const QByteArray &user, const QByteArray &password);
    /// Mail is refused unless the client logged in.
    void setLoginRequired(bool required) { m_loginRequired = required; }
    /// Refuses every recipient with 550.
    void setRefuseRecipients(bool refuse) { m_refuseRecipients = refuse; }

    const QList<ReceivedMail> &mails() const { return m_mails; }
    /// Every command line the clients sent, in order (message data excluded).
    const QList<QByteArray> &commands() const { return m_commands; }

Q_SIGNALS:
    void mailReceived();

private:
    struct Session {
        enum class State { Command, Data, AuthPlain, AuthLoginUser, AuthLoginPassword };
        State state = State::Command;
        QByteArray buffer;
        QByteArray pendingUser;
        QByteArray user;
        ReceivedMail mail;
    };

    void onNewConnection();
    void onReadyRead(QTcpSocket *socket);
    void command(QTcpSocket *socket, Session &session, const QByteArray &line);
    void dataLine(QTcpSocket *socket, Session &session, const QByteArray &line);
    bool checkLogin(QTcpSocket *socket, Session &session, const QByteArray &user, const QByteArray &password);

    QTcpServer *m_server;
    QHash<QTcpSocket *, Session> m_sessions;
    QList<ReceivedMail> m_mails;
    QList<QByteArray> m_commands;
    QByteArray m_user;
    QByteArray m_password;
    bool m_loginRequired = false;
    bool m_refuseRecipients = false;
};

} // namespace testsupport
