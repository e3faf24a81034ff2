#pragma once

#include "model/clientrecords.h"
#include "model/documentrecords.h"

#include <QAbstractListModel>
#include <QList>
#include <QPointer>

class QualityControlState;

// The gallery's line-item tiles, one per line item in the gallery's order.
class QualityControlLineItemModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        IdRole = Qt::UserRole + 1, // line-item id
        SelectedRole, // the grid shows this line item's pictures
        CountRole, // its pictures, as last read
        ImageRole, // picture address
        BrandRole,
        DetailRole, // description and the first size notation
        ClientLabelRole,
    };

    explicit QualityControlLineItemModel(QualityControlState *state, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    // Each tile keeps the client it last found; one that leaves the client list stays shown.
    void lookUpClients();
    void refreshAll(const QList<int> &roles);

    QPointer<QualityControlState> m_state;
    QList<Client> m_clients;
};

// The picture grid: the add tile (while a line item is selected), then the selected line item's
// pictures, newest first.
class QualityControlPictureModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        IsAddTileRole = Qt::UserRole + 1,
        IdRole, // document id
        UrlRole,
        DaysLeftRole, // of the one-year retention
        MarkedRole, // selected for deletion
        DeleteModeRole,
    };

    explicit QualityControlPictureModel(QualityControlState *state, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    bool hasAddTile() const;
    // The picture of a row; none for the add tile.
    const Document *pictureAt(int row) const;

private:
    void rebuild();

    QPointer<QualityControlState> m_state;
    bool m_addTile = false;
    QList<Document> m_pictures;
};
