#pragma once

#include <QString>
#include <utility>
#include <variant>

// The error codes of the document database, shared by every layer that reports failures as values.
enum class ErrorCode {
    Ok = 0,
    Cancelled = 1,
    Unknown = 2,
    InvalidArgument = 3,
    DeadlineExceeded = 4,
    NotFound = 5,
    AlreadyExists = 6,
    PermissionDenied = 7,
    ResourceExhausted = 8,
    FailedPrecondition = 9,
    Aborted = 10,
    OutOfRange = 11,
    Unimplemented = 12,
    Internal = 13,
    Unavailable = 14,
    DataLoss = 15,
    Unauthenticated = 16,
};

struct Error {
    ErrorCode code = ErrorCode::Unknown;
    QString message;

    bool operator==(const Error &) const = default;
};

// A value or an error. Never throws; reading the value of an error is a programming error (asserted).
// error() of a value is a harmless "Ok" error, so failure messages can be built unconditionally.
template<typename T> class [[nodiscard]] Result {
public:
    // An unset result counts as failed; coroutine plumbing needs the default constructor.
    Result()
        : m_data(std::in_place_index<1>, Error {ErrorCode::Unknown, QStringLiteral("no result")})
    {
    }
    Result(const T &value)
        : m_data(std::in_place_index<0>, value)
    {
    }
    Result(T &&value)
        : m_data(std::in_place_index<0>, std::move(value))
    {
    }
    Result(const Error &error)
        : m_data(std::in_place_index<1>, error)
    {
    }
    Result(Error &&error)
        : m_data(std::in_place_index<1>, std::move(error))
    {
    }

    bool hasValue() const { return m_data.index() == 0; }
    explicit operator bool() const { return hasValue(); }

    T &value() &
    {
        Q_ASSERT(hasValue());
        return std::get<0>(m_data);
    }
    const T &value() const &
    {
        Q_ASSERT(hasValue());
        return std::get<0>(m_data);
    }
    T &&value() &&
    {
        Q_ASSERT(hasValue());
        return std::get<0>(std::move(m_data));
    }
    T valueOr(T fallback) const { return hasValue() ? std::get<0>(m_data) : std::move(fallback); }

    T &operator*() & { return value(); }
    const T &operator*() const & { return value(); }
    T *operator->() { return &value(); }
    const T *operator->() const { return &value(); }

    const Error &error() const
    {
        static const Error none {ErrorCode::Ok, QString()};
        return hasValue() ? none : std::get<1>(m_data);
    }

private:
    std::variant<T, Error> m_data;
};

template<> class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(const Error &error)
        : m_error(error)
        , m_failed(true)
    {
    }
    Result(Error &&error)
        : m_error(std::move(error))
        , m_failed(true)
    {
    }

    bool hasValue() const { return !m_failed; }
    explicit operator bool() const { return !m_failed; }
    const Error &error() const { return m_error; }

private:
    Error m_error {ErrorCode::Ok, QString()};
    bool m_failed = false;
};

inline Error makeError(ErrorCode code, const QString &message)
{
    return Error {code, message};
}
