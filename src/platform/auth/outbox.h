#pragma once

#include "model/result.h"
#include "platform/auth/mail.h"

#include <QList>
#include <QString>
#include <optional>

namespace auth {

/// The reset mails this program writes as .eml files while no mail server is configured.
namespace outbox {

/// The per-user data folder plus "/outbox".
QString defaultFolder();

/**
 * Writes the password-reset mail with \a code for \a to into \a folder (made private to the user)
 * as an RFC 5322 message in its own new file, readable by the user only. \a now (seconds since
 * 1970) is the mail's date. Returns the file's path; its name says nothing about the address.
 */
Result<QString> writeResetMail(
    const QString &folder, const QString &to, const QString &code, qint64 now, int validMinutes);

/// A mail read back from the outbox.
using Mail = mail::Message;

/// Parses one .eml file written by writeResetMail().
std::optional<Mail> readMail(const QString &filePath);
/// Every mail in \a folder, oldest first.
QList<Mail> readFolder(const QString &folder);
/// The code in the newest reset mail to \a to (compared without regard to case), if any.
std::optional<QString> newestResetCode(const QString &folder, const QString &to);

} // namespace outbox

} // namespace auth
