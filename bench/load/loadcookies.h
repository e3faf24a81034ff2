/*
 * Keeps one person's login and session, with the team's server key, as a text file of five lines,
 * one value to a line. The writer and the reader have to agree on the order of the lines, and no
 * value may hold a line break of its own.
 */
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

namespace load {

// A person's login and session, and the team's server key, handed to their copy in a file of mode 0600.
struct Cookies {
    QString loginRole;
    QByteArray loginSecret;
    QString sessionId;
    QByteArray sessionSecret;
    QByteArray serverKey;
};

inline bool writeCookies(const QString &path, const Cookies &cookies)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(cookies.loginRole.toUtf8() + '\n' + cookies.loginSecret + '\n' + cookies.sessionId.toUtf8()
        + '\n' + cookies.sessionSecret + '\n' + cookies.serverKey + '\n');
    return true;
}

inline Cookies readCookies(const QString &path)
{
    QFile file(path);
    Cookies cookies;
    if (!file.open(QIODevice::ReadOnly)) return cookies;
    const QList<QByteArray> lines = file.readAll().split('\n');
    // A whole file splits into six pieces, the last one empty; with fewer than five, every field
    // stays empty.
    if (lines.size() < 5) return cookies;
    cookies.loginRole = QString::fromUtf8(lines.at(0));
    cookies.loginSecret = lines.at(1);
    cookies.sessionId = QString::fromUtf8(lines.at(2));
    cookies.sessionSecret = lines.at(3);
    cookies.serverKey = lines.at(4);
    return cookies;
}

} // namespace load
