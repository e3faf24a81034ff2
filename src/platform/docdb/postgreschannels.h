#pragma once

#include "platform/docdb/postgresconnection.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>

// Change announcements on a shared server with access rules. LISTEN needs no privilege, so what
// keeps a copy from hearing of other teams' documents is that it cannot name their channels: each
// team, each team's leadership and each person has a channel whose name is derived from a key only
// the owner reads, handed out by the server (postgreschannels.sql) only to connections bound to
// someone who may read what the channel announces. When a person leaves a team, or the team changes
// its leader or goes, the team's (or the leadership's) channel gets a new name, so a copy that heard
// it before hears nothing more.
namespace docdb::postgres {

/** True for a name LISTEN may take as it is: lower-case letters, digits and "_". */
bool isPlainChannelName(const QByteArray &name);

/**
 * True when a change of \a path may change which channels the person \a uid may hear: a team's
 * own document, or the person's own record.
 */
bool changesChannels(const QString &path, const QString &uid);

/** The private channels one listening connection follows, besides the public change channel. */
class ChannelSet {
public:
    /**
     * Asks the server which channels \a listener may hear now and follows exactly those. True when
     * the set changed (announcements may have been missed meanwhile).
     */
    Result<bool> refresh(Connection &listener);
    /** A new connection follows nothing yet. */
    void clear() { m_channels.clear(); }
    bool contains(const QByteArray &channel) const { return m_channels.contains(channel); }

private:
    QSet<QByteArray> m_channels;
};

} // namespace docdb::postgres
