/*
 * Keeps reset mails as files in a folder and finds the latest code for an address by reading them
 * back. writeResetMail() stores what mail::composeReset() returns; newestResetCode() goes through
 * readFolder() and readMail() to mail::parse(). No index is kept: the order of the mails comes
 * from their file names alone, so newFileName() and the sorting in readFolder() belong together.
 */
#include "platform/auth/outbox.h"

#include "platform/auth/secrets.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <atomic>

namespace auth::outbox {

namespace {

const QString From = QStringLiteral("VemorERP <no-reply@vemorerp.invalid>");

// File names sort in writing order: the time, then a counter for mails within one millisecond.
QString newFileName()
{
    // Shared by all threads of the process, hence atomic. It is padded to six digits so that text
    // order equals number order: 2 becomes "000002" and sorts before "000010". The random tail
    // keeps apart two program copies that reach the same time and count.
    static std::atomic<quint32> counter {0};
    return QStringLiteral("%1-%2-%3.eml")
        .arg(QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmsszzz")))
        .arg(++counter % 1000000, 6, 10, QLatin1Char('0'))
        .arg(secrets::randomHex(4));
}

// A folder needs the execute bit to be entered; the files do without it.
constexpr QFileDevice::Permissions PrivateFolder
    = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
constexpr QFileDevice::Permissions PrivateFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

} // namespace

QString defaultFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/outbox");
}

Result<QString> writeResetMail(
    const QString &folder, const QString &to, const QString &code, qint64 now, int validMinutes)
{
    QDir dir(folder);
    if (!dir.exists() && !QDir().mkpath(folder))
        return makeError(
            ErrorCode::PermissionDenied, QStringLiteral("Cannot make the outbox folder %1").arg(folder));
    // Reset codes are secrets: the folder is the user's alone even when it existed before.
    if (!QFile::setPermissions(folder, PrivateFolder))
        return makeError(ErrorCode::PermissionDenied,
            QStringLiteral("Cannot make the outbox folder %1 private").arg(folder));

    const QByteArray message = mail::composeReset(
        From, to, code, now, validMinutes, QStringLiteral("vemorerp.invalid"), mail::BodyEncoding::EightBit);
    const QString path = dir.filePath(newFileName());
    QFile file(path);
    // NewOnly makes open() fail on an existing file instead of overwriting a mail, and the
    // permissions are handed over at creation rather than set afterwards.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, PrivateFile))
        return makeError(ErrorCode::PermissionDenied,
            QStringLiteral("Cannot write the mail %1: %2").arg(path, file.errorString()));
    // flush() pushes Qt's buffer out here, so that a full disk is reported to the caller and not
    // lost when the file closes.
    if (file.write(message) != message.size() || !file.flush()) {
        // Copied first, because close() and remove() reset the file's error. Removing the partial
        // file keeps it out of readFolder().
        const QString why = file.errorString();
        file.close();
        file.remove();
        return makeError(
            ErrorCode::ResourceExhausted, QStringLiteral("Cannot write the mail %1: %2").arg(path, why));
    }
    return path;
}

std::optional<Mail> readMail(const QString &filePath)
{
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    std::optional<Mail> mail = mail::parse(file.readAll());
    if (mail) mail->filePath = filePath;
    return mail;
}

QList<Mail> readFolder(const QString &folder)
{
    QList<Mail> mails;
    const QStringList names = QDir(folder).entryList({QStringLiteral("*.eml")}, QDir::Files, QDir::Name);
    for (const QString &name : names) {
        // Files that cannot be opened or parsed are left out without an error; a missing folder
        // gives an empty list.
        if (auto mail = readMail(QDir(folder).filePath(name))) mails.append(*mail);
    }
    return mails;
}

std::optional<QString> newestResetCode(const QString &folder, const QString &to)
{
    const QList<Mail> mails = readFolder(folder);
    // Walks from the last file name backwards; the Date header plays no part. A mail to this
    // address without a recognisable code is passed over and an older one is tried.
    for (auto mail = mails.crbegin(); mail != mails.crend(); ++mail) {
        if (mail->to.compare(to, Qt::CaseInsensitive) != 0) continue;
        if (auto code = mail::resetCode(*mail)) return code;
    }
    return std::nullopt;
}

} // namespace auth::outbox
