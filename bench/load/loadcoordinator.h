#pragma once

#include <QString>

namespace load {

struct RunOptions {
    int copies = 20;
    int seconds = 300;
    // Writes a second of all copies together; 0.85 a copy when not given.
    double writesPerSecond = 0;
    // When the server is stopped (seconds after the writes began; 0: never) and for how long.
    int restartAt = -1;
    int outageSeconds = 8;
    // Copies killed with SIGKILL and started again: one during the outage (holding writes kept
    // offline), one later.
    int kills = 2;
    // Other teams on the server, each with a few people and records, that nobody writes to.
    int otherTeams = 0;
    // The server without fsync, as the tests run it.
    bool fastCommits = false;
    // Where the logs, the copies' folders and the report go; a new folder under /tmp when empty.
    QString folder;
    // Keeps the server running after the report until a line comes on standard input (to look at it).
    bool hold = false;
};

// Starts the server and the copies, runs the writes, checks the result and prints the report.
int runCoordinator(const RunOptions &options);

} // namespace load
