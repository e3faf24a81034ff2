#pragma once

#include "model/result.h"

#include <QString>

// Why a write the user asked for did not happen, in the words a failure toast shows under its
// title ("保存失败", "删除失败", …); the technical message goes to the log instead.
QString failureReason(const Error &error);

// The same for records the user asked to see that could not be read.
QString readFailureReason(const Error &error);
