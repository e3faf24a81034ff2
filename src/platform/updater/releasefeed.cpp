/*
 * Turns the bytes of an update feed into a ReleaseManifest, and orders version numbers so a caller
 * can tell whether that release is newer. readFeed() unwraps the outer JSON, checks the signature
 * over the decoded manifest bytes and only then parses those bytes. Failures come back as Error
 * values, with malformed() wording the ones about the feed's shape.
 */
#include "platform/updater/releasefeed.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <sodium.h>

namespace updater {

namespace {

Error malformed(const QString &what)
{
    return Error {ErrorCode::DataLoss, QStringLiteral("update feed: %1").arg(what)};
}

} // namespace

Result<ReleaseManifest> readFeed(const QByteArray &feed, const QByteArray &publicKey)
{
    // sodium_init() must succeed before the verification below; it returns 1 when the library is
    // already initialised, so repeated calls pass.
    if (sodium_init() < 0)
        return Error {ErrorCode::Internal, QStringLiteral("update feed: no crypto library")};
    const QJsonDocument outer = QJsonDocument::fromJson(feed);
    if (!outer.isObject()) return malformed(QStringLiteral("not a JSON object"));
    // Strict decoding: a stray character fails the whole text instead of being skipped. A missing
    // member becomes an empty string and is caught by the emptiness and length checks below.
    const auto manifestText = QByteArray::fromBase64Encoding(
        outer.object().value(QLatin1String("manifest")).toString().toLatin1(),
        QByteArray::AbortOnBase64DecodingErrors);
    const auto signature = QByteArray::fromBase64Encoding(
        outer.object().value(QLatin1String("signature")).toString().toLatin1(),
        QByteArray::AbortOnBase64DecodingErrors);
    if (!manifestText || manifestText.decoded.isEmpty() || !signature)
        return malformed(QStringLiteral("no manifest or signature"));
    // The lengths are tested first because the verify call takes bare pointers and reads a fixed
    // number of key and signature bytes. An empty key therefore ends here as PermissionDenied.
    if (publicKey.size() != crypto_sign_PUBLICKEYBYTES || signature.decoded.size() != crypto_sign_BYTES
        || crypto_sign_verify_detached(reinterpret_cast<const unsigned char *>(signature.decoded.constData()),
               reinterpret_cast<const unsigned char *>(manifestText.decoded.constData()),
               quint64(manifestText.decoded.size()),
               reinterpret_cast<const unsigned char *>(publicKey.constData()))
            != 0)
        return Error {ErrorCode::PermissionDenied,
            QStringLiteral("update feed: the manifest is not signed by our key")};

    const QJsonDocument inner = QJsonDocument::fromJson(manifestText.decoded);
    if (!inner.isObject()) return malformed(QStringLiteral("the manifest is not a JSON object"));
    const QJsonObject manifest = inner.object();
    ReleaseManifest release;
    release.version = manifest.value(QLatin1String("version")).toString();
    release.notes = manifest.value(QLatin1String("notes")).toString();
    release.install = manifest.value(QLatin1String("install")).toString();
    release.url = manifest.value(QLatin1String("url")).toString();
    // Lowercased so that the digest can be compared with toHex() output, which is lowercase.
    release.sha256 = manifest.value(QLatin1String("sha256")).toString().toLatin1().toLower();
    // A missing or non-integer size becomes -1 and is refused below, while 0 passes.
    release.size = manifest.value(QLatin1String("size")).toInteger(-1);
    if (release.version.isEmpty() || release.url.isEmpty() || release.sha256.size() != 64 || release.size < 0)
        return malformed(QStringLiteral("the manifest lacks version, url, sha256 or size"));
    return release;
}

int compareVersions(const QString &a, const QString &b)
{
    // For "2.26" and "2.26.1" the first two parts tie, then 0 meets 1 and the result is -1. A part
    // that is not a number also counts as 0.
    const QStringList left = a.split(u'.');
    const QStringList right = b.split(u'.');
    for (qsizetype i = 0; i < std::max(left.size(), right.size()); ++i) {
        const qlonglong x = i < left.size() ? left.at(i).toLongLong() : 0;
        const qlonglong y = i < right.size() ? right.at(i).toLongLong() : 0;
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

QByteArray releasePublicKey()
{
    return QByteArray::fromHex(QByteArrayLiteral(VEMOR_RELEASE_PUBLIC_KEY));
}

} // namespace updater
