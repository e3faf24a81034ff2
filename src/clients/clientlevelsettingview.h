#pragma once

#include "model/teamrecords.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QWidget>
#include <qcoro/qcorotask.h>

class ClientModel;
class ClientsData;
class Session;
class QDialog;
class QListView;

// The grade rows: name, and the thresholds in grey.
class ClientLevelListModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    void setLevels(const QList<ClientLevel> &levels);
    const QList<ClientLevel> &levels() const { return m_levels; }

private:
    QList<ClientLevel> m_levels;
};

// The team's client grades: every change is saved into the team's preferences at once; the
// backend re-grades existing clients on request.
class ClientLevelSettingView : public QWidget {
    Q_OBJECT
public:
    ClientLevelSettingView(
        Session &session, ClientsData &data, const QList<ClientLevel> &levelconf, QWidget *parent = nullptr);

    const QList<ClientLevel> &levelconf() const { return m_levelconf; }
    void setLevelconf(const QList<ClientLevel> &levels);
    void addLevel();
    // The editor's copy replaces the level of the same id, in place; nothing when it is gone.
    void commitLevel(const ClientLevel &level);
    void deleteLevel(const QString &id);
    QDialog *openEditor(int row);
    QCoro::Task<void> regrade();
    QListView *listView() const { return m_list; }

Q_SIGNALS:
    void dismissRequested();

protected:
    void showEvent(QShowEvent *event) override;

private:
    Session &m_session;
    ClientModel &m_clients;
    QList<ClientLevel> m_levelconf;
    ClientLevelListModel *m_model;
    QListView *m_list;
};
