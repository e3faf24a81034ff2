#pragma once

#include "model/enums.h"
#include "model/financerecords.h"
#include "store/helpdata.h"

#include <QDialog>
#include <optional>

// The help panel: a symbol, a title and the explanation of one topic; the finance topics show their
// formula with the month's figures. Shown as a sheet of 400 x 250.
class HelperView : public QWidget {
    Q_OBJECT
public:
    HelperView(Helptype type, const QString &image, const std::optional<MonthlyFisycalSummary> &financeData,
        QWidget *parent = nullptr);

    const HelpContent &presentData() const { return m_presentData; }

Q_SIGNALS:
    // The close button was clicked.
    void dismiss();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_image;
    HelpContent m_presentData;
};

// The modal sheet that holds a HelperView; closing it in any way reports `finished`.
class HelpSheet : public QDialog {
    Q_OBJECT
public:
    HelpSheet(Helptype type, const std::optional<MonthlyFisycalSummary> &financeData, QWidget *parent);

    HelperView *view() const { return m_view; }

private:
    HelperView *m_view;
};
