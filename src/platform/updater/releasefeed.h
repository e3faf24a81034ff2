#pragma once

#include "model/result.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

namespace updater {

// A release as its signed manifest describes it.
struct ReleaseManifest {
    QString version; // "2.26"
    QString notes; // what is new, shown to the user
    QString install; // how to install the download, shown to the user
    QString url; // the package, absolute or relative to the feed
    QByteArray sha256; // lowercase hex digest of the package
    qint64 size = 0; // bytes
};

// The feed is a JSON object {"manifest": base64 of the manifest's JSON text, "signature": base64 of
// the Ed25519 signature of exactly those bytes}. Nothing of the manifest is read before its signature
// checks out against `publicKey` (32 bytes); a feed that is not signed by it fails with
// PermissionDenied, a malformed one with DataLoss.
Result<ReleaseManifest> readFeed(const QByteArray &feed, const QByteArray &publicKey);

// Compares dotted version numbers part by part as integers ("2.9" < "2.25"); missing parts count
// as 0. Negative, zero or positive.
int compareVersions(const QString &a, const QString &b);

// The project's release key (hex in the build's VEMOR_RELEASE_PUBLIC_KEY); empty when the build
// has none, and then no release is ever accepted.
QByteArray releasePublicKey();

} // namespace updater
