#pragma once

#include "model/result.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>
#include <variant>

/// A4 documents written with QPdfWriter: blocks of text, tables and rules flow down the page and
/// onto new pages; every page carries an optional header line and an "n / N" footer. Text is set in
/// the CJK font (Noto Sans CJK), which the PDF embeds.
namespace pdflayout {

struct TextStyle {
    qreal pointSize = 10;
    bool bold = false;
    QColor color = Qt::black;
    Qt::Alignment alignment = Qt::AlignLeft;
};

/// The family name of the CJK font; registered from fonts-noto-cjk on first use.
QString cjkFontFamily();

/// The program's own logo, for the documents of a team that has set none.
QImage defaultLogo();

class Document {
public:
    explicit Document(const QString &title);

    /// A line of small grey text at the top of every page: \a left at the left edge, \a right at
    /// the right edge.
    void setHeader(const QString &left, const QString &right);
    /// A paragraph, wrapped to the page width.
    void addText(const QString &text, const TextStyle &style = {});
    void addSpacing(qreal millimetres);
    /// A thin horizontal line across the page.
    void addRule();
    /// A picture \a heightMillimetres high (narrowed to the page width if need be), placed by
    /// \a alignment. A null picture adds nothing.
    void addPicture(const QImage &picture, qreal heightMillimetres, Qt::Alignment alignment = Qt::AlignLeft);
    /// A table: columns share the width by \a columnWeights; with \a headerRow the first row is bold
    /// on a grey band. Rows never split across pages.
    void addTable(const QList<qreal> &columnWeights, const QList<QStringList> &rows, const TextStyle &style,
        bool headerRow);

    /**
     * Lays the blocks out (first pass: page breaks and the page count) and writes the PDF (second
     * pass). Fails with Unavailable when the file cannot be written.
     */
    Result<void> write(const QString &filePath);
    /// Pages of the last write.
    int pageCount() const { return m_pageCount; }

private:
    struct Text {
        QString text;
        TextStyle style;
    };
    struct Spacing {
        qreal millimetres = 0;
    };
    struct Rule { };
    struct Picture {
        QImage image;
        qreal millimetres = 0;
        Qt::Alignment alignment;
    };
    struct TableRow {
        QList<qreal> weights;
        QStringList cells;
        TextStyle style;
        bool header = false;
    };
    using Block = std::variant<Text, Spacing, Rule, Picture, TableRow>;

    QString m_title;
    QString m_headerLeft;
    QString m_headerRight;
    QList<Block> m_blocks;
    int m_pageCount = 0;
};

} // namespace pdflayout
