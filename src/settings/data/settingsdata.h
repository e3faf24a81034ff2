#pragma once

#include "model/accountrecords.h"
#include "model/result.h"
#include "model/teamrecords.h"
#include "settings/data/settingsrules.h"

#include <QImage>
#include <QObject>
#include <optional>
#include <qcoro/qcorotask.h>

class FirestoreManager;

// The settings area's data: the writes of the team's preference and template, the next client
// number and the user's dashboard modules. A refused write is shown as a toast, and the published
// team goes back to what is stored, so no screen keeps showing a setting the team does not have.
class SettingsData : public QObject {
    Q_OBJECT
public:
    explicit SettingsData(FirestoreManager &store, QObject *parent = nullptr);

    // The published team's preference into its document, whole; no other field changes.
    Result<void> savePreference();
    // The rate page's leave: the presets as they are stored, then the preference.
    Result<void> saveRatePresets();
    // The published team's template into "invoiceSetting", whole.
    Result<void> saveTemplate();
    // The stored logo address alone, after an upload.
    Result<void> saveLogo(const QString &address);
    // Reduces the picture, has the upload signed for the published team's own logo path, puts it
    // there and stores its new address; each step's toast. Nothing for the demo team. The address,
    // or absent.
    QCoro::Task<std::optional<QString>> uploadLogo(QImage picture);

    // The client counter as stored; absent when the team has none (or it is no whole number).
    std::optional<qint64> loadNextClientId() const;
    // Writes the typed number as the next client number when it differs from the stored counter, in
    // one transaction with the counter and the clients' numbers, so it is never at or below a number
    // in use. Skip when nothing was written.
    // `shown` is the number the page showed: a text the user left as it was writes nothing, even when
    // another copy moved the counter on meanwhile.
    Result<settings::ClientNumberSave> saveNextClientId(const QString &text, std::optional<qint64> shown);

    // The signed-in user's dashboard modules, as the whole map; nothing for nobody or the demo user.
    Result<void> saveIndexModule(const IndexMoudulePref &modules);

    // True while a refused write puts the stored team back into the published one: edits are dropped
    // then, not kept over it.
    bool isRestoring() const { return m_restoring; }

private:
    // A failed write: the toast, and the published team as stored.
    void refused(const Error &error);

    FirestoreManager &m_store;
    bool m_restoring = false;
};
