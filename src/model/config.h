#pragma once

#include <QString>

// Where uploaded pictures are served from. The settings key "pictureHost" overrides the built-in
// default, so a team running its own object store can point the program at it.
inline constexpr char pictureHostSettingsKey[] = "pictureHost";
QString defaultPictureHost();
QString pictureHost();

// The maker's service account: a dissolved team passes to it, so the team document keeps a leader
// while no member is left.
inline constexpr char kServiceAccountId[] = "AIrsNQ6wN833LDO0B7KQNQpvxSvI";
