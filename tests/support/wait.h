#pragma once

#include "model/result.h"

#include <QByteArray>
#include <optional>
#include <qcoro/qcorotask.h>
#include <type_traits>
#include <utility>

namespace testsupport {

template<typename T> T waitValue(QCoro::Task<T> &&task);

/// QCoro::waitFor for results that have no default value (Result<T>): waits in a nested event loop
/// and hands the task's value back.
template<typename T> T waitFor(QCoro::Task<T> &&task)
{
    if constexpr (std::is_void_v<T>) {
        QCoro::waitFor(task);
        return;
    } else {
        return waitValue(std::move(task));
    }
}

template<typename T> T waitValue(QCoro::Task<T> &&task)
{
    auto wrapped = [](QCoro::Task<T> inner) -> QCoro::Task<std::optional<T>> {
        co_return co_await std::move(inner);
    }(std::move(task));
    return *QCoro::waitFor(wrapped);
}

/// The error text of a failed result, empty for a value; safe to pass to QVERIFY2 either way
/// (QVERIFY2 evaluates its message also when the check passes).
template<typename T> QByteArray why(const Result<T> &result)
{
    return result ? QByteArray() : result.error().message.toUtf8();
}

} // namespace testsupport
