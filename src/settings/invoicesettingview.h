#pragma once

#include "model/teamrecords.h"

#include <QImage>
#include <QWidget>
#include <qcoro/qcorotask.h>

class QDialog;
class QListView;
class QStandardItemModel;
class Session;
class SettingsData;

// The team's document template: a row per field in three sections; a row opens its editor in a
// sheet. Edits go into the published team at once; every close of the sheet stores the template.
class InvoiceSettingView : public QWidget {
    Q_OBJECT
public:
    InvoiceSettingView(Session &session, SettingsData &data, QWidget *parent = nullptr);

    static QStringList generalField();
    static QStringList invoiceField();
    static QStringList receiptField();

    QListView *rows() const { return m_rows; }
    // Opens the editor of a row in the sheet; the sheet stores the template when it closes.
    QDialog *openSetting(const QString &setting);
    QString setting() const { return m_setting; }

    // The extra service's price as typed: anything but digits and points goes from both ends.
    void filterPrice(const QString &text);
    void clearExtraItem();
    // A picture chosen for the logo: uploaded, and its address stored once the upload succeeds.
    QCoro::Task<void> logoPicked(QImage picture);

private:
    QWidget *editorFor(const QString &setting);
    void edit(const std::function<void(InvoiceSetting &)> &change);
    const InvoiceSetting &invoicesetting() const;

    Session &m_session;
    SettingsData &m_data;
    QString m_setting;
    QStandardItemModel *m_model;
    QListView *m_rows;
};
