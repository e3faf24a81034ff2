#pragma once

#include "maintenance/data/supportrules.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>

class MaintenanceData;
class Navigator;
class QCheckBox;
class QStackedWidget;
class Session;

namespace ui {
class pickerMac;
class textFieldLong;
class textFieldView4;
} // namespace ui

// The ticket form shown as a sheet from the support page: category pickers, contact, the switch that
// attaches the support key, the message and "发送". Its entries live as long as the page.
class SupportTicketForm : public QWidget {
    Q_OBJECT
public:
    SupportTicketForm(support::Form &form, bool &sendWithTechKey, QWidget *parent = nullptr);

Q_SIGNALS:
    void sendRequested();
    void closeRequested();

private:
    void followCategory();

    support::Form &m_form;
    ui::pickerMac *m_helpCategory;
    ui::pickerMac *m_bugPlace;
    ui::pickerMac *m_platform;
    QCheckBox *m_withKey;
};

// The support page: step one makes the team's support key; step two sends a ticket or opens the
// customer-service chat with the key on the clipboard.
class CustomerServiceView : public QWidget {
    Q_OBJECT
public:
    CustomerServiceView(
        Session &session, MaintenanceData &data, Navigator &navigator, QWidget *parent = nullptr);

    bool haveSupportKey() const { return m_haveSupportKey; }
    const support::Form &form() const { return m_form; }
    // The ticket sheet while it is open.
    QWidget *ticketSheet() const { return m_sheet; }

    void makeSupportKey();
    void toggleEmail();
    void openChat();
    void sendTicket();

Q_SIGNALS:
    void haveSupportKeyChanged(bool have);
    void ticketSent(bool ok);

private:
    QWidget *buildStepOne();
    QWidget *buildStepTwo();

    Session &m_session;
    MaintenanceData &m_data;
    QStackedWidget *m_steps;
    QWidget *m_downloadButton = nullptr;
    QWidget *m_versionLine = nullptr;
    QPointer<QDialog> m_sheet;
    support::Form m_form = support::initialForm();
    bool m_sendWithTechKey = false;
    bool m_haveSupportKey = false;
};
