#pragma once

#include <QMap>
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

// The document information of a PDF as pdfinfo (poppler-utils) lists it ("Title", "Subject", …), and
// what it complained of while reading the file (a cross-reference it had to repair, say).
struct PdfInfo {
    QMap<QString, QString> fields;
    QString complaints;
};
inline PdfInfo pdfInfo(const QString &path)
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("pdfinfo"));
    if (tool.isEmpty()) return {{}, QStringLiteral("no pdfinfo")};
    QProcess process;
    process.start(tool, {QStringLiteral("-enc"), QStringLiteral("UTF-8"), path});
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return {{}, QStringLiteral("pdfinfo failed: ") + QString::fromUtf8(process.readAllStandardError())};
    PdfInfo info;
    for (const QString &line : QString::fromUtf8(process.readAllStandardOutput()).split(u'\n')) {
        const qsizetype colon = line.indexOf(u':');
        if (colon > 0) info.fields.insert(line.left(colon), line.mid(colon + 1).trimmed());
    }
    info.complaints = QString::fromUtf8(process.readAllStandardError()).trimmed();
    return info;
}

} // namespace testsupport
