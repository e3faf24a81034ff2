#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace storage {

/// Where the file behind an address stored in a record may come from. Any team mate writes these
/// addresses, so only two kinds are ever read: the web (the object store's public addresses and any
/// other http or https address with a host) and the program's own local object folder.
enum class AddressSource { Web, LocalObject, Refused };

/// By the address alone: http(s) with a host is Web; a `file:` address (no host) whose cleaned path
/// lies inside `objectFolder` is LocalObject; anything else (another scheme, a file elsewhere, no
/// object folder) is Refused.
AddressSource addressSource(const QString &address, const QString &objectFolder);

/// The file of a LocalObject address: its real path (links resolved) when it is a regular file inside
/// `objectFolder`; none for anything else.
std::optional<QString> localObjectFile(const QString &address, const QString &objectFolder);

/// The bytes of a LocalObject address: a regular file whose real path (links resolved) lies inside
/// `objectFolder`, of at most `limit` bytes. None for anything else: a device or a pipe (which would
/// never end), a link out of the folder, a larger file, an unreadable one.
std::optional<QByteArray> readLocalObject(const QString &address, const QString &objectFolder, qint64 limit);

/// The bytes of the regular file at `path`, at most `limit` of them; none when it holds more or cannot
/// be read. Memory is taken for what the file holds, not for the limit.
std::optional<QByteArray> readAtMost(const QString &path, qint64 limit);

} // namespace storage
