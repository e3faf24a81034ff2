#pragma once

#include "model/result.h"

#include <QString>

namespace auth {

// The answers every account store gives alike.
inline Error wrongCredentials()
{
    return makeError(ErrorCode::Unauthenticated, QStringLiteral("邮箱或密码错误"));
}

inline Error notSignedIn()
{
    return makeError(ErrorCode::Unauthenticated, QStringLiteral("用户未登陆"));
}

} // namespace auth
