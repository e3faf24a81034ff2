/*
 * Words the reasons a server keeps a copy out, and carries one of them inside an Error. Refusals
 * over the key reuse the texts of the key request. The mark that loginClosedError() appends is
 * what isLoginClosed() later looks for.
 */
#include "model/serverkey.h"

QString serverKeyMissingText(ServerKeyAsk why)
{
    switch (why) {
    case ServerKeyAsk::Missing:
        // Missing shares the closing return, which also answers a value outside the enum.
        break;
    case ServerKeyAsk::Changed:
        return QStringLiteral("团队服务器的密钥已更改，请向管理员索取新的密钥");
    case ServerKeyAsk::Wrong:
        return QStringLiteral("团队服务器的密钥不正确，请向管理员索取正确的密钥");
    }
    return QStringLiteral("需要团队服务器的密钥，请向管理员索取");
}

QString serverRefusalText(ServerRefusal refusal)
{
    switch (refusal) {
    case ServerRefusal::None:
        break;
    case ServerRefusal::KeyMissing:
        return serverKeyMissingText(ServerKeyAsk::Missing);
    case ServerRefusal::KeyChanged:
        return serverKeyMissingText(ServerKeyAsk::Changed);
    case ServerRefusal::LoginClosed:
        return QStringLiteral("您的账户已无法连接团队服务器，请联系管理员");
    }
    return QString();
}

QString notConnectedText(ServerRefusal refusal, const QString &whenAway)
{
    // The two key refusals also get whenAway here.
    return refusal == ServerRefusal::LoginClosed ? serverRefusalText(refusal) : whenAway;
}

namespace {

// Said in the technical message, which stays the log's.
const QLatin1String kLoginClosedMark("the person's login is shut by the administrator");

} // namespace

Error loginClosedError(const QString &detail)
{
    return Error {ErrorCode::Unavailable, detail + QStringLiteral(" (") + kLoginClosedMark + u')'};
}

bool isLoginClosed(const Error &error)
{
    // Text added around the message keeps the match; a changed code loses it.
    return error.code == ErrorCode::Unavailable && error.message.contains(kLoginClosedMark);
}
