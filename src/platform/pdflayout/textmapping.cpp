/*
 * Corrects the character maps in a finished PDF so that copied or searched text gives the usual
 * characters. textMappingSplices walks the font references in the bytes, matches each to a font by
 * PostScript name and follows the xref to its map stream. readCMap turns that stream into code and
 * text pairs, a Chooser built from the font's own cmap swaps characters that give way, and
 * writeCMap serialises the result into a splice. The input is never modified, so each splice's
 * offset refers to the PDF as passed in. A font whose map can't be followed or parsed is skipped
 * and the others go on.
 */
#include "platform/pdflayout/textmapping.h"

#include <QHash>
#include <QMap>
#include <QRegularExpression>
#include <QString>
#include <QtEndian>
#include <algorithm>
#include <optional>

namespace pdflayout {

namespace {

// Characters that never stand for themselves in the text we draw when another character shares
// their glyph: controls, the radicals blocks, the compatibility ideographs.
bool givesWay(char16_t c)
{
    // A tab (0x09) gives way, while the space (0x20) just past the first range does not, so the
    // space wins a glyph the two share.
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0x2E80 && c <= 0x2FDF)
        || (c >= 0xF900 && c <= 0xFAFF);
}

// Reads the sfnt name table directly: a 6-byte header, 12-byte records, then the strings. The
// first usable record with name ID 6 (the PostScript name) wins, as Latin-1 on platform 1 and as
// big-endian UTF-16 on platforms 0 and 3. Empty when there is none.
QString postScriptName(const QRawFont &font)
{
    const QByteArray table = font.fontTable("name");
    if (table.size() < 6) return {};
    const auto *data = reinterpret_cast<const uchar *>(table.constData());
    const int count = qFromBigEndian<quint16>(data + 2);
    const int strings = qFromBigEndian<quint16>(data + 4);
    // The size test stops before a record that would run past the table: with a count of 3 but 30
    // bytes, only the records ending at 18 and 30 are read.
    for (int i = 0; i < count && 6 + (i + 1) * 12 <= table.size(); ++i) {
        const uchar *record = data + 6 + i * 12;
        const quint16 platform = qFromBigEndian<quint16>(record);
        const quint16 nameId = qFromBigEndian<quint16>(record + 6);
        const int length = qFromBigEndian<quint16>(record + 8);
        const int offset = strings + qFromBigEndian<quint16>(record + 10);
        if (nameId != 6 || offset + length > table.size()) continue;
        if (platform == 1) return QString::fromLatin1(table.constData() + offset, length);
        if (platform == 3 || platform == 0) {
            QString name;
            for (int k = 0; k + 1 < length; k += 2)
                name.append(QChar(qFromBigEndian<quint16>(data + offset + k)));
            return name;
        }
    }
    return {};
}

// For one font: the character a glyph stands for when the cmap gives the glyph to several.
class Chooser {
public:
    explicit Chooser(const QRawFont &font)
    {
        // Index and code unit must stay equal, as choose() looks glyphs up by character.
        // Surrogates are replaced by 0 because a pair would yield one glyph for two units and
        // shift all that follow.
        QList<QChar> chars(0x10000);
        for (int c = 0; c < 0x10000; ++c)
            chars[c] = QChar::isSurrogate(c) ? QChar(0) : QChar(char16_t(c));
        m_glyphs.resize(0x10000);
        int count = int(m_glyphs.size());
        if (!font.glyphIndexesForChars(chars.constData(), int(chars.size()), m_glyphs.data(), &count)
            || count != 0x10000) {
            // With no glyphs, choose() returns every character unchanged.
            m_glyphs.clear();
            return;
        }
        // Counting down lets the lowest character that does not give way overwrite the higher
        // ones: if 0xA0 and 0x20 share a glyph, 0x20 is kept.
        for (int c = 0x10000 - 1; c >= 0; --c) {
            const quint32 glyph = m_glyphs.at(c);
            if (glyph != 0 && !givesWay(char16_t(c))) m_preferred.insert(glyph, char16_t(c));
        }
    }

    // Returns c itself unless it gives way and its glyph has a preferred character. Glyph 0 means
    // the font lacks c, so sharing it says nothing.
    char16_t choose(char16_t c) const
    {
        if (!givesWay(c) || m_glyphs.isEmpty()) return c;
        const quint32 glyph = m_glyphs.at(c);
        return glyph == 0 ? c : m_preferred.value(glyph, c);
    }

private:
    QList<quint32> m_glyphs;
    QHash<quint32, char16_t> m_preferred;
};

// The glyph codes and the texts they map to, in code order.
using CodeMap = QMap<quint32, QString>;

// Four digits make one UTF-16 unit, so "65E5" gives U+65E5; an incomplete unit at the end is
// dropped.
QString fromHex(QByteArrayView hex)
{
    const QByteArray bytes = QByteArray::fromHex(hex.toByteArray());
    QString text;
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
        text.append(QChar(qFromBigEndian<quint16>(bytes.constData() + i)));
    return text;
}

QByteArray toHex(const QString &text)
{
    QByteArray hex;
    for (QChar c : text)
        hex += QByteArray::number(c.unicode(), 16).rightJustified(4, '0').toUpper();
    return hex;
}

// The entries of a ToUnicode CMap as QPdfWriter writes them (bfrange with arrays or a start, bfchar).
std::optional<CodeMap> readCMap(const QByteArray &cmap)
{
    // Brackets and hex strings are tokens even without spaces between them: "[<0041><0042>]" gives
    // four.
    static const QRegularExpression tokenPattern(QStringLiteral(R"(<[0-9A-Fa-f]*>|\[|\]|[^\s<>\[\]]+)"));
    QList<QByteArray> tokens;
    for (auto it = tokenPattern.globalMatch(QString::fromLatin1(cmap)); it.hasNext();)
        tokens.append(it.next().captured().toLatin1());
    auto isHex = [](const QByteArray &token) { return token.startsWith('<'); };
    auto hexValue = [](const QByteArray &token) { return token.mid(1, token.size() - 2); };

    CodeMap map;
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        if (tokens.at(i) == "beginbfchar") {
            for (++i; i + 1 < tokens.size() && tokens.at(i) != "endbfchar"; i += 2) {
                if (!isHex(tokens.at(i)) || !isHex(tokens.at(i + 1))) return std::nullopt;
                map.insert(hexValue(tokens.at(i)).toUInt(nullptr, 16), fromHex(hexValue(tokens.at(i + 1))));
            }
        } else if (tokens.at(i) == "beginbfrange") {
            for (++i; i + 2 < tokens.size() && tokens.at(i) != "endbfrange";) {
                if (!isHex(tokens.at(i)) || !isHex(tokens.at(i + 1))) return std::nullopt;
                const quint32 low = hexValue(tokens.at(i)).toUInt(nullptr, 16);
                const quint32 high = hexValue(tokens.at(i + 1)).toUInt(nullptr, 16);
                // A reversed or oversized range rejects the whole map, which bounds the loop below
                // to 65536 entries.
                if (high < low || high - low > 0xFFFF) return std::nullopt;
                i += 2;
                if (tokens.at(i) == "[") {
                    // The array form lists one text per code from low upward: <0003> <0005>
                    // [<0041> <0042> <0043>] maps 3, 4 and 5 to A, B and C.
                    quint32 code = low;
                    for (++i; i < tokens.size() && tokens.at(i) != "]"; ++i) {
                        if (!isHex(tokens.at(i))) return std::nullopt;
                        map.insert(code++, fromHex(hexValue(tokens.at(i))));
                    }
                    ++i;
                } else {
                    if (!isHex(tokens.at(i))) return std::nullopt;
                    QString text = fromHex(hexValue(tokens.at(i)));
                    // The start form raises the last unit by one per code: <0010> <0012> <0041>
                    // maps 0x10 to A, 0x11 to B and 0x12 to C.
                    for (quint32 code = low; code <= high; ++code) {
                        map.insert(code, text);
                        if (!text.isEmpty()) text.back() = QChar(char16_t(text.back().unicode() + 1));
                    }
                    ++i;
                }
            }
        }
    }
    return map;
}

// Writes every entry singly, since replaced texts need no longer run consecutively as a range
// would require.
QByteArray writeCMap(const CodeMap &map)
{
    QByteArray out = "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
                     "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
                     "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
                     "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
    const QList<quint32> codes = map.keys();
    // A block holds at most 100 entries.
    for (qsizetype start = 0; start < codes.size(); start += 100) {
        // 250 codes give blocks of 100, 100 and 50, each announcing its own count.
        const qsizetype end = std::min(codes.size(), start + 100);
        out += QByteArray::number(end - start) + " beginbfchar\n";
        for (qsizetype i = start; i < end; ++i)
            out += '<' + QByteArray::number(codes.at(i), 16).rightJustified(4, '0').toUpper() + "> <"
                + toHex(map.value(codes.at(i))) + ">\n";
        out += "endbfchar\n";
    }
    out += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
    return out;
}

} // namespace

QList<Splice> textMappingSplices(const QByteArray &pdf, const Xref &xref, const QList<QRawFont> &fonts)
{
    QHash<QString, QRawFont> fontByName;
    for (const QRawFont &font : fonts)
        if (font.isValid()) fontByName.insert(postScriptName(font), font);
    QHash<QString, Chooser> choosers;

    QList<Splice> splices;
    for (qsizetype at = pdf.indexOf("/ToUnicode "); at >= 0; at = pdf.indexOf("/ToUnicode ", at + 1)) {
        // Within the font's dictionary, a little before the map's reference.
        const qsizetype named = pdf.lastIndexOf("/BaseFont /", at);
        // A name further back probably belongs to another object, so the reference is passed over.
        if (named < 0 || at - named > 512) continue;
        const qsizetype nameStart = named + 11;
        qsizetype nameEnd = nameStart;
        while (nameEnd < at && !QByteArrayView(" \n\r/<>[]").contains(pdf.at(nameEnd)))
            ++nameEnd;
        const QString baseFont = QString::fromLatin1(pdf.mid(nameStart, nameEnd - nameStart));
        // Expects "12 0 R"; the last part is only tested for its first letter because the next
        // token may touch it, as in "R>>".
        const QList<QByteArray> reference = pdf.mid(at + 11, 24).simplified().split(' ');
        bool ok = false;
        const int object = reference.value(0).toInt(&ok);
        if (!ok || reference.value(1) != "0" || !reference.value(2).startsWith('R')) continue;
        if (!fontByName.contains(baseFont) || object <= 0 || object >= xref.offsets.size()) continue;
        const qsizetype start = xref.offsets.at(object);
        if (start < 0) continue;
        const qsizetype dictionary = pdf.indexOf("<<", start);
        const qsizetype streamKeyword = pdf.indexOf("stream\n", start);
        // Also catches a missing stream keyword, as -1 is below any dictionary position.
        if (dictionary < 0 || streamKeyword < dictionary) continue;
        static const QRegularExpression lengthPattern(QStringLiteral(R"(^<<\s*/Length\s+(\d+)\s*>>\s*$)"));
        const QRegularExpressionMatch length
            = lengthPattern.match(QString::fromLatin1(pdf.mid(dictionary, streamKeyword - dictionary)));
        if (!length.hasMatch()) continue; // compressed or with an indirect length: not ours to read
        const qsizetype contentStart = streamKeyword + 7;
        const QByteArray content = pdf.mid(contentStart, length.captured(1).toLongLong());
        // Searching past the content keeps its bytes from being taken for the end of the object.
        const qsizetype objectEnd = pdf.indexOf("endobj", contentStart + content.size());
        if (objectEnd < 0) continue;

        std::optional<CodeMap> map = readCMap(content);
        if (!map) continue;
        // Building a Chooser looks up 65536 characters, so one is kept per font name for the whole
        // call.
        auto chooser = choosers.find(baseFont);
        if (chooser == choosers.end())
            chooser = choosers.insert(baseFont, Chooser(fontByName.value(baseFont)));
        bool changed = false;
        for (QString &text : *map) {
            // Ligatures and surrogate pairs take several units and stay as they are.
            if (text.size() != 1) continue;
            const char16_t chosen = chooser->choose(text.at(0).unicode());
            if (chosen == text.at(0).unicode()) continue;
            text = QString(QChar(chosen));
            changed = true;
        }
        if (!changed) continue;
        const QByteArray cmap = writeCMap(*map);
        // Replaces everything from the dictionary up to "endobj", leaving the object's number and
        // end in place. The length counts the map alone, not the line break before "endstream".
        splices.append({dictionary, objectEnd - dictionary,
            "<< /Length " + QByteArray::number(cmap.size()) + " >>\nstream\n" + cmap + "\nendstream\n"});
    }
    return splices;
}

} // namespace pdflayout
