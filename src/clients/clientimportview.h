#pragma once

#include <QPointer>
#include <QStringListModel>
#include <QWidget>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class ClientImportModel;
class ClientsData;
class QLabel;
class QListView;
class QStackedLayout;
class QStandardItemModel;
class QTableView;
class Session;

// The guided client import: the template and the file choice, then the row count, the first rows
// and the start, then the result. A file with faults lists its bad rows with their lines.
class ClientImportView : public QWidget {
    Q_OBJECT
public:
    ClientImportView(Session &session, ClientsData &data, QWidget *parent = nullptr);

    int stage() const { return m_stage; }
    ClientImportModel *importer() const { return m_importer; }
    // Loads \a path unless it is the file already chosen.
    QCoro::Task<void> chooseFile(QString path);
    QCoro::Task<void> startImport();
    void downloadTemplate();
    QStringList shownErrors() const { return m_errors->stringList(); }
    QString previewText() const;

    // Stand-ins for the file panels, for tests; the system panels otherwise.
    std::function<std::optional<QString>()> openPanel;
    std::function<std::optional<QString>(const QString &proposedName)> savePanel;

private:
    void setStage(int stage);
    void fillPreview();

    Session &m_session;
    ClientImportModel *m_importer;
    QString m_url;
    int m_stage = 0;
    QStackedLayout *m_steps;
    QLabel *m_preview;
    QStringListModel *m_errors;
    QListView *m_errorList;
    QStandardItemModel *m_previewRows;
    QTableView *m_previewTable;
    QLabel *m_doneText;
};
