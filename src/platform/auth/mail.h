#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

/// The password-reset mail, as one RFC 5322 message for the outbox folder and the mail server alike.
namespace auth::mail {

enum class BodyEncoding {
    EightBit, ///< plain UTF-8 lines: a file the user may open in a text editor
    Base64, ///< for a mail server, which need not take 8-bit text
};

/// "重置您的VemorERP密码"
QString resetSubject();

/// The reset mail with \a code from \a from (a full "Name <address>" form) to \a to, dated \a now
/// (seconds since 1970), saying the code is valid for \a validMinutes. \a messageDomain names the
/// Message-ID's domain.
QByteArray composeReset(const QString &from, const QString &to, const QString &code, qint64 now,
    int validMinutes, const QString &messageDomain, BodyEncoding encoding);

/// A message read back.
struct Message {
    QString filePath; ///< where it was read from, if from a file
    QString from;
    QString to;
    QString subject; ///< decoded
    QString date;
    QString contentType;
    QString body; ///< decoded, with "\n" line ends
};

/// Parses a message as composeReset() writes it; none without a header block.
std::optional<Message> parse(const QByteArray &content);

/// The code in a reset mail's body, if it is one.
std::optional<QString> resetCode(const Message &message);

} // namespace auth::mail
