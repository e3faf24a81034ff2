#pragma once

#include <QLoggingCategory>

// The accounts screens' log lines ("vemor.accounts").
Q_DECLARE_LOGGING_CATEGORY(lcAccounts)
