/*
 * Makes random ids, codes and tokens and hashes secrets, all on top of libsodium. The functions
 * that draw random bytes or compute a hash call ensureSodium() first, so callers need no start-up
 * step. Random tokens get a fast hash from tokenHash(), compared with sameHash(); passwords get
 * the slow Argon2id one. The password work sits in blocking functions, and the coroutines at the
 * end run these on Qt's global thread pool with copies of their arguments.
 */
#include "platform/auth/secrets.h"

#include <QRegularExpression>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>
#include <sodium.h>

namespace auth::secrets {

namespace {

// The static is initialised once even when several threads arrive together; later calls only read
// it.
void ensureSodium()
{
    // Safe to call from any thread and more than once; it only fails without a random source.
    static const bool ready = sodium_init() >= 0;
    Q_ASSERT(ready);
}

// Use it with memLimit() of the same cost: libsodium defines its limits in pairs.
unsigned long long opsLimit(HashCost cost)
{
    return cost == HashCost::Minimum ? crypto_pwhash_OPSLIMIT_MIN : crypto_pwhash_OPSLIMIT_INTERACTIVE;
}

size_t memLimit(HashCost cost)
{
    return cost == HashCost::Minimum ? crypto_pwhash_MEMLIMIT_MIN : crypto_pwhash_MEMLIMIT_INTERACTIVE;
}

} // namespace

QString randomUid()
{
    ensureSodium();
    static constexpr char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString uid;
    uid.reserve(28);
    // sizeof counts the closing NUL, so minus one leaves 62 characters. randombytes_uniform()
    // picks among them without the bias of a plain modulo; 28 picks give about 166 random bits.
    for (int i = 0; i < 28; ++i)
        uid.append(QLatin1Char(Alphabet[randombytes_uniform(sizeof(Alphabet) - 1)]));
    return uid;
}

QString randomDigits(int count)
{
    ensureSodium();
    QString digits;
    digits.reserve(count);
    // Digit by digit, so leading zeros stay and the length is not bound by the range of an integer
    // type.
    for (int i = 0; i < count; ++i)
        digits.append(QLatin1Char(char('0' + randombytes_uniform(10))));
    return digits;
}

QString randomHex(int byteCount)
{
    ensureSodium();
    QByteArray bytes(byteCount, Qt::Uninitialized);
    randombytes_buf(bytes.data(), size_t(bytes.size()));
    return QString::fromLatin1(bytes.toHex());
}

QByteArray randomToken(int byteCount)
{
    ensureSodium();
    QByteArray bytes(byteCount, Qt::Uninitialized);
    randombytes_buf(bytes.data(), size_t(bytes.size()));
    // Without padding, 32 bytes become 43 characters.
    const QByteArray token = bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    // The raw bytes are worth as much as the token, so this copy is wiped; the token itself is the
    // caller's to protect.
    sodium_memzero(bytes.data(), size_t(bytes.size()));
    return token;
}

// Uses neither key nor salt, so the same secret always gives the same 64 hex characters and a
// stored hash can be found by its value.
QString tokenHash(const QByteArray &secret)
{
    ensureSodium();
    unsigned char digest[crypto_generichash_BYTES];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char *>(secret.constData()),
        size_t(secret.size()), nullptr, 0);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(digest), sizeof digest).toHex());
}

bool sameHash(const QString &a, const QString &b)
{
    const QByteArray left = a.toLatin1();
    const QByteArray right = b.toLatin1();
    // Two empty hashes do not count as equal, so a missing hash matches nothing. sodium_memcmp()
    // reads the same number of bytes from both sides, hence the size check.
    if (left.isEmpty() || left.size() != right.size()) return false;
    return sodium_memcmp(left.constData(), right.constData(), size_t(left.size())) == 0;
}

// libsodium picks a new salt on each call and writes it into the string with the cost. Hashing one
// password twice gives different strings, so check with verifyPasswordNow(), not by comparing.
QString hashPasswordNow(const QString &password, HashCost cost)
{
    ensureSodium();
    QByteArray utf8 = password.toUtf8();
    char hash[crypto_pwhash_STRBYTES];
    const int rc
        = crypto_pwhash_str(hash, utf8.constData(), size_t(utf8.size()), opsLimit(cost), memLimit(cost));
    // Wiped before the result is looked at, so success and failure both clear the UTF-8 copy.
    sodium_memzero(utf8.data(), size_t(utf8.size()));
    return rc == 0 ? QString::fromLatin1(hash) : QString();
}

bool verifyPasswordNow(const QString &hash, const QString &password)
{
    ensureSodium();
    const QByteArray stored = hash.toLatin1();
    // An empty string is what hashPasswordNow() returns on failure, and it must match no password.
    // The upper limit counts the closing NUL, so a valid string is shorter.
    if (stored.isEmpty() || stored.size() >= crypto_pwhash_STRBYTES) return false;
    QByteArray utf8 = password.toUtf8();
    const bool ok = crypto_pwhash_str_verify(stored.constData(), utf8.constData(), size_t(utf8.size())) == 0;
    sodium_memzero(utf8.data(), size_t(utf8.size()));
    return ok;
}

QString hashPasswordWithSettingsNow(const QString &settings, const QString &password)
{
    ensureSodium();
    // "$argon2id$v=19$m=<KiB>,t=<passes>,p=1$<salt>", as libsodium writes it.
    static const QRegularExpression form(
        QStringLiteral("^\\$argon2id\\$v=19\\$m=([0-9]{1,9}),t=([0-9]{1,4}),p=1\\$([A-Za-z0-9+/]{22})$"));
    const QRegularExpressionMatch match = form.match(settings);
    if (!match.hasMatch()) return QString();
    // The 22 characters matched by the pattern decode to 16 bytes.
    const QByteArray salt = QByteArray::fromBase64(match.captured(3).toLatin1());
    const unsigned long long passes = match.captured(2).toULongLong();
    // The string gives KiB and crypto_pwhash() wants bytes: m=65536 becomes 67108864.
    const size_t memory = size_t(match.captured(1).toULongLong()) * 1024;
    // The settings choose the cost of the work, so they are checked before it starts; the upper
    // memory limit keeps them from demanding any amount they like.
    if (salt.size() != crypto_pwhash_SALTBYTES || passes < crypto_pwhash_OPSLIMIT_MIN
        || memory < crypto_pwhash_MEMLIMIT_MIN || memory > crypto_pwhash_MEMLIMIT_MODERATE)
        return QString();
    QByteArray utf8 = password.toUtf8();
    unsigned char out[32];
    // crypto_pwhash_str() would choose a salt of its own, so the raw hash is computed with the
    // given one and the string is put together by hand below.
    const int rc = crypto_pwhash(out, sizeof out, utf8.constData(), size_t(utf8.size()),
        reinterpret_cast<const unsigned char *>(salt.constData()), passes, memory,
        crypto_pwhash_ALG_ARGON2ID13);
    sodium_memzero(utf8.data(), size_t(utf8.size()));
    if (rc != 0) return QString();
    const QByteArray encoded = QByteArray(reinterpret_cast<const char *>(out), sizeof out)
                                   .toBase64(QByteArray::OmitTrailingEquals);
    sodium_memzero(out, sizeof out);
    return settings + u'$' + QString::fromLatin1(encoded);
}

QCoro::Task<QString> hashPasswordWithSettings(QString settings, QString password)
{
    QFuture<QString> future
        = QtConcurrent::run([settings, password] { return hashPasswordWithSettingsNow(settings, password); });
    co_return co_await future;
}

QCoro::Task<QString> hashPassword(QString password, HashCost cost)
{
    QFuture<QString> future = QtConcurrent::run([password, cost] { return hashPasswordNow(password, cost); });
    co_return co_await future;
}

QCoro::Task<bool> verifyPassword(QString hash, QString password)
{
    QFuture<bool> future = QtConcurrent::run([hash, password] { return verifyPasswordNow(hash, password); });
    co_return co_await future;
}

} // namespace auth::secrets
