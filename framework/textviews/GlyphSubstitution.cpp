/*
 * Turns stored text into shown text in two separate ways. project and extend build a Projection:
 * glyphs sorts the stored characters into kinds, substitute and the font check choose what is
 * drawn, linePoints says where soft hyphens go, and the index maps are written alongside the text.
 * extend resumes from the number of paragraph starts already held, so calls must go forward over
 * one unchanged storage. displayCopy uses none of this and cuts the stored characters into styled
 * runs instead.
 */
#include "framework/textviews/GlyphSubstitution.h"

#include "framework/textviews/Hyphenator.h"
#include "framework/textviews/TextStorage.h"

#include <QFontMetricsF>
#include <QHash>
#include <algorithm>

namespace pantry::GlyphSubstitution {

namespace {

// A layout draws this character only where it breaks a line at it, so the shown text can carry one
// at every possible break.
constexpr QChar kSoftHyphen(0x00AD);

// Indexes count from the start of the whole text, the slots from `from`: with from 100 and 20
// slots, index 105 sets slot 5 and index 130 is passed over. A slot already marked is overwritten.
void mark(QList<Glyph>& glyphs, qsizetype from, const QList<qsizetype>& indexes, Glyph glyph)
{
    for (const qsizetype index : indexes) {
        if (index >= from && index - from < glyphs.size())
            glyphs[index - from] = glyph;
    }
}

} // namespace

std::optional<char32_t> substitute(Glyph glyph, QChar character)
{
    if (character.isSurrogate())
        return std::nullopt;
    const char32_t c = character.unicode();
    char32_t result = 0;
    switch (glyph) {
    case Glyph::plain:
    case Glyph::hidden:
        return std::nullopt;
    case Glyph::fractionSlash:
        return char32_t(0x2044);
    case Glyph::superscript:
        // The digits 1 to 3 have their superscripts in Latin-1, outside the block the offset
        // reaches: '4' is 0x34 and gives 0x2074, but '1' would give 0x2071, a raised letter i.
        if (c == u'1')
            return char32_t(0x00B9);
        if (c == u'2')
            return char32_t(0x00B2);
        if (c == u'3')
            return char32_t(0x00B3);
        result = c + 0x2040;
        break;
    case Glyph::subscript:
        // Subscript digits have no such exceptions: '2' is 0x32 and gives 0x2082.
        result = c + 0x2050;
        break;
    }
    // A substitute is shown in the character's place, so it must be one unit as well.
    if (result > 0xffff || QChar::isSurrogate(result))
        return std::nullopt;
    return result;
}

QList<Glyph> glyphs(const TextViewStorage& storage, NSRange range)
{
    // The start is clamped first and the length then to what is left, so a range {8, 5} of a text
    // of 10 gives two entries. Entry 0 belongs to the clamped start, not to the start of the text.
    const qsizetype from = std::clamp<qsizetype>(range.location, 0, storage.length());
    QList<Glyph> result(std::clamp<qsizetype>(range.length, 0, storage.length() - from), Glyph::plain);
    if (storage.isEditing())
        return result;
    // Written from the weakest to the strongest, so the first match of the list wins.
    mark(result, from, storage.hiddenIndexes(), Glyph::hidden);
    mark(result, from, storage.subscriptIndexes(), Glyph::subscript);
    mark(result, from, storage.superscriptIndexes(), Glyph::superscript);
    mark(result, from, storage.fractionSlashIndexes(), Glyph::fractionSlash);
    return result;
}

// Answers are kept per font key and character, the negative ones too, because this is asked for
// every substitute written. The table is static and has no lock, so calls must not overlap.
bool fontHasGlyph(const QFont& font, char32_t character)
{
    static QHash<QString, QHash<char32_t, bool>> known;
    auto& forFont = known[font.key()];
    const auto found = forFont.constFind(character);
    if (found != forFont.constEnd())
        return *found;
    const bool has = QFontMetricsF(font).inFontUcs4(character);
    forFont.insert(character, has);
    return has;
}

// Needs a projection that holds at least one paragraph. With 40 of 100 characters projected the
// map has 41 entries; position 70 is clamped to entry 40, which is still -1, and the answer is the
// end of the shown text.
qsizetype Projection::displayPosition(qsizetype source) const
{
    const qint32 shown = fromSource[std::clamp<qsizetype>(source, 0, fromSource.size() - 1)];
    return shown < 0 ? text.size() : shown;
}

// Compares counts alone, so the answer holds only for the storage as it was when projected.
bool Projection::isComplete(const TextViewStorage& storage) const
{
    return paragraphStarts.size() == storage.paragraphs().size();
}

// A soft hyphen gives the position of the character after it. Anything past the end gives the last
// entry, the stored position where the projection stops.
qsizetype Projection::sourcePosition(qsizetype display) const
{
    return toSource[std::clamp<qsizetype>(display, 0, toSource.size() - 1)];
}

// Passes no line width, which leaves the room negative: linePoints then measures nothing, only
// syllables give breaks, and widestStretch stays 0.
Projection project(const TextViewStorage& storage, const GlyphCheck& check)
{
    Projection p;
    extend(p, storage, storage.paragraphs().size(), check);
    return p;
}

void extend(Projection& p, const TextViewStorage& storage, qsizetype end, const GlyphCheck& check, qreal lineWidth)
{
    const auto& paragraphs = storage.paragraphs();
    const qsizetype first = p.paragraphStarts.size();
    end = std::min(end, paragraphs.size());
    if (first >= end)
        return;
    const QString& text = storage.string();
    const Hyphenator* hyphenator = nullptr;
    const bool hyphenates = storage.paragraphStyle().hyphenationFactor > 0;
    if (hyphenates) {
        if (const auto language = storage.language())
            hyphenator = Hyphenator::forLanguage(*language);
    }
    // A stretch that fits to the last pixel may not fit the layout's fractional widths.
    const qreal lineRoom = hyphenates ? lineWidth - 1 : 0;

    // The map must start empty: growing it fills only the new entries with -1, and an old entry
    // would pass for a character already placed.
    if (first == 0) {
        p.fromSource.clear();
        p.paragraphStarts.reserve(paragraphs.size());
    }
    // Written through pointers into room made ahead, a paragraph at a time: a megabyte of text
    // is millions of characters, indexes and styles.
    qsizetype n = p.text.size();
    // The end entry of the last stretch goes: the text goes on from there.
    p.toSource.resize(n);
    const qsizetype from = paragraphs[first].range.location;
    const qsizetype to = paragraphs[end - 1].range.end() + paragraphs[end - 1].separatorLength;
    // Only this stretch's: what a long text has not shown yet is not touched.
    const QList<Glyph> kinds = glyphs(storage, {from, to - from});
    // -1 marks a position with no place yet. put fills in the shown ones, and the backward pass at
    // the end the hidden ones. The pointer below stays good because the map is not resized again.
    p.fromSource.resize(to + 1, -1);
    qint32* fromSource = p.fromSource.data();
    // Room for what these paragraphs show, soft hyphens included, made once as a rule.
    const qsizetype start = n, room = (to - from) + (to - from) / 8 + 16;
    QChar* shownText = nullptr;
    qint32* toSource = nullptr;
    quint32* styleIds = nullptr;
    const auto makeRoom = [&](qsizetype more) {
        if (n + more <= p.toSource.size())
            return;
        // The planned room wins at first, and later growth at least doubles what this call has
        // written. With start 1000, 800 characters to project and 50 wanted, the sizes are 1050,
        // 1916 and 1000, so 1916 is taken.
        const qsizetype size = std::max({n + more, start + room, n + (n - start)});
        p.text.resize(size);
        p.toSource.resize(size + 1);
        p.styleIds.resize(size);
        // Resizing may move the buffers, so the pointers are fetched again each time.
        shownText = p.text.data();
        toSource = p.toSource.data();
        styleIds = p.styleIds.data();
    };
    // Leaves fromSource alone, which is why soft hyphens go through here and not through put.
    const auto write = [&](QChar c, qsizetype source, quint32 style) {
        shownText[n] = c;
        toSource[n] = qint32(source);
        styleIds[n] = style;
        ++n;
    };
    // A stored character is shown where it is first written; a soft hyphen shows none.
    const auto put = [&](QChar c, qsizetype source, quint32 style) {
        if (fromSource[source] < 0)
            fromSource[source] = qint32(n);
        write(c, source, style);
    };

    // Parallel lists for one paragraph: the character shown[j] comes from the stored position
    // sources[j].
    QString shown;
    QList<qsizetype> sources;
    for (qsizetype k = first; k < end; ++k) {
        const auto& paragraph = paragraphs[k];
        p.paragraphStarts.append(qint32(n));
        // Emptied, not cleared: a cleared string lets go of its room.
        shown.resize(0);
        sources.resize(0);
        for (qsizetype i = paragraph.range.location; i < paragraph.range.end(); ++i) {
            const Glyph kind = kinds[i - from];
            if (kind == Glyph::hidden)
                continue;
            QChar c = text[i];
            if (const auto substitute = GlyphSubstitution::substitute(kind, c)) {
                // When the font lacks the substitute the stored character stays, so a fraction
                // keeps its plain slash rather than an empty box.
                if (check(storage.attributes(i).font, *substitute))
                    c = QChar(*substitute);
            }
            shown.append(c);
            sources.append(i);
        }
        // Works on the text without its mark-up, so a word with hidden marks inside it is still
        // looked up whole.
        const QList<qsizetype> syllables = hyphenator ? hyphenator->textPoints(shown) : QList<qsizetype>();
        // Positions here index `shown`, not the storage. A stretch is measured in the font of its
        // first character, and counts towards widestStretch even when it fits.
        const QList<qsizetype> points = linePoints(shown, syllables, lineRoom, [&](qsizetype from, qsizetype to) {
            const qreal width = QFontMetricsF(storage.attributes(sources[from]).font)
                                    .horizontalAdvance(shown.mid(from, to - from) + QLatin1Char('-'));
            p.widestStretch = std::max(p.widestStretch, width);
            return width;
        });
        makeRoom(shown.size() + points.size() + paragraph.separatorLength);
        qsizetype nextPoint = 0;
        for (qsizetype j = 0; j < shown.size(); ++j) {
            // Points ascend, so one cursor is enough, and none stands at a word's start, so j - 1
            // exists. "butter" with a point at 3 is shown as seven characters whose toSource is 0,
            // 1, 2, 3, 3, 4, 5; stored position 3 maps to shown position 4, past the hyphen.
            if (nextPoint < points.size() && points[nextPoint] == j) {
                ++nextPoint;
                write(kSoftHyphen, sources[j], storage.styleId(sources[j - 1]));
            }
            put(shown[j], sources[j], storage.styleId(sources[j]));
        }
        // Separators are copied without looking at their kind: a hidden index on a line end cannot
        // join two paragraphs.
        for (qsizetype i = paragraph.range.end(); i < paragraph.range.end() + paragraph.separatorLength; ++i)
            put(text[i], i, storage.styleId(i));
    }
    p.text.resize(n);
    p.toSource.resize(n);
    p.styleIds.resize(n);
    p.toSource.append(qint32(to));
    // Short of the text's end this entry stays -1, which displayPosition reads as not projected
    // yet.
    if (to == text.size())
        p.fromSource[to] = qint32(n);
    // Going backwards, the neighbour on the right is already settled, so one pass is enough. For
    // "a**b" with the stars hidden, 0, -1, -1, 1 becomes 0, 1, 1, 1; hidden characters at the very
    // end of the stretch get n, where the next stretch will begin.
    for (qsizetype i = to - 1; i >= from; --i) {
        if (p.fromSource[i] < 0)
            p.fromSource[i] = i + 1 < to ? p.fromSource[i + 1] : qint32(n);
    }
}

// Fraction slashes and raised or lowered digits keep their stored characters here, and no soft
// hyphens are added.
AttributedText displayCopy(const TextViewStorage& storage, const std::optional<DynamicColor>& color)
{
    const QString& text = storage.string();
    QList<bool> hidden(text.size(), false);
    for (const qsizetype index : storage.hiddenIndexes()) {
        if (index >= 0 && index < text.size())
            hidden[index] = true;
    }

    AttributedText copy;
    // Each character's style, or none for a number label; runs join equal neighbours.
    std::optional<quint32> runStyle;
    bool runIsLabel = false;
    const auto append = [&](QStringView characters, std::optional<quint32> style) {
        const bool label = !style;
        if (copy.runs.isEmpty() || label != runIsLabel || style != runStyle) {
            AttributedText::Run run;
            // The run starts at the length before its characters are appended; each append then
            // lengthens the last run, so runs follow each other without gaps.
            run.range = {copy.string.size(), 0};
            if (label) {
                run.font = storage.baseFont();
                run.color = storage.color(TextColor::lightGray);
            } else {
                const CharacterStyle& attributes = storage.styles()[*style];
                run.font = attributes.font;
                // The given colour replaces the style's own, while number labels keep their grey.
                run.color = color ? *color : storage.dynamicColor(attributes);
                run.link = attributes.link;
                run.url = attributes.url;
            }
            copy.runs.append(run);
            runStyle = style;
            runIsLabel = label;
        }
        copy.string.append(characters);
        copy.runs.last().range.length += characters.size();
    };

    const ParagraphStyle plain = storage.paragraphStyle();
    for (const auto& paragraph : storage.paragraphs()) {
        ParagraphStyle style = paragraph.style;
        const auto number = storage.lineNumbers().constFind(paragraph.range.location);
        // Numbers are looked up by the position a paragraph starts at. An empty paragraph shows
        // none and keeps its own style.
        if (number != storage.lineNumbers().constEnd() && paragraph.range.length > 0) {
            append(QString::number(*number) + u' ', std::nullopt);
            style = plain;
        }
        copy.paragraphStyles.append(style);
        for (qsizetype i = paragraph.range.location; i < paragraph.range.end() + paragraph.separatorLength; ++i) {
            // A separator is copied even when it is listed as hidden, which keeps the text's
            // paragraphs in step with paragraphStyles.
            if (!hidden[i] || i >= paragraph.range.end())
                append(QStringView(text).mid(i, 1), storage.styleId(i));
        }
    }
    if (!copy.string.isEmpty() && !copy.paragraphStyles.isEmpty())
        copy.paragraphStyles.first().paragraphSpacingBefore = 0;
    return copy;
}

} // namespace pantry::GlyphSubstitution
