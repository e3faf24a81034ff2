#pragma once

#include "model/brandrecords.h"
#include "model/teamrecords.h"
#include "platform/docdb/listener.h"
#include "store/storecontext.h"

#include <QObject>
#include <optional>

// The team's brands, shown in pickers.
class BrandModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<Brand> brandList READ brandList WRITE setBrandList NOTIFY brandListChanged)
public:
    // Starts from the brands cached under "cachedBrandList".
    explicit BrandModel(const StoreContext &context, QObject *parent = nullptr);

    const QList<Brand> &brandList() const { return m_brandList; }
    void setBrandList(const QList<Brand> &brands);
    const AppTeam &team() const { return m_team; }

    // Keeps the team for the brand operations; false (and nothing kept) for a team without id.
    bool setTeam(const AppTeam &team);
    void removeBrandListener();

Q_SIGNALS:
    void brandListChanged();
    void changed();

private:
    StoreContext m_context;
    AppTeam m_team;
    QList<Brand> m_brandList;
    std::optional<docdb::ListenerRegistration> m_BrandListener;
};
