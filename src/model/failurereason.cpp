/*
 * Turns a database error into the sentence shown to the user, with one function for writes and one
 * for reads. Both choose by error code and end in a general sentence, so a code without its own
 * case still gets a text.
 */
#include "model/failurereason.h"

#include "model/serverkey.h"

QString failureReason(const Error &error)
{
    // Waiting for the server does not mend a shut login: the person is told what does.
    if (isLoginClosed(error)) return serverRefusalText(ServerRefusal::LoginClosed);
    switch (error.code) {
    case ErrorCode::Unavailable:
        return QStringLiteral("此操作需连接服务器，服务器恢复连接后再试");
    case ErrorCode::Aborted:
        return QStringLiteral("同时修改的人太多，请稍后重试");
    case ErrorCode::NotFound:
        return QStringLiteral("记录已不存在");
    case ErrorCode::ResourceExhausted:
        return QStringLiteral("存储空间已满");
    default:
        return QStringLiteral("数据库未接受此修改");
    }
}

QString readFailureReason(const Error &error)
{
    // Unavailable goes through failureReason(), so a closed login reported under that code keeps
    // its own text.
    switch (error.code) {
    case ErrorCode::Unavailable:
        return failureReason(error);
    case ErrorCode::PermissionDenied:
        return QStringLiteral("没有读取这些记录的权限");
    default:
        return QStringLiteral("数据库暂时无法读取，请稍后重试");
    }
}
