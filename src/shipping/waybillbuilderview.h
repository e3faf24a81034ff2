#pragma once

#include "model/labelrecords.h"
#include "model/shippingrecords.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QSet>
#include <QStyledItemDelegate>
#include <QWidget>
#include <qcoro/qcorotask.h>

class Session;
class ShippingData;
class QDialog;
class QLabel;
class QLineEdit;
class QListView;
class QStackedLayout;

namespace ui {
class Button3;
}

// The builder's drafts with the courier's verdict on each address and the setting they show with.
class WaybillDraftModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit WaybillDraftModel(QObject *parent = nullptr);

    void setDrafts(const QList<ShippingLabel> &labels);
    void setPrecheck(const QList<PreCheckShippingLabelResult> &results);
    void setSetting(const LabelSetting &setting);
    const QList<ShippingLabel> &labels() const { return m_labels; }
    const ShippingLabel &labelAt(int row) const { return m_labels.at(row); }
    const LabelSetting &setting() const { return m_setting; }
    std::optional<PreCheckShippingLabelResult> precheckAt(int row) const;

    // A tap on the card: selects or deselects, never a draft the courier refused.
    void toggleSelected(int row);
    void flipSpeed(int row);
    void flipPayParty(int row);
    void setInsure(int row, qint64 insure);
    void setQty(int row, int item, qint64 qty);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    void changed(int row);

    QList<ShippingLabel> m_labels;
    QList<PreCheckShippingLabelResult> m_precheck;
    LabelSetting m_setting;
};

// A draft's card: the receiver, each line item with its quantity, then the courier's refusal or the
// insured value, speed and payer chips. Green while selected.
class WaybillDraftDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    enum class Zone { card, qty, insure, speed, payParty };
    struct Hit {
        Zone zone = Zone::card;
        int item = -1;
    };

    WaybillDraftDelegate(WaybillDraftModel &model, QListView &view);

    Hit hitAt(const QRect &card, int row, const QPoint &point) const;
    int cardWidth() const;
    static int cardHeight(const ShippingLabel &label);

    void paint(
        QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    WaybillDraftModel &m_model;
    QListView &m_view;
};

// The team's courier label defaults: the sender's address, payer, contents description and speed.
class LabelSettingView : public QWidget {
    Q_OBJECT
public:
    LabelSettingView(LabelSetting initial, QWidget *parent = nullptr);

    LabelSetting setting() const;
    void flipPayParty();
    void flipDescriptionLevel();
    void flipSpeed();

Q_SIGNALS:
    void changed(const LabelSetting &setting);
    void saveRequested(const LabelSetting &setting);
    void finished();

private:
    void refreshChips();

    LabelSetting m_setting;
    QLineEdit *m_name;
    QLineEdit *m_phone;
    QLineEdit *m_province;
    QLineEdit *m_city;
    QLineEdit *m_address;
    ui::Button3 *m_payParty;
    ui::Button3 *m_description;
    ui::Button3 *m_speed;
};

// Builds SF Express e-waybill drafts from a shipment's manifests (one per delivery address) with the
// team's label setting, has the courier pre-check their addresses and places the selected ones one
// after another through the backend. Emits `finished` when closed or when every placement succeeded.
class SFWayBillView : public QWidget {
    Q_OBJECT
public:
    SFWayBillView(Session &session, ShippingData &data, QList<Manifest> manifests, QWidget *parent = nullptr);

    WaybillDraftModel *model() const { return m_model; }
    QListView *list() const { return m_list; }
    QString pickupText() const;
    bool placing() const { return m_placing; }

    // Reads the setting (the team's document first), rebuilds the drafts and pre-checks them.
    QCoro::Task<void> loadLabels();
    // Places the selected drafts not placed yet; a second tap while a run goes is ignored.
    QCoro::Task<void> createSelectedLabels();
    QDialog *openLabelSetting();
    // Saves the setting for the team (the team's document and this device's copy), then reloads.
    QCoro::Task<void> saveLabelSetting(LabelSetting setting);

Q_SIGNALS:
    void finished();
    void loaded();
    void placed();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void cardClicked(const QModelIndex &index, const QPoint &point);
    void editNumber(const QString &title, qint64 value, std::function<void(qint64)> apply);
    void setSetting(const LabelSetting &setting);
    QString settingCacheKey() const;

    Session &m_session;
    ShippingData &m_data;
    QList<Manifest> m_manifests;
    WaybillDraftModel *m_model;
    WaybillDraftDelegate *m_delegate;
    QListView *m_list;
    QLabel *m_pickup;
    QStackedLayout *m_stack;
    QSet<QString> m_placedIds;
    bool m_placing = false;
    bool m_loadedOnce = false;
};
