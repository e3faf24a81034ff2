#pragma once

#include "model/purchaserecords.h"
#include "model/shippingrecords.h"
#include "store/relaterecords.h"

#include <QString>
#include <QWidget>

class QListView;

// Controls one area embeds in its forms from another area, through the Navigator: the owning area's
// widget behind the few calls the embedding form makes.

// Binds a record's brand by its id; the user picks, clears or creates one.
class BrandChoice : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    // The bound brand id; empty for none.
    virtual QString selecteId() const = 0;
    // Binds an id from outside (another record shown) without reporting it; `knownName` shows while
    // the team's brands do not hold the id.
    virtual void setSelecteId(const QString &id, const QString &knownName) = 0;
    // The name the bound brand shows.
    virtual QString selectedName() const = 0;
    // Closes the brands offered for the typed text, as Escape does; false when none were offered.
    virtual bool dismissSuggestions() { return false; }

Q_SIGNALS:
    // The user bound another brand, or cleared it.
    void selecteIdChanged(const QString &id);
};

// Binds a record's client by the client's document id (never the client number); the user searches
// the team's clients, chooses one, clears the choice or creates a client.
class ClientChoice : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    // The bound client's document id; empty for none.
    virtual QString selectedClientId() const = 0;
    // Binds an id from outside (another record shown) without reporting it.
    virtual void setSelectedClientId(const QString &id) = 0;

Q_SIGNALS:
    // The user chose another client, created one, or cleared the choice.
    void selectedClientIdChanged(const QString &id);
};

// The report centre a page embeds for its month: the page's month moves it, and its own month choice
// asks the page to move.
class ReportCentre : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    virtual void setFhysicalMonth(const QString &month) = 0;

Q_SIGNALS:
    void fhysicalMonthChanged(const QString &month);
};

// The shipment chip of one line item: busy until its page has read the line item's shipment, then
// the shipment (a tap asks the page to show it) or the creation of one.
class ShipmentChip : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    virtual void setShipping(const Shipping &shipping) = 0;
    virtual void setParentDataLoaded(bool loaded) = 0;

Q_SIGNALS:
    void showShippingChanged(bool show);
};

// A client's related records under the client page: its line items, shipments or documents.
class ClientRecordsPanel : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    // Shows the first page of \a tab ("order", "shipping", "receipt") for the client.
    virtual void showRecords(const QString &clientId, const QString &tab) = 0;
};

// Related records drawn as the compact rows of the area that owns them: a client's line items, its
// manifests with their line items and shipments, or its documents. The holder fills the rows and
// attaches its own actions to the list's clicks and context menu.
class RelatedRows : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    virtual void setRecords(const RelateRecords &records) = 0;
    virtual QListView *list() const = 0;
};

// Purchase orders drawn as the purchase list's cards. The holder fills them and attaches its own
// action to the list's clicks.
class PurchaseRows : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    virtual void setPurchases(const QList<PurchaseOrder> &purchases) = 0;
    virtual QListView *list() const = 0;
};
