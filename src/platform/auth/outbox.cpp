#include "platform/auth/outbox.h"

#include "platform/auth/secrets.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <atomic>

namespace auth::outbox {

namespace {

const QString Subject = QStringLiteral("重置您的VemorERP密码");
const QString From = QStringLiteral("VemorERP <no-reply@vemorerp.invalid>");

// Subjects outside ASCII travel as an RFC 2047 encoded word.
QByteArray encodedWord(const QString &text)
{
    return "=?UTF-8?B?" + text.toUtf8().toBase64() + "?=";
}

QString decodedWord(const QString &text)
{
    static const QRegularExpression word(
        QStringLiteral("^=\\?UTF-8\\?B\\?([A-Za-z0-9+/=]*)\\?=$"), QRegularExpression::CaseInsensitiveOption);
    const auto match = word.match(text.trimmed());
    if (!match.hasMatch()) return text;
    return QString::fromUtf8(QByteArray::fromBase64(match.captured(1).toLatin1()));
}

QString bodyText(const QString &to, const QString &code, int validMinutes)
{
    const QString validity = validMinutes % 60 == 0 ? QStringLiteral("%1小时").arg(validMinutes / 60)
                                                    : QStringLiteral("%1分钟").arg(validMinutes);
    return QStringLiteral("您好：\n"
                          "\n"
                          "我们收到了重置VemorERP账户 %1 密码的请求。\n"
                          "\n"
                          "您的重置码是：%2\n"
                          "\n"
                          "请在VemorERP的登陆页面输入这个重置码并设置新密码。"
                          "重置码在%3内有效，只能使用一次。\n"
                          "\n"
                          "如果您没有申请重置密码，请忽略这封邮件，您的密码不会改变。\n"
                          "\n"
                          "VemorERP\n")
        .arg(to, code, validity);
}

// File names sort in writing order: the time, then a counter for mails within one millisecond.
QString newFileName()
{
    static std::atomic<quint32> counter {0};
    return QStringLiteral("%1-%2-%3.eml")
        .arg(QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmsszzz")))
        .arg(++counter % 1000000, 6, 10, QLatin1Char('0'))
        .arg(secrets::randomHex(4));
}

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

    const QString body = bodyText(to, code, validMinutes);
    QByteArray mail;
    const auto header = [&mail](const char *name, const QByteArray &value) {
        mail += name;
        mail += ": ";
        mail += value;
        mail += "\r\n";
    };
    header("From", From.toUtf8());
    header("To", to.toUtf8());
    header("Subject", encodedWord(Subject));
    header("Date", QDateTime::fromSecsSinceEpoch(now).toString(Qt::RFC2822Date).toUtf8());
    header("Message-ID", "<" + secrets::randomHex(16).toLatin1() + "@vemorerp.invalid>");
    header("MIME-Version", "1.0");
    header("Content-Type", "text/plain; charset=UTF-8");
    header("Content-Transfer-Encoding", "8bit");
    mail += "\r\n";
    mail += body.toUtf8().replace("\n", "\r\n");

    const QString path = dir.filePath(newFileName());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, PrivateFile))
        return makeError(ErrorCode::PermissionDenied,
            QStringLiteral("Cannot write the mail %1: %2").arg(path, file.errorString()));
    if (file.write(mail) != mail.size() || !file.flush()) {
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
    const QByteArray content = file.readAll();
    const qsizetype split = content.indexOf("\r\n\r\n");
    if (split < 0) return std::nullopt;
    Mail mail;
    mail.filePath = filePath;
    for (const QByteArray &line : content.left(split).split('\n')) {
        const QByteArray trimmed = line.trimmed();
        const qsizetype colon = trimmed.indexOf(':');
        if (colon <= 0) continue;
        const QByteArray name = trimmed.left(colon).toLower();
        const QString value = QString::fromUtf8(trimmed.mid(colon + 1).trimmed());
        if (name == "from")
            mail.from = value;
        else if (name == "to")
            mail.to = value;
        else if (name == "subject")
            mail.subject = decodedWord(value);
        else if (name == "date")
            mail.date = value;
        else if (name == "content-type")
            mail.contentType = value;
    }
    mail.body
        = QString::fromUtf8(content.mid(split + 4)).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return mail;
}

QList<Mail> readFolder(const QString &folder)
{
    QList<Mail> mails;
    const QStringList names = QDir(folder).entryList({QStringLiteral("*.eml")}, QDir::Files, QDir::Name);
    for (const QString &name : names) {
        if (auto mail = readMail(QDir(folder).filePath(name))) mails.append(*mail);
    }
    return mails;
}

std::optional<QString> newestResetCode(const QString &folder, const QString &to)
{
    static const QRegularExpression code(QStringLiteral("重置码是：([0-9]{8})"));
    const QList<Mail> mails = readFolder(folder);
    for (auto mail = mails.crbegin(); mail != mails.crend(); ++mail) {
        if (mail->to.compare(to, Qt::CaseInsensitive) != 0 || mail->subject != Subject) continue;
        const auto match = code.match(mail->body);
        if (match.hasMatch()) return match.captured(1);
    }
    return std::nullopt;
}

} // namespace auth::outbox
