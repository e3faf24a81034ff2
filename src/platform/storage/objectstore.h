#pragma once

#include "model/result.h"

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <chrono>
#include <functional>
#include <qcoro/qcorotask.h>

namespace storage {

/// The storage space every object path starts with; it is signed and uploaded to, but not part of
/// the public address of a file.
inline constexpr QStringView kSpacePrefix = u"/vemor-erp";

/// True for "/vemor-erp/IMAGE/" + kind + "/" + name + "." + extension, where the kind is one of the
/// file kinds or "User", the name holds only ASCII letters, digits and '-', and the extension is a
/// known picture or document extension (any letter case).
bool isValidObjectPath(QStringView path);

/// One signed upload: the signature and date come from the backend and are relayed unchanged.
struct SignedPut {
    QString authorization;
    QString date;
    QString contentType;
    QString secret;
    QString path;
    QByteArray bytes;
    /// Which answers count as stored: status 200 only, or any status from 200 to 299.
    enum class Success { ok200, any2xx } success = Success::ok200;
};

struct ObjectStoreConfig {
    /// Host name of the object-storage REST endpoint ("v0.example.com"), or an origin with a scheme
    /// ("http://127.0.0.1:8080") for a local stand-in. Empty: objects go to `localRoot`.
    QString host;
    /// Folder of the local objects, used when `host` is empty.
    QString localRoot;
    /// Longest time without transfer before an upload is given up.
    std::chrono::milliseconds timeout {7000};
};

/// The object-storage REST service, or a local object folder in its place.
class ObjectStore {
public:
    explicit ObjectStore(ObjectStoreConfig config);

    /// The default local object folder: "objects" under the program's XDG data folder.
    static QString defaultLocalRoot();

    bool isLocal() const { return m_config.host.isEmpty(); }
    const ObjectStoreConfig &config() const { return m_config; }

    /// Uploads the bytes with a PUT carrying, in this order, "Authorization", "Date", "Content-Type",
    /// "Host", "Content-Length" and "Content-Secret". Succeeds exactly on HTTP status 200.
    ///
    /// Locally the bytes are written below the object folder (the path without its space prefix) and
    /// the signature is not used. Fails with InvalidArgument for a path that isValidObjectPath()
    /// refuses, before anything is sent or written. Progress is reported on the main thread.
    QCoro::Task<Result<void>> put(
        SignedPut upload, std::function<void(qint64 sent, qint64 total)> progress = nullptr) const;

    /// Where a stored object is read from: the public base followed by the path without its space
    /// prefix, "!" and the secret; locally a "file:" address of the object's file.
    QString publicAddress(const QString &publicBase, const QString &path, const QString &secret) const;

private:
    QString localFile(const QString &path) const;

    ObjectStoreConfig m_config;
};

} // namespace storage
