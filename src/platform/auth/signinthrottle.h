#pragma once

#include <QHash>
#include <QString>
#include <chrono>
#include <functional>

namespace auth {

/// The wait before the next sign-in try of an account after \a failures failed ones in a row:
/// none at first, then \a base doubling with each failure up to \a cap.
std::chrono::milliseconds signInDelay(
    int failures, std::chrono::milliseconds base, std::chrono::milliseconds cap);

/**
 * Slows down guessing passwords: after failed tries an account's next try waits signInDelay().
 * Tries of one account that come at once queue up, each as far behind the one before as if that one
 * failed. Accounts are named by their normalised address, known or not, so the wait tells nothing
 * about which addresses have accounts. A success, or forgetAfter without tries, starts afresh.
 */
class SignInThrottle {
public:
    struct Options {
        std::chrono::milliseconds base {1000};
        std::chrono::milliseconds cap {30000};
        std::chrono::milliseconds forgetAfter {15 * 60 * 1000};
        /// A steady clock in milliseconds; QElapsedTimer's when unset.
        std::function<qint64()> clock;
    };

    SignInThrottle();
    explicit SignInThrottle(Options options);

    /// Takes the next turn of \a key and says how long to wait before checking its password.
    std::chrono::milliseconds reserve(const QString &key);
    void failed(const QString &key);
    void succeeded(const QString &key);

private:
    struct Entry {
        int failures = 0;
        qint64 notBefore = 0;
        qint64 lastSeen = 0;
    };

    qint64 now() const;
    void forgetQuietOnes(qint64 now);

    Options m_options;
    QHash<QString, Entry> m_entries;
};

} // namespace auth
