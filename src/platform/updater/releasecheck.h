#pragma once

#include "platform/updater/releasefeed.h"

#include <QString>
#include <QUrl>
#include <qcoro/qcorotask.h>

namespace updater {

struct ReleaseCheckOptions {
    QUrl feed;
    QByteArray publicKey = releasePublicKey();
    QString currentVersion;
    // Where a verified package is saved.
    QString downloadFolder;
    qint64 maxPackageBytes = 512LL * 1024 * 1024;
};

struct ReleaseCheck {
    enum class Status {
        UpToDate, // the feed's release is not newer than this program
        Available, // a newer release, signed and downloaded whole with the right digest
        Failed, // nothing to trust: see message
    };
    Status status = Status::Failed;
    ReleaseManifest release;
    QString package; // the saved file, for Available
    QString message; // why, for Failed
};

// Reads the feed, accepts its release only with a valid signature, and downloads a newer one,
// keeping it only when its size and SHA-256 digest are those the signed manifest names.
QCoro::Task<ReleaseCheck> checkRelease(ReleaseCheckOptions options);

// The shell command that installs a downloaded Debian package of the program through apt, the path
// quoted where the shell would split or expand it; empty for a package of any other kind.
QString installCommand(const QString &package);

} // namespace updater
