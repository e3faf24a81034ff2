#include "platform/docdb/sqlitevfs.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <sqlite3.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace docdb::sqlite {

namespace {

// Gathered log bytes written out at once: the platform's file writes less than 128 KiB a call.
constexpr size_t GatherLimit = 0x1ffff;
// A log frame's header; bytes 4 to 7 are non-zero only in a commit's last frame.
constexpr int FrameHeaderBytes = 24;
constexpr sqlite3_int64 LogHeaderBytes = 32;

sqlite3_vfs *base = nullptr;
sqlite3_vfs layer;

// A database file's pages read through a memory mapping that this layer keeps: SQLite gives up its
// mapping whenever another connection committed, and making it again costs every page read after
// it a fault. This one stays; only the file's size is learnt anew, and no page past it is handed out.
struct Mapping {
    int fd = -1; // the platform file's descriptor; -1: the platform maps the file itself
    sqlite3_int64 limit = 0; // bytes that may be mapped (mmap_size); 0: none
    char *base = nullptr; // limit bytes of address space over the file, made on the first read
    sqlite3_int64 size = 0; // bytes of the file known to exist
    int pagesOut = 0; // pages handed out and not yet given back
};

struct File {
    sqlite3_file self; // first, as SQLite sees it
    sqlite3_file *real; // the platform's file, in the same allocation
    File *log = nullptr; // a database file's open log
    File *database = nullptr; // a log's database file
    std::vector<char> *gathered = nullptr; // a log's unwritten bytes
    sqlite3_int64 gatheredAt = 0; // their offset in the log
    bool commitPageNext = false;
    Mapping map; // a database file's
};

constexpr int RealOffset = int((sizeof(File) + 7) & ~size_t(7));

File *fileOf(sqlite3_file *file)
{
    return reinterpret_cast<File *>(file);
}

// The platform's file begins with its methods, its file layer, its lock record and its descriptor,
// as it has for a decade of SQLite versions; the descriptor is used only when it is the file that
// \a name names, else the platform keeps mapping the file itself.
int descriptorOf(sqlite3_file *real, const char *name)
{
    struct PlatformFileStart {
        const sqlite3_io_methods *methods;
        sqlite3_vfs *vfs;
        void *inode;
        int fd;
    };
    if (!name) return -1;
    const auto *start = reinterpret_cast<const PlatformFileStart *>(real);
    struct stat opened { };
    struct stat named { };
    if (start->vfs != base || start->fd < 0 || ::fstat(start->fd, &opened) != 0 || ::stat(name, &named) != 0)
        return -1;
    if (!S_ISREG(opened.st_mode) || opened.st_dev != named.st_dev || opened.st_ino != named.st_ino) return -1;
    return start->fd;
}

// The file's size now, at most the mapping's; -1 when it cannot be told.
sqlite3_int64 mappableSize(const Mapping &map)
{
    struct stat now { };
    if (::fstat(map.fd, &now) != 0) return -1;
    return std::min<sqlite3_int64>(now.st_size, map.limit);
}

void unmap(Mapping &map)
{
    if (map.base) ::munmap(map.base, size_t(map.limit));
    map.base = nullptr;
    map.size = 0;
}

int writeOut(File *f)
{
    if (!f->gathered || f->gathered->empty()) return SQLITE_OK;
    const int rc
        = f->real->pMethods->xWrite(f->real, f->gathered->data(), int(f->gathered->size()), f->gatheredAt);
    // Kept on failure: the next flush tries again, and nothing was published meanwhile.
    if (rc == SQLITE_OK) f->gathered->clear();
    return rc;
}

int xClose(sqlite3_file *file)
{
    File *f = fileOf(file);
    int rc = writeOut(f);
    if (f->database) f->database->log = nullptr;
    if (f->log) f->log->database = nullptr;
    delete f->gathered;
    f->gathered = nullptr;
    unmap(f->map);
    const int closed = f->real->pMethods ? f->real->pMethods->xClose(f->real) : SQLITE_OK;
    return rc != SQLITE_OK ? rc : closed;
}

int xRead(sqlite3_file *file, void *out, int amount, sqlite3_int64 offset)
{
    File *f = fileOf(file);
    if (const int rc = writeOut(f); rc != SQLITE_OK) return rc;
    // Pages a write reads come from the mapping too, as the platform's file reads its own: a copy
    // instead of a call to the system for each.
    const Mapping &map = f->map;
    if (map.base && offset >= 0 && amount > 0 && offset + amount <= map.size) {
        std::memcpy(out, map.base + offset, size_t(amount));
        return SQLITE_OK;
    }
    return f->real->pMethods->xRead(f->real, out, amount, offset);
}

int xWrite(sqlite3_file *file, const void *data, int amount, sqlite3_int64 offset)
{
    File *f = fileOf(file);
    if (!f->gathered) return f->real->pMethods->xWrite(f->real, data, amount, offset);
    std::vector<char> &gathered = *f->gathered;
    if (size_t(amount) > GatherLimit) {
        if (const int rc = writeOut(f); rc != SQLITE_OK) return rc;
        return f->real->pMethods->xWrite(f->real, data, amount, offset);
    }
    if (!gathered.empty()
        && (offset != f->gatheredAt + sqlite3_int64(gathered.size())
            || gathered.size() + amount > GatherLimit)) {
        if (const int rc = writeOut(f); rc != SQLITE_OK) return rc;
    }
    if (gathered.empty()) {
        f->gatheredAt = offset;
        if (gathered.capacity() == 0) gathered.reserve(GatherLimit);
    }
    const char *bytes = static_cast<const char *>(data);
    gathered.insert(gathered.end(), bytes, bytes + amount);
    // The page after a commit frame's header ends the commit's frames: they are written now, where
    // a failure still fails the commit, and not first at the barrier that publishes them.
    if (std::exchange(f->commitPageNext, false)) return writeOut(f);
    if (amount == FrameHeaderBytes && offset >= LogHeaderBytes) {
        static constexpr char none[4] = {0, 0, 0, 0};
        f->commitPageNext = std::memcmp(bytes + 4, none, 4) != 0;
    }
    return SQLITE_OK;
}

int xTruncate(sqlite3_file *file, sqlite3_int64 size)
{
    File *f = fileOf(file);
    if (const int rc = writeOut(f); rc != SQLITE_OK) return rc;
    // No page past the new end is handed out from here on.
    f->map.size = std::min(f->map.size, size);
    return f->real->pMethods->xTruncate(f->real, size);
}

int xSync(sqlite3_file *file, int flags)
{
    File *f = fileOf(file);
    if (const int rc = writeOut(f); rc != SQLITE_OK) return rc;
    return f->real->pMethods->xSync(f->real, flags);
}

int xFileSize(sqlite3_file *file, sqlite3_int64 *size)
{
    File *f = fileOf(file);
    if (const int rc = writeOut(f); rc != SQLITE_OK) return rc;
    return f->real->pMethods->xFileSize(f->real, size);
}

int xLock(sqlite3_file *file, int level)
{
    return fileOf(file)->real->pMethods->xLock(fileOf(file)->real, level);
}

int xUnlock(sqlite3_file *file, int level)
{
    return fileOf(file)->real->pMethods->xUnlock(fileOf(file)->real, level);
}

int xCheckReservedLock(sqlite3_file *file, int *out)
{
    return fileOf(file)->real->pMethods->xCheckReservedLock(fileOf(file)->real, out);
}

int xFileControl(sqlite3_file *file, int op, void *arg)
{
    File *f = fileOf(file);
    if (const int rc = writeOut(f); rc != SQLITE_OK) return rc;
    if (op == SQLITE_FCNTL_MMAP_SIZE && f->map.fd >= 0) {
        // The mapping is this layer's: the platform's file is never asked to map.
        auto *limit = static_cast<sqlite3_int64 *>(arg);
        const sqlite3_int64 wanted = *limit;
        *limit = f->map.limit;
        if (wanted >= 0 && wanted != f->map.limit && f->map.pagesOut == 0) {
            unmap(f->map);
            f->map.limit = wanted;
        }
        return SQLITE_OK;
    }
    return f->real->pMethods->xFileControl(f->real, op, arg);
}

int xSectorSize(sqlite3_file *file)
{
    return fileOf(file)->real->pMethods->xSectorSize(fileOf(file)->real);
}

int xDeviceCharacteristics(sqlite3_file *file)
{
    return fileOf(file)->real->pMethods->xDeviceCharacteristics(fileOf(file)->real);
}

int xShmMap(sqlite3_file *file, int region, int size, int extend, void volatile **out)
{
    return fileOf(file)->real->pMethods->xShmMap(fileOf(file)->real, region, size, extend, out);
}

int xShmLock(sqlite3_file *file, int offset, int n, int flags)
{
    return fileOf(file)->real->pMethods->xShmLock(fileOf(file)->real, offset, n, flags);
}

void xShmBarrier(sqlite3_file *file)
{
    // Asked of the database file around every change of the shared index: a frame it is about to
    // name must be in the log by then. A commit's frames were written at its last page already.
    File *f = fileOf(file);
    if (f->log) (void)writeOut(f->log);
    f->real->pMethods->xShmBarrier(f->real);
}

int xShmUnmap(sqlite3_file *file, int deleteFlag)
{
    return fileOf(file)->real->pMethods->xShmUnmap(fileOf(file)->real, deleteFlag);
}

int xFetch(sqlite3_file *file, sqlite3_int64 offset, int amount, void **out)
{
    File *f = fileOf(file);
    Mapping &map = f->map;
    if (map.fd < 0) return f->real->pMethods->xFetch(f->real, offset, amount, out);
    *out = nullptr;
    if (map.limit <= 0 || offset < 0 || amount <= 0) return SQLITE_OK;
    if (!map.base) {
        // The whole limit at once, whatever the file's size: the file grows into it, so the mapping
        // never moves while pages of it are out. A failure leaves the reads to the file.
        void *made = ::mmap(nullptr, size_t(map.limit), PROT_READ, MAP_SHARED, map.fd, 0);
        if (made == MAP_FAILED) return SQLITE_OK;
        map.base = static_cast<char *>(made);
        map.size = 0;
    }
    // A page past the known end: the file may have grown (this connection's own copy of its log).
    if (offset + amount > map.size) map.size = std::max<sqlite3_int64>(mappableSize(map), 0);
    if (offset + amount > map.size) return SQLITE_OK;
    *out = map.base + offset;
    ++map.pagesOut;
    return SQLITE_OK;
}

int xUnfetch(sqlite3_file *file, sqlite3_int64 offset, void *page)
{
    File *f = fileOf(file);
    Mapping &map = f->map;
    if (map.fd < 0) return f->real->pMethods->xUnfetch(f->real, offset, page);
    if (page) {
        --map.pagesOut;
        return SQLITE_OK;
    }
    // SQLite asks to give the mapping up, no page being out, whenever the file may have changed
    // under it (another connection's commit): its size is learnt anew instead. A shared mapping
    // shows every change made to the pages it holds.
    const sqlite3_int64 size = map.base ? mappableSize(map) : 0;
    if (size < 0)
        unmap(map);
    else
        map.size = size;
    return SQLITE_OK;
}

const sqlite3_io_methods methods = {
    3,
    xClose,
    xRead,
    xWrite,
    xTruncate,
    xSync,
    xFileSize,
    xLock,
    xUnlock,
    xCheckReservedLock,
    xFileControl,
    xSectorSize,
    xDeviceCharacteristics,
    xShmMap,
    xShmLock,
    xShmBarrier,
    xShmUnmap,
    xFetch,
    xUnfetch,
};

int xOpen(sqlite3_vfs *, const char *name, sqlite3_file *file, int flags, int *outFlags)
{
    // Only the database file (for its barrier) and its log are wrapped; the others are the
    // platform's own, opened in place.
    if (!(flags & (SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_WAL)))
        return base->xOpen(base, name, file, flags, outFlags);
    File *f = new (file) File {};
    f->real = reinterpret_cast<sqlite3_file *>(reinterpret_cast<char *>(file) + RealOffset);
    f->real->pMethods = nullptr;
    const int rc = base->xOpen(base, name, f->real, flags, outFlags);
    if (rc != SQLITE_OK) {
        // SQLite closes a file whose methods are set even when opening it failed.
        f->self.pMethods = f->real->pMethods ? &methods : nullptr;
        return rc;
    }
    // The layer's table must offer what the platform's file does, and no more.
    if (f->real->pMethods->iVersion < methods.iVersion) {
        f->real->pMethods->xClose(f->real);
        f->self.pMethods = nullptr;
        return SQLITE_CANTOPEN;
    }
    f->self.pMethods = &methods;
    if (flags & SQLITE_OPEN_MAIN_DB) f->map.fd = descriptorOf(f->real, name);
    if (flags & SQLITE_OPEN_WAL) {
        f->gathered = new std::vector<char>();
        auto *database = reinterpret_cast<File *>(sqlite3_database_file_object(name));
        if (database && database->self.pMethods == &methods) {
            database->log = f;
            f->database = database;
        }
    }
    return SQLITE_OK;
}

} // namespace

const char *bufferedLogVfs()
{
    static const char *const name = [] {
        base = sqlite3_vfs_find(nullptr);
        layer = *base;
        layer.zName = "vemor-buffered-log";
        layer.szOsFile = RealOffset + base->szOsFile;
        layer.pNext = nullptr;
        layer.xOpen = xOpen;
        sqlite3_vfs_register(&layer, 0);
        return layer.zName;
    }();
    return name;
}

} // namespace docdb::sqlite
