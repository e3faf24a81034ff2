#pragma once

#include <QByteArray>
#include <QString>

namespace load {

// Who a copy is and where it works.
struct CopyOptions {
    int copy = 0;
    // Counts the copy's starts: a copy killed and started again writes new tokens.
    int incarnation = 0;
    // The server's address on the shared login, as the program starts on it, and its key.
    QString server;
    QByteArray serverKey;
    QString loginRole;
    QByteArray loginSecret;
    QString sessionId;
    QByteArray sessionSecret;
    // The copy's own folder (settings, private lists, offline copy), kept across its starts.
    QString folder;
    QString logFile;
    double writesPerSecond = 0.85;
};

// Runs a copy until the coordinator says "quit" or goes away.
int runCopy(const CopyOptions &options);

} // namespace load
