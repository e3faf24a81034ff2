#pragma once

#include <QDialog>

class OrdersData;
class Session;
class QLineEdit;
class QListWidget;

// The sheet "选择汇率": the last rate used, today's quote and each source's quote, or a rate of one's
// own ("自设"). Choosing one reports it and closes the sheet.
class CurrencySelectionVIew : public QDialog {
    Q_OBJECT
public:
    CurrencySelectionVIew(
        Session &session, OrdersData &data, const QString &parentRate, QWidget *parent = nullptr);

    QListWidget *choiceList() const { return m_list; }
    QLineEdit *customField() const { return m_custom; }
    void choose(const QString &rate);

Q_SIGNALS:
    void rateChosen(const QString &rate);

private:
    QListWidget *m_list;
    QLineEdit *m_custom;
};
