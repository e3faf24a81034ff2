#pragma once

#include "model/brandrecords.h"
#include "model/teamrecords.h"
#include "platform/docdb/listener.h"
#include "store/storecontext.h"

#include <QObject>
#include <optional>
#include <qcoro/qcorotask.h>

// The team's brands (BRAND/<team>/Brand), shown in pickers: kept live by a listener in the direct
// mode, fetched once from the backend in the "api" mode, and cached under "cachedBrandList".
class BrandModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<Brand> brandList READ brandList WRITE setBrandList NOTIFY brandListChanged)
public:
    // Starts from the brands cached under "cachedBrandList" (an empty cached list counts as none).
    explicit BrandModel(const StoreContext &context, QObject *parent = nullptr);

    const QList<Brand> &brandList() const { return m_brandList; }
    void setBrandList(const QList<Brand> &brands);
    // A brand shown at once, before the database reports it (the picker's new brand).
    void appendBrand(const Brand &brand);
    const AppTeam &team() const { return m_team; }

    // Keeps the team; for a team with an id, starts the listener (direct mode) or the fetch ("api"
    // mode) and answers true. A team without id changes nothing else and answers false.
    bool setTeam(const AppTeam &team);
    void removeBrandListener();
    bool isListening() const;

    // The whole brand collection, decoded document by document (a bad one is left out alone).
    docdb::ListenerRegistration listenBrands();
    // The backend's list ("/brand"); a failure changes nothing.
    QCoro::Task<void> fetchBrandListFromApi();
    // Writes the brand whole, its name upper-cased. Refused without a team.
    Result<void> addBrand(const Brand &brand);

Q_SIGNALS:
    void brandListChanged();
    void changed();

private:
    void publish(const QList<Brand> &brands);

    StoreContext m_context;
    AppTeam m_team;
    QList<Brand> m_brandList;
    std::optional<docdb::ListenerRegistration> m_BrandListener;
};
