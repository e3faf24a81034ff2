#pragma once

#include "model/result.h"

#include <QString>

// Makes the settings file (0600) and the data folder (0700) the user's alone, creating them when
// missing, so that other accounts on the computer read neither. Call once at start, after the
// application's names are set and before anything opens the settings or the data folder: the
// settings file keeps its permissions when it is rewritten later. Fails naming the path it could
// not make private.
Result<void> makeUserFilesPrivate();

// Creates the folder when missing and makes it the user's alone (0700), also when it existed.
bool makePrivateFolder(const QString &path);

// Where uploaded pictures are served from. The settings key "pictureHost" overrides the built-in
// default, so a team running its own object store can point the program at it.
inline constexpr char pictureHostSettingsKey[] = "pictureHost";
QString defaultPictureHost();
QString pictureHost();

// The maker's service account: a dissolved team passes to it, so the team document keeps a leader
// while no member is left.
inline constexpr char kServiceAccountId[] = "AIrsNQ6wN833LDO0B7KQNQpvxSvI";
