#pragma once

#include "model/decimal.h"

#include <QWidget>

class QListView;
class QStandardItemModel;
class QVBoxLayout;
class Session;

// The exchange-rate defaults: the source of a new order's first rate and the preset rates offered
// when a rate is changed by hand. Edits go into the published team at once; the settings screen
// stores them when the page leaves.
class RateSettingView : public QWidget {
    Q_OBJECT
public:
    explicit RateSettingView(Session &session, QWidget *parent = nullptr);

    // The sources in grid order.
    static QStringList sources();
    QListView *sourceGrid() const { return m_sources; }

    void chooseInitialRateSource(const QString &source);
    void addRatePreset();
    void deleteRatePreset(int index);
    void editRatePreset(int index, const Decimal &rate);
    int presetRows() const;

private:
    void refresh();
    void rebuildPresets();

    Session &m_session;
    QStandardItemModel *m_sourceModel;
    QListView *m_sources;
    QVBoxLayout *m_presets;
    QList<Decimal> m_shown;
};
