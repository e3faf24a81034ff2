#pragma once

#include "model/reportrecords.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <atomic>
#include <memory>
#include <qcoro/qcorotask.h>

class Navigator;
class QLabel;
class QStackedLayout;
class ReportsData;
class ReportFilterCard;

// The report of one saved definition for a month: the definition's card, then "生成中，马上就好" while
// the month is read and laid out, then the PDF viewer. A read or write that fails shows its error
// with "重试" instead of waiting for ever; documents that could not be read are named beside the file.
class ReportDialog : public QWidget {
    Q_OBJECT
public:
    ReportDialog(ReportsData &data, Navigator &navigator, const ReportFilter &filter, const QString &month,
        QWidget *parent = nullptr);
    // The report being made is given up: its writing stops and leaves no file.
    ~ReportDialog() override;

    QString filePath() const { return m_path; }
    QString errorText() const;
    QString problemText() const;
    QWidget *viewer() const { return m_viewer; }

    QCoro::Task<void> generate();

Q_SIGNALS:
    // The generation has ended, with a file or with an error.
    void generated();
    void closeRequested();

protected:
    void showEvent(QShowEvent *event) override;

private:
    ReportsData &m_data;
    Navigator &m_navigator;
    ReportFilter m_filter;
    QString m_month;
    QString m_path;
    bool m_started = false;
    bool m_running = false;
    QStackedLayout *m_pages;
    QWidget *m_waiting;
    QWidget *m_failed;
    QWidget *m_ready;
    QLabel *m_error;
    QLabel *m_problems;
    QPointer<QWidget> m_viewer;
    // Read by the report's worker; set when the screen goes.
    std::shared_ptr<std::atomic<bool>> m_closed = std::make_shared<std::atomic<bool>>(false);
};
