#pragma once

#include <QWidget>

class DocumentEditing;
class QCalendarWidget;
class QCheckBox;
class Session;

namespace ui {
class RealTimeTextField;
class currencyTextFieldView;
} // namespace ui

// The page of one stored document: its picture (or PDF mark) beside the editor of its date, amount,
// tax switch, issuer and number. A double click previews the file in the desktop's viewer;
// "保存至本地" saves a copy. Edits go to the working copy; the page's holder saves it when it goes.
class SingleReceiptView : public QWidget {
    Q_OBJECT
public:
    SingleReceiptView(Session &session, DocumentEditing *editing, QWidget *parent = nullptr);

    QCalendarWidget *datePicker() const { return m_date; }
    ui::currencyTextFieldView *amountField() const { return m_amount; }
    QCheckBox *taxSwitch() const { return m_tax; }
    ui::RealTimeTextField *issuerField() const { return m_issuer; }
    ui::RealTimeTextField *numberField() const { return m_number; }

    void preview();
    void saveToDisk();

Q_SIGNALS:
    // A picture was saved: the page is done.
    void dismissRequested();

protected:
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    Session &m_session;
    DocumentEditing *m_editing; // not owned
    QWidget *m_picture;
    QCalendarWidget *m_date;
    ui::currencyTextFieldView *m_amount;
    QCheckBox *m_tax;
    ui::RealTimeTextField *m_issuer;
    ui::RealTimeTextField *m_number;
};
