#pragma once

// What the load bench's coordinator and its copies share: the clock, the write kinds and the lines
// of a copy's log.

#include <QByteArray>
#include <QString>
#include <ctime>

namespace load {

// Microseconds of the machine's monotonic clock: one clock for every process of the run.
inline qint64 nowMicros()
{
    timespec t {};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return qint64(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

inline qint64 threadCpuMicros()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

// The kinds of write, each through its area's own operation.
enum class Kind { NewOrder, LineItemEdit, ClientEdit, Shipment, LedgerEntry };

inline const char *kindName(Kind kind)
{
    switch (kind) {
    case Kind::NewOrder:
        return "order";
    case Kind::LineItemEdit:
        return "item";
    case Kind::ClientEdit:
        return "client";
    case Kind::Shipment:
        return "shipment";
    case Kind::LedgerEntry:
        return "ledger";
    }
    return "?";
}

// A copy's log, one line per event, appended with write(2) so that a copy killed with SIGKILL keeps
// every line it wrote:
//   I <token> <kind> <start> <key>                         the write is about to be made
//   A <token> <kind> <start> <ack> <cpu> <online> <key>    it was acknowledged; key names what it changed
//   F <token> <kind> <start> <code> <message>              it failed
//   S <token> <seen> <incarnation>                         another copy's write reached a list here
// Times in nowMicros(), cpu in the writing thread's microseconds.
inline const QString TokenPrefix = QStringLiteral("w");

// A shipment is known by its id, which its operation makes.
inline QString shipmentToken(const QString &shippingId)
{
    return QStringLiteral("ship:") + shippingId;
}

inline QString teamId()
{
    return QStringLiteral("loadteam");
}

inline QString uidOf(int copy)
{
    return QStringLiteral("p%1").arg(copy, 3, 10, QLatin1Char('0'));
}

// The observer who reads the server's lists at the end.
constexpr int ObserverCopy = 999;

} // namespace load
