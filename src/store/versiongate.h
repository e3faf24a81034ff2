#pragma once

#include <QJsonObject>
#include <optional>

// The release number of this build; it doubles as the team document's layout version.
inline constexpr double kReleaseVersion = 2.25;
// The one older team layout that the schema check upgrades.
inline constexpr double kOldTeamLayoutVersion = 2.23;

struct VersionGateDecision {
    bool newVersionAvailable = false;
    bool forceUpdate = false;

    bool operator==(const VersionGateDecision &) const = default;
};

// What the release document GLOBALS/Client announces. `data` is none when the document is missing.
// Only a number under "macOS" above the release counts; "forceUpdateMac" is read only then.
VersionGateDecision decideVersionGate(const std::optional<QJsonObject> &data);

// True when the loaded team still records the old layout version and must be repaired.
bool teamNeedsSchemaUpgrade(const QString &teamId, double teamVersion);
