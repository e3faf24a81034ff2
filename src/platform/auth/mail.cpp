/*
 * Builds the password-reset mail as raw bytes and takes it apart again, without touching files or
 * the network. composeReset() joins headers, a blank line and the body; parse() undoes those
 * steps, and resetCode() picks the code out of the parsed text. Writer and reader lean on the same
 * wording: the subject, the phrase before the code and the CRLF line ends must change on both
 * sides together.
 */
#include "platform/auth/mail.h"

#include "platform/auth/secrets.h"

#include <QDateTime>
#include <QRegularExpression>

namespace auth::mail {

namespace {

// Subjects outside ASCII travel as an RFC 2047 encoded word.
QByteArray encodedWord(const QString &text)
{
    // The text becomes one word however long it is, while RFC 2047 caps a word at 75 characters.
    // The reset subject fits: 26 UTF-8 bytes give 36 Base64 characters, 48 with the markers.
    return "=?UTF-8?B?" + text.toUtf8().toBase64() + "?=";
}

QString decodedWord(const QString &text)
{
    static const QRegularExpression word(
        QStringLiteral("^=\\?UTF-8\\?B\\?([A-Za-z0-9+/=]*)\\?=$"), QRegularExpression::CaseInsensitiveOption);
    const auto match = word.match(text.trimmed());
    // Text that is not exactly one encoded word comes back untouched, so a plain ASCII subject
    // passes through.
    if (!match.hasMatch()) return text;
    return QString::fromUtf8(QByteArray::fromBase64(match.captured(1).toLatin1()));
}

QString bodyText(const QString &to, const QString &code, int validMinutes)
{
    // Whole hours are shown as hours: 120 gives "2小时", while 90 stays "90分钟".
    const QString validity = validMinutes % 60 == 0 ? QStringLiteral("%1小时").arg(validMinutes / 60)
                                                    : QStringLiteral("%1分钟").arg(validMinutes);
    // resetCode() searches for "重置码是：" directly followed by the code, so that phrase is part of
    // the format. The three values go in with one arg() call, which leaves a "%2" inside the
    // address alone.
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

// Base64 in lines of 76 characters, as RFC 2045 asks.
QByteArray wrappedBase64(const QByteArray &bytes)
{
    const QByteArray encoded = bytes.toBase64();
    QByteArray out;
    // mid() clips the last piece: 100 encoded characters make lines of 76 and 24.
    for (qsizetype i = 0; i < encoded.size(); i += 76)
        out += encoded.mid(i, 76) + "\r\n";
    return out;
}

} // namespace

QString resetSubject()
{
    return QStringLiteral("重置您的VemorERP密码");
}

QByteArray composeReset(const QString &from, const QString &to, const QString &code, qint64 now,
    int validMinutes, const QString &messageDomain, BodyEncoding encoding)
{
    QByteArray mail;
    const auto header = [&mail](const char *name, const QByteArray &value) {
        mail += name;
        mail += ": ";
        mail += value;
        mail += "\r\n";
    };
    header("From", from.toUtf8());
    header("To", to.toUtf8());
    header("Subject", encodedWord(resetSubject()));
    header("Date", QDateTime::fromSecsSinceEpoch(now).toString(Qt::RFC2822Date).toUtf8());
    header("Message-ID", "<" + secrets::randomHex(16).toLatin1() + "@" + messageDomain.toUtf8() + ">");
    header("MIME-Version", "1.0");
    header("Content-Type", "text/plain; charset=UTF-8");
    const QByteArray body = bodyText(to, code, validMinutes).toUtf8().replace("\n", "\r\n");
    if (encoding == BodyEncoding::Base64) {
        header("Content-Transfer-Encoding", "base64");
        mail += "\r\n";
        mail += wrappedBase64(body);
    } else {
        header("Content-Transfer-Encoding", "8bit");
        mail += "\r\n";
        mail += body;
    }
    return mail;
}

std::optional<Message> parse(const QByteArray &content)
{
    // The first blank line ends the headers. Content with bare "\n" line ends has no such split
    // and gives none.
    const qsizetype split = content.indexOf("\r\n\r\n");
    if (split < 0) return std::nullopt;
    Message mail;
    QByteArray transferEncoding;
    for (const QByteArray &line : content.left(split).split('\n')) {
        const QByteArray trimmed = line.trimmed();
        const qsizetype colon = trimmed.indexOf(':');
        // Lines without a name before the colon are skipped. Only the first colon divides, so the
        // ones in a time of day stay in the value. Continuation lines are not joined: a header has
        // to fit on one line.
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
        else if (name == "content-transfer-encoding")
            transferEncoding = value.toLatin1().toLower();
    }
    QByteArray body = content.mid(split + 4);
    // fromBase64() skips characters outside its alphabet, so the CRLFs from wrappedBase64() need
    // no removal first.
    if (transferEncoding == "base64") body = QByteArray::fromBase64(body);
    mail.body = QString::fromUtf8(body).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return mail;
}

std::optional<QString> resetCode(const Message &message)
{
    static const QRegularExpression code(QStringLiteral("重置码是：([0-9]{8})"));
    // The subject is compared after decoding, so both body encodings pass through the same check.
    if (message.subject != resetSubject()) return std::nullopt;
    const auto match = code.match(message.body);
    if (!match.hasMatch()) return std::nullopt;
    return match.captured(1);
}

} // namespace auth::mail
