#pragma once

#include "model/result.h"

#include <QByteArray>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

class QSettings;

/// Mail sent through the team's own SMTP server, with libcurl.
///
/// Settings (QSettings):
///   "smtpHost"      host name of the mail server; empty (the default): no server, reset mails go to
///                   the outbox folder.
///   "smtpPort"      its port; by default 587 with STARTTLS, 465 with implicit TLS, 25 without.
///   "smtpSecurity"  "starttls" (the default; the server must offer it), "tls" (implicit TLS from the
///                   first byte) or "none", accepted only for a server on this computer.
///   "smtpSender"    the sender's address, also the login name unless "smtpUser" is set.
///   "smtpUser"      the login name, when it differs from the sender's address.
/// Keychain:
///   "smtpPassword"  the login password; without one the server is used without logging in.
namespace auth::smtp {

enum class Security { StartTls, ImplicitTls, None };

struct Server {
    QString host;
    int port = 587;
    Security security = Security::StartTls;
    QString sender;
    QString user; ///< empty: the sender's address

    bool operator==(const Server &) const = default;
};

inline const QString hostKey = QStringLiteral("smtpHost");
inline const QString portKey = QStringLiteral("smtpPort");
inline const QString securityKey = QStringLiteral("smtpSecurity");
inline const QString senderKey = QStringLiteral("smtpSender");
inline const QString userKey = QStringLiteral("smtpUser");
inline const QString passwordSecretKey = QStringLiteral("smtpPassword");

/// The server the settings name; none when "smtpHost" is empty. Fails with InvalidArgument (a
/// message for the log) when the settings are incomplete or ask for something unsafe.
Result<std::optional<Server>> serverFromSettings(const QSettings &settings);
/// The same from the program's own settings.
Result<std::optional<Server>> configuredServer();

/// Sends one RFC 5322 message from the server's sender to \a recipient, on a worker thread.
/// Fails with InvalidArgument for an unsafe server, Unavailable when the server cannot be reached
/// or refuses (the message for the log names what went wrong, never the password).
QCoro::Task<Result<void>> send(Server server, QString password, QString recipient, QByteArray message);

} // namespace auth::smtp
