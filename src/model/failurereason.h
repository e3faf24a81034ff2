#pragma once

#include "model/result.h"

#include <QString>

// Why a write the user asked for did not happen, in the words a failure toast shows under its
// title ("保存失败", "删除失败", …); the technical message goes to the log instead.
QString failureReason(const Error &error);
