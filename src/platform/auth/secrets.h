#pragma once

#include <QByteArray>
#include <QString>
#include <qcoro/qcorotask.h>

namespace auth::secrets {

/// The Argon2id cost of a password hash.
enum class HashCost {
    Interactive, ///< libsodium's interactive limits: for the program.
    Minimum, ///< the lowest limits libsodium accepts: for tests only.
};

/// 28 random letters and digits, the form of an account id.
QString randomUid();
/// \a count random decimal digits, leading zeros included.
QString randomDigits(int count);
/// \a byteCount random bytes as lower-case hex.
QString randomHex(int byteCount);
/// \a byteCount random bytes as unpadded base64url (never holds '.').
QByteArray randomToken(int byteCount);

/// BLAKE2b-256 of \a secret as hex; only for secrets with at least 128 random bits, which need no
/// slow hash.
QString tokenHash(const QByteArray &secret);
/// Compares two hashes in constant time.
bool sameHash(const QString &a, const QString &b);

/// An Argon2id hash string ("$argon2id$..."), or empty when libsodium runs out of memory. Blocks
/// for as long as the cost says; hashPassword() runs it on a worker thread.
QString hashPasswordNow(const QString &password, HashCost cost);
/// Whether \a password matches an Argon2id hash string from hashPasswordNow().
bool verifyPasswordNow(const QString &hash, const QString &password);

/// The Argon2id hash string of \a password made with the parameters and salt of \a settings (an
/// Argon2id hash string without its last "$hash" part), for a server that compares hashes itself.
/// Empty when \a settings is not such a string or libsodium runs out of memory.
QString hashPasswordWithSettingsNow(const QString &settings, const QString &password);
/// hashPasswordWithSettingsNow() on a worker thread.
QCoro::Task<QString> hashPasswordWithSettings(QString settings, QString password);

/// hashPasswordNow() on a worker thread, so the window stays responsive.
QCoro::Task<QString> hashPassword(QString password, HashCost cost);
/// verifyPasswordNow() on a worker thread.
QCoro::Task<bool> verifyPassword(QString hash, QString password);

} // namespace auth::secrets
