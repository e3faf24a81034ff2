#pragma once

#include "model/reportrecords.h"

#include <QWidget>

class QPainter;

// The summary of one saved report: its name and sort key, then its conditions with their counts, on
// an orange face. No action of its own.
class ReportFilterCard : public QWidget {
    Q_OBJECT
public:
    explicit ReportFilterCard(const ReportFilter &f, QWidget *parent = nullptr);

    const ReportFilter &filter() const { return m_filter; }
    void setFilter(const ReportFilter &f);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ReportFilter m_filter;
};

// The card's height in `font` and its drawing; the list's delegate draws the same card.
int reportCardHeight(const QFont &font);
void paintReportFilterCard(
    QPainter &painter, const QRectF &rect, const ReportFilter &filter, const QFont &font);
