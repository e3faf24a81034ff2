#pragma once

#include "model/clientrecords.h"

#include <QPointer>
#include <QWidget>
#include <qcoro/qcorotask.h>

class ClientModel;
class ClientsData;
class QCheckBox;
class QLabel;
class QMessageBox;
class QStackedLayout;
class QTabBar;
class Session;

namespace ui {
class textFieldView1;
}

// The client form: name, number, other id, e-mail, the two switches and the addresses, with address
// recognition from the clipboard, archiving and deletion. It edits its copy of the page's client
// (reported through clientEdited) and saves the whole client when it is finished, if it changed.
class ClientInfoEditingView : public QWidget {
    Q_OBJECT
public:
    ClientInfoEditingView(Session &session, ClientsData &data, const Client &client, int addressPicker,
        QWidget *parent = nullptr);

    const Client &client() const { return m_client; }
    // A newer copy from the page (its listener); keeps the selected address inside the list.
    void setClient(const Client &client);
    int addressPicker() const { return m_addressPicker; }
    bool isChanged() const { return m_update; }
    bool isDeleted() const { return m_deleted; }
    bool defaultSwitchVisible() const;

    void selectAddress(int index);
    void addAddress();
    void removeSelectedAddress();
    void setClientIdText(const QString &text);
    QCoro::Task<void> recognizeAddress();
    // The recognised address replaces the selected one and the client is saved.
    void fillRecognizedAddress();
    void archive();
    QCoro::Task<void> deleteClient();
    // Saves when changed (never a deleted client), then marks the first address default when none is.
    void finish();

    const ClientAddress &recognizedAddress() const { return m_tempAddress; }
    QMessageBox *recognitionDialog() const;

Q_SIGNALS:
    void clientEdited(const Client &client);
    void closeRequested();

private:
    void build();
    void refresh();
    void changed();
    ClientAddress &selected();
    void openActions();

    Session &m_session;
    ClientModel &m_clients;
    Client m_client;
    int m_addressPicker = 0;
    ClientAddress m_tempAddress;
    bool m_update = false;
    bool m_deleted = false;
    bool m_refreshing = false;

    ui::textFieldView1 *m_name = nullptr;
    ui::textFieldView1 *m_clientId = nullptr;
    ui::textFieldView1 *m_email = nullptr;
    ui::textFieldView1 *m_sqlId = nullptr;
    QCheckBox *m_active = nullptr;
    QCheckBox *m_notify = nullptr;
    QTabBar *m_segments = nullptr;
    ui::textFieldView1 *m_recipient = nullptr;
    ui::textFieldView1 *m_phone = nullptr;
    ui::textFieldView1 *m_province = nullptr;
    ui::textFieldView1 *m_city = nullptr;
    ui::textFieldView1 *m_street = nullptr;
    ui::textFieldView1 *m_photoId = nullptr;
    QCheckBox *m_isDefault = nullptr;
    QPointer<QMessageBox> m_recognition;
};
