#pragma once

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>

namespace testsupport {

// The program's file panel (Qt's own dialog) once it is on screen; null when none shows.
inline QFileDialog *shownFilePanel()
{
    QFileDialog *panel = nullptr;
    (void)QTest::qWaitFor(
        [&] {
            panel = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            return panel && panel->isVisible();
        },
        5000);
    return panel;
}

inline QPushButton *filePanelButton(QFileDialog *panel, QDialogButtonBox::StandardButton which)
{
    auto *buttons = panel->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
    return buttons ? buttons->button(which) : nullptr;
}

// Goes to the file's folder, types its name into the panel's name field and presses the accepting
// button, as a user does.
inline bool typeAndAccept(QFileDialog *panel, const QString &path)
{
    auto *name = panel->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    if (!name) return false;
    panel->setDirectory(QFileInfo(path).absolutePath());
    name->clear();
    QTest::keyClicks(name, QFileInfo(path).fileName());
    // The name field's completions, had they taken the click.
    if (QWidget *completions = QApplication::activePopupWidget()) completions->close();
    const bool saving = panel->acceptMode() == QFileDialog::AcceptSave;
    QPushButton *accept = filePanelButton(panel, saving ? QDialogButtonBox::Save : QDialogButtonBox::Open);
    if (!accept || !accept->isEnabled()) return false;
    QTest::mouseClick(accept, Qt::LeftButton);
    return true;
}

// Goes to the files' folder, clicks each of them in the panel's list with Ctrl held and presses the
// accepting button.
inline bool clickAndAccept(QFileDialog *panel, const QStringList &paths)
{
    auto *list = panel->findChild<QListView *>(QStringLiteral("listView"));
    if (!list || paths.isEmpty()) return false;
    panel->setDirectory(QFileInfo(paths.constFirst()).absolutePath());
    for (const QString &path : paths) {
        QModelIndex row;
        const bool shown = QTest::qWaitFor([&] {
            const QModelIndexList found = list->model()->match(list->model()->index(0, 0, list->rootIndex()),
                Qt::DisplayRole, QFileInfo(path).fileName(), 1, Qt::MatchExactly);
            row = found.value(0);
            return row.isValid();
        });
        if (!shown) return false;
        list->scrollTo(row);
        QTest::mouseClick(
            list->viewport(), Qt::LeftButton, Qt::ControlModifier, list->visualRect(row).center());
    }
    QPushButton *accept = filePanelButton(panel, QDialogButtonBox::Open);
    if (!accept || !accept->isEnabled()) return false;
    QTest::mouseClick(accept, Qt::LeftButton);
    return true;
}

inline bool cancelFilePanel(QFileDialog *panel)
{
    QPushButton *button = filePanelButton(panel, QDialogButtonBox::Cancel);
    if (!button) return false;
    QTest::mouseClick(button, Qt::LeftButton);
    return true;
}

// Runs `drive` on the panel that a blocking call is about to show, from inside that call.
inline void whenFilePanelShows(std::function<void(QFileDialog *)> drive)
{
    QTimer::singleShot(0, qApp, [drive] {
        if (QFileDialog *panel = shownFilePanel()) drive(panel);
    });
}

} // namespace testsupport
