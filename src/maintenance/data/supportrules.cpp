/*
 * Builds the texts and the JSON of a support ticket from the page's form, without sending
 * anything. The form starts as initialForm(); composeMessage() folds the user's text, the key and
 * the categories into one message, and ticketBody() wraps that message with the sender's details.
 * The form's keys are plain strings shared by these functions, and a misspelt one reads as empty
 * text without an error.
 */
#include "maintenance/data/supportrules.h"

#include <QCryptographicHash>
#include <QSysInfo>

namespace support {

namespace {

// The backend expects this one-character member.
const QString kTicketKey = QStringLiteral("1");

} // namespace

Form initialForm()
{
    Form form;
    // Inserting empty entries makes the keys exist from the start, so code that walks the map
    // finds them before the user has typed anything.
    for (const char *key : {"category", "email", "fullName", "phone", "key", "message", "techkey",
             "subCategory", "social", "platform"})
        form.insert(QLatin1String(key), QString());
    form.insert(QStringLiteral("subject"), QStringLiteral("[VemorERP] support ticket"));
    return form;
}

QString thisSystem()
{
    return QSysInfo::prettyProductName();
}

QString versionLine(const QString &system, const QString &programVersion, bool newerAvailable)
{
    return QStringLiteral("您当前使用的系统为：") + system + QStringLiteral("，程序版本为：") + programVersion
        + (newerAvailable ? QStringLiteral(",当前有新版本可更新") : QString());
}

QString supportKeyFor(const QString &teamId)
{
    // The 20-byte digest becomes 40 hex characters. It depends on the id alone, so making the key
    // again gives the same one.
    return QString::fromLatin1(QCryptographicHash::hash(teamId.toUtf8(), QCryptographicHash::Sha1).toHex());
}

QString composeMessage(const Form &form, const QString &techSupportKey, bool sendWithTechKey)
{
    // The key's label stays even when the key is withheld. Category A, subcategory B and platform
    // C end the message with "A - B - C".
    return form.value(QStringLiteral("message")) + QStringLiteral("\n-----\n") + QStringLiteral("技术密钥：")
        + (sendWithTechKey ? techSupportKey : QString()) + QStringLiteral("\n分类：")
        + form.value(QStringLiteral("category")) + QStringLiteral(" - ")
        + form.value(QStringLiteral("subCategory")) + QStringLiteral(" - ")
        + form.value(QStringLiteral("platform"));
}

QJsonObject ticketBody(const Form &form, const QString &message, const QString &teamName,
    const QString &userName, const QString &email)
{
    // Name and address come from the arguments, not from the form's own "fullName" and "email"
    // entries: team T and user U give "T - U". The form's "key" entry is not used either.
    return QJsonObject {
        {QStringLiteral("message"), message},
        {QStringLiteral("fullName"), teamName + QStringLiteral(" - ") + userName},
        {QStringLiteral("subject"), form.value(QStringLiteral("subject"))},
        {QStringLiteral("phone"), form.value(QStringLiteral("phone"))},
        {QStringLiteral("email"), email},
        {QStringLiteral("key"), kTicketKey},
    };
}

} // namespace support
