#pragma once

#include <QJsonObject>
#include <QMap>
#include <QString>

namespace support {

using Form = QMap<QString, QString>;

// The ticket form as the page opens it: eleven entries, all empty but the subject.
Form initialForm();

// The system this copy runs on and its version, as the support page names it ("Debian GNU/Linux 12
// (bookworm)"); the ticket's platform.
QString thisSystem();
// The page's version line: the system, the program's version and, when there is one, the newer one.
QString versionLine(const QString &system, const QString &programVersion, bool newerAvailable);

// How a ticket fared: sent, not sent because no backend is set (no retry can help), or not taken.
enum class TicketOutcome { sent, noBackend, failed };

// The team's support key: lowercase hex SHA-1 of the UTF-8 bytes of the team id, the same every time.
QString supportKeyFor(const QString &teamId);

// The ticket's message: the user's text, the key line (the key only when it is to be sent) and the
// category line.
QString composeMessage(const Form &form, const QString &techSupportKey, bool sendWithTechKey);

// The JSON ticket the backend mails on.
QJsonObject ticketBody(const Form &form, const QString &message, const QString &teamName,
    const QString &userName, const QString &email);

} // namespace support
