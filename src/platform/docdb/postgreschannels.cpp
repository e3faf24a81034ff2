/*
 * Keeps one listening connection subscribed to the channels the server names for it. refresh()
 * fetches the names, drops those isPlainChannelName() refuses and the public channel, and sends
 * only the differences from the set kept from last time. That set is replaced only after the
 * statements succeed, so a failed refresh is worked out again from the old one.
 */
#include "platform/docdb/postgreschannels.h"

#include "platform/docdb/postgressql.h"

#include <QRegularExpression>

namespace docdb::postgres {

bool isPlainChannelName(const QByteArray &name)
{
    // One leading character plus up to 62 more gives 63, the longest identifier PostgreSQL keeps
    // by default.
    static const QRegularExpression plain(QStringLiteral("^[a-z_][a-z0-9_]{0,62}$"));
    return plain.match(QString::fromLatin1(name)).hasMatch();
}

bool changesChannels(const QString &path, const QString &uid)
{
    const QStringList segments = path.split(u'/');
    if (segments.size() != 2) return false;
    return segments.at(0) == u"TEAM"
        || (!uid.isEmpty() && segments.at(0) == u"USER" && segments.at(1) == uid);
}

Result<bool> ChannelSet::refresh(Connection &listener)
{
    auto rows = listener.exec("SELECT c FROM vemor_listen_channels() AS c");
    if (!rows) return rows.error();
    QSet<QByteArray> wanted;
    for (int row = 0; row < rows->rows(); ++row) {
        const QByteArray name = rows->bytes(row, 0);
        // The name goes into the statement's text; only the server's own form is taken.
        if (isPlainChannelName(name) && name != ChangeChannel) wanted.insert(name);
    }
    if (wanted == m_channels) return false;
    QList<Statement> statements;
    for (const QByteArray &name : std::as_const(wanted)) {
        if (!m_channels.contains(name)) statements.append({"LISTEN \"" + name + '"', {}});
    }
    for (const QByteArray &name : std::as_const(m_channels)) {
        if (!wanted.contains(name)) statements.append({"UNLISTEN \"" + name + '"', {}});
    }
    // Several statements run as one implicit transaction, so an error leaves the server's
    // subscriptions as m_channels still describes them.
    auto done = listener.execPipeline(statements);
    if (!done) return done.error();
    m_channels = wanted;
    return true;
}

} // namespace docdb::postgres
