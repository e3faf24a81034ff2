#pragma once

#include <QProcess>
#include <QStandardPaths>
#include <QString>

namespace testsupport {

// The text of a PDF as a reader copies it: pdftotext (poppler-utils) reads each font's text map, as
// copy and search in a viewer do. Blanks and line breaks count as one space. Empty when pdftotext is
// missing or fails.
inline QString pdfText(const QString &path)
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    if (tool.isEmpty()) return {};
    QProcess process;
    process.start(tool, {QStringLiteral("-enc"), QStringLiteral("UTF-8"), path, QStringLiteral("-")});
    if (!process.waitForFinished(60000) || process.exitCode() != 0) return {};
    return QString::fromUtf8(process.readAllStandardOutput()).simplified();
}

} // namespace testsupport
