/*
 * Turns a release document into update flags and decides, by exact version match, whether a loaded
 * team needs upgrading; neither function keeps state.
 */
#include "store/versiongate.h"

VersionGateDecision decideVersionGate(const std::optional<QJsonObject> &data)
{
    VersionGateDecision decision;
    if (!data) return decision;
    const QJsonValue announced = data->value(QLatin1String("macOS"));
    if (!announced.isDouble() || !(announced.toDouble() > kReleaseVersion)) return decision;
    decision.newVersionAvailable = true;
    const QJsonValue force = data->value(QLatin1String("forceUpdateMac"));
    // Only a JSON boolean counts: a 1 or "true" leaves this false.
    decision.forceUpdate = force.isBool() && force.toBool();
    return decision;
}

bool teamNeedsSchemaUpgrade(const QString &teamId, double teamVersion)
{
    return !teamId.isEmpty() && teamVersion == kOldTeamLayoutVersion;
}
