#pragma once

// The file layer the program's SQLite connections open their files through: the platform's own,
// except that a connection's writes to its log (-wal) file are gathered and handed to the system
// up to 128 KiB at a time. SQLite writes each log frame as two small writes; a bulk load's thousands of
// frames per commit would otherwise cost twice as many system calls.
//
// Gathered frames reach the file before the commit is published to other connections: SQLite
// publishes a commit through the shared-memory index, behind a memory barrier that is asked of
// the database file, and the gathered writes are written out there (and before any read, sync,
// truncation or size query of the log).
//
// A database file's memory mapping is the layer's too: SQLite gives its mapping up whenever another
// connection committed, and mapping the file again costs each page read after it a fault (the
// pages of a large file, thousands). The layer's mapping stays for the connection's life; at those
// moments it only learns the file's size anew, and hands out no page past it.
namespace docdb::sqlite {

/** The name to open connections with (sqlite3_open_v2's last argument); registered on first use. */
const char *bufferedLogVfs();

} // namespace docdb::sqlite
