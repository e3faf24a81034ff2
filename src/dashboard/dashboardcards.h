#pragma once

#include "dashboard/data/cardrules.h"
#include "ui/modifiers.h"

#include <QWidget>

class DashboardData;
class Navigator;
class QHBoxLayout;
class Session;

// One tile of the dashboard cards: a symbol in a ring, a title and a line of two texts; green when
// its work is done. A click is the card's.
class IndexModuelCardView : public ui::Tappable {
    Q_OBJECT
public:
    explicit IndexModuelCardView(const ModuleTile &tile, QWidget *parent = nullptr);

    const ModuleTile &tile() const { return m_tile; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ModuleTile m_tile;
};

// A card of the home overview: a heading, a line under it and a row of tiles, each opening the
// drill-down of its module in a sheet. The tiles are worked out when the card comes on screen and
// again when what they count changes while it is shown.
class DashboardCard : public QWidget {
    Q_OBJECT
public:
    // \a follows is the data's signal that what the tiles count has changed.
    DashboardCard(Session &session, DashboardData &data, Navigator &navigator, const QString &title,
        const QString &subtitle, void (DashboardData::*follows)(), QWidget *parent = nullptr);

    QList<IndexModuelCardView *> tileViews() const;
    // How often the tiles were worked out.
    int computations() const { return m_computations; }
    // Opens the drill-down of a tile, as a click on it does; the sheet, or null for a tile that opens
    // nothing.
    QWidget *openModuleSheet(const ModuleTile &tile);
    void refresh();

protected:
    virtual QList<ModuleTile> computeTiles() = 0;
    // The sales records the drill-down of a tile starts from.
    virtual QList<ClientFinance> clientDataFor(const ModuleTile &) const { return {}; }
    void showEvent(QShowEvent *event) override;

    Session &m_session;
    DashboardData &m_data;

private:
    void scheduleRefresh();

    Navigator &m_navigator;
    QHBoxLayout *m_tiles;
    bool m_refreshQueued = false;
    int m_computations = 0;
};

// "效率&准确度": freight not shared out, purchases waiting too long, orders open too long.
class IndexProductiveView : public DashboardCard {
    Q_OBJECT
public:
    IndexProductiveView(
        Session &session, DashboardData &data, Navigator &navigator, QWidget *parent = nullptr);

protected:
    QList<ModuleTile> computeTiles() override;
};

// "客户洞见": the stored-value pool and last month's best clients.
class ClientInsightView : public DashboardCard {
    Q_OBJECT
public:
    ClientInsightView(Session &session, DashboardData &data, Navigator &navigator, QWidget *parent = nullptr);

protected:
    QList<ModuleTile> computeTiles() override;
    QList<ClientFinance> clientDataFor(const ModuleTile &tile) const override;

private:
    ClientInsights m_insights;
};
