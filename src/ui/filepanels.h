#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>
#include <qcoro/qcorotask.h>

class QFileDialog;
class QImage;
class QWidget;

// The program's file panels: Qt's own dialog, never the desktop's, so their texts are the program's
// and Qt's translations give the rest in Chinese. Cancelling is the only failure: none or an empty
// list.

enum class SaveFileType { pdf, jpeg, csv };
// What an open panel offers: pictures or PDFs (receipts and documents), pictures, CSV files.
enum class OpenFileType { documents, picture, csv };

// The window a panel opened from \a from belongs over: never a popup, which closes (and may delete
// itself) as soon as another window shows. The active window when \a from is null.
QWidget *panelParent(QWidget *from);

// The panels as they are shown, for the functions below and for tests that drive them.
QFileDialog *makeSavePanel(QWidget *parent, const QString &suggestedName, std::optional<SaveFileType> type);
QFileDialog *makeOpenPanel(QWidget *parent, OpenFileType type, bool several);

// A modal save panel ("保存文件", "选择保存路径") for one file type; the extension is added when the
// name lacks it. The chosen file path.
std::optional<QString> chooseSaveURL(
    const QString &suggestedName, SaveFileType type, QWidget *parent = nullptr);
std::optional<QString> chooseSaveURLForPDF(const QString &suggestedName);
std::optional<QString> chooseSaveURLForJPEG(const QString &suggestedName);

// A modal save panel for a folder to export into, named `suggestedName` by default.
std::optional<QString> chooseExportFolder(const QString &suggestedName, QWidget *parent = nullptr);

// A modal open panel for one file of the type; its path.
std::optional<QString> chooseFile(OpenFileType type, QWidget *parent = nullptr);

// An open panel over the active window, awaited without blocking: the chosen paths in the panel's
// order, empty when cancelled or when the panel went with its window. The panel lives until its
// answer is read.
QCoro::Task<QStringList> openPanel(OpenFileType type, bool several, QWidget *parent = nullptr);
