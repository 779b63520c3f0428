/*
 * Sets a recipe in two columns and pages them for a printer or a PDF file. printViews writes each
 * column into its own QTextDocument through a Column: the right one first, with title, information
 * and instructions, because its measured heights decide where the ingredients on the left begin if
 * there is no photo. layoutViews keeps both documents and gives them a page height, numberOfPages
 * lays out when needed and counts, and drawPage paints the matching slice of each. So
 * numberOfPages has to run before drawPage, which itself starts no layout.
 */
#include "app/files/RecipePrint.h"

#include "app/files/Exporter.h"
#include "framework/ingredients/IngredientReader.h"
#include "framework/ingredients/IngredientsHtml.h"
#include "framework/model/Settings.h"
#include "framework/text/AmountStrings.h"
#include "framework/text/LanguageDetection.h"
#include "framework/text/MarkupHtml.h"
#include "framework/text/StringHelpers.h"
#include "framework/text/UrlStrings.h"
#include "framework/ui/Appearance.h"
#include "framework/ui/Image.h"
#include "framework/ui/Localized.h"

#include <QAbstractTextDocumentLayout>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QLocale>
#include <QPainter>
#include <QPdfWriter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <functional>

namespace nimo {

using pantry::String::ContentContainer;

namespace {

const QUrl kPhotoResource(QStringLiteral("nimo-print:photo"));
// The resolution a text layout takes fixed line heights and image sizes in, whatever the
// resolution of the device it lays out for.
constexpr double layoutDpi = 96;
// The most of a page's printable height that the photo takes, leaving the rest of the first
// page to the ingredients.
constexpr double kPhotoPageShare = 0.5;

QFont font(const QString& family, double size, int weight, bool condensed = false, bool italic = false,
           bool smallCaps = false)
{
    QFont result(family);
    result.setPointSizeF(size);
    result.setWeight(QFont::Weight(weight));
    result.setItalic(italic);
    if (condensed)
        result.setStretch(QFont::Condensed);
    if (smallCaps)
        result.setCapitalization(QFont::SmallCaps);
    return result;
}

QTextCharFormat charFormat(const QFont& font, const QColor& color = Qt::black)
{
    QTextCharFormat format;
    format.setFont(font);
    format.setForeground(color);
    return format;
}

bool within(const QList<pantry::NSRange>& ranges, qsizetype at)
{
    return std::any_of(ranges.begin(), ranges.end(), [&](const auto& r) { return at >= r.location && at < r.end(); });
}

// How one section of text looks in print.
struct SectionStyle {
    QFont font;
    double lineHeight = 100; // per cent
    double paragraphSpacing = 0;
};

// Builds the text of one column, the way the recipe screen's sections are copied into it.
// The document is laid out once, when the column is done or measured, not after every insert.
class Column {
public:
    // Keeps an edit block open for the column's lifetime, which holds layout back while text goes
    // in. Methods that measure close it and open it again, so that one is left for the destructor
    // to close. The document has to outlive the column.
    Column(QTextDocument& document, double base, const QString& family)
        : cursor_(&document), base_(base), family_(family)
    {
        cursor_.beginEditBlock();
    }
    ~Column() { cursor_.endEditBlock(); }
    Column(const Column&) = delete;
    Column& operator=(const Column&) = delete;

    QTextCursor& cursor() { return cursor_; }

    // A length in points in the layout's own units (see layoutDpi): the device lays out in
    // points.
    double fromPoints(double points) const
    {
        // At 72 dots per inch, 30 points become 40 units, which the layout scales back to 30 on
        // paper. Without a device no conversion is made.
        const QPaintDevice* device = cursor_.document()->documentLayout()->paintDevice();
        return device ? points * layoutDpi / device->logicalDpiY() : points;
    }

    // The height of what is written so far, laid out.
    double height()
    {
        // Closing the block lets the pending text be laid out, and asking for the document's size
        // makes the layout run to its end. While no page height is set, the result is the height
        // of one unbroken column.
        cursor_.endEditBlock();
        const double laidOut = cursor_.document()->documentLayout()->documentSize().height();
        cursor_.beginEditBlock();
        return laidOut;
    }

    // Where the first line of text from the position on starts, laid out.
    double textTop(int position)
    {
        cursor_.endEditBlock();
        QTextDocument* document = cursor_.document();
        QTextBlock block = document->findBlock(position);
        // Passes over empty paragraphs before the first words, but stops at the last block, so a
        // text that is blank throughout still gives a position.
        while (block.next().isValid() && block.text().trimmed().isEmpty())
            block = block.next();
        const double y = document->documentLayout()->blockBoundingRect(block).top();
        cursor_.beginEditBlock();
        return y;
    }

    void newline()
    {
        // A fresh format keeps the new paragraph from taking over the margins, fixed height or
        // line height of the one before, such as those of the photo or of the blank space above
        // the ingredients.
        QTextBlockFormat plain;
        cursor_.insertBlock(plain, charFormat(font(family_, base_, QFont::Normal)));
    }

    void text(const QString& text, const QTextCharFormat& format) { cursor_.insertText(text, format); }

    // Rendered mark-up whose bold and italic runs stay; everything else takes the style.
    void html(const QString& html, const SectionStyle& style)
    {
        const int start = cursor_.position();
        cursor_.insertHtml(html);
        apply(start, cursor_.position(), style);
    }

    // Ingredient lines with their amounts, units, comments and group titles styled apart.
    // Unless the amounts follow the names, they end in one column, at most maxColumn wide,
    // where the names begin.
    void ingredients(const QString& text, const SectionStyle& style, const QString& family, double maxColumn)
    {
        // The lines point into this list, so it has to stay alive and unchanged until the end of
        // the method. The hidden positions are worked out once for each line, as they are looked
        // up character by character.
        const auto list = pantry::String::ingredients(text);
        QList<ShownLine> lines;
        for (const auto& entry : list.entries)
            if (!pantry::String::trimmed(entry.string).isEmpty())
                lines.append({&entry, entry.displayHiddenIndexes()});
        // The first line decides for the whole list: if its amount follows the name, no column is
        // formed.
        const bool aligned = !lines.isEmpty() && !lines.first().entry->reversed;
        const int start = cursor_.position();
        QList<NameStart> names;
        // Paragraph breaks go between lines only, so the list ends without an empty paragraph. For
        // each line the block is kept together with the place where its name begins, counted in
        // characters really written: 200 g flour with nothing hidden gives the line's start plus
        // 6.
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (i > 0)
                cursor_.insertBlock();
            const int lineStart = cursor_.position();
            line(lines[i], style, family);
            const auto name = nameStart(*lines[i].entry);
            names.append({cursor_.block(),
                          name ? std::optional<int>(lineStart + int(shownLength(lines[i], *name))) : std::nullopt});
        }
        applyBlocks(start, cursor_.position(), style);
        if (aligned)
            alignNames(names, 2 * style.font.pointSizeF(), maxColumn);
    }

private:
    // An ingredient line and the positions of the characters it never shows.
    struct ShownLine {
        const pantry::Parser::Ingredient* entry;
        QList<qsizetype> hidden;
    };

    // Whether a character of the line is drawn: hidden marks, mark-up and control characters
    // are not.
    static bool isShown(const ShownLine& line, qsizetype index)
    {
        // Positions in the parser's ranges count from the start of the whole text, index from the
        // start of this line; the sum makes them comparable. A negative location counts as 0.
        const qsizetype at = (line.entry->range.location < 0 ? 0 : line.entry->range.location) + index;
        return !line.hidden.contains(at) && !within(line.entry->controlCharacterRanges, at);
    }

    // How many drawn characters come before the index of the line's own text.
    static qsizetype shownLength(const ShownLine& line, qsizetype index)
    {
        // Has to skip the very characters that line() skips, hence the common isShown; otherwise
        // the names' positions in the document would drift.
        qsizetype shown = 0;
        for (qsizetype i = 0; i < std::min(index, line.entry->string.size()); ++i)
            if (isShown(line, i))
                ++shown;
        return shown;
    }

    // Where the name begins in the line's own text: past its amount and unit and the blanks
    // after them. Words before the amount stand in front of it, so the amount still ends where
    // the names begin. None for a group title or a line without an amount.
    static std::optional<qsizetype> nameStart(const pantry::Parser::Ingredient& entry)
    {
        const auto range = entry.amountAndUnitRange();
        if (!range || entry.isGroupTitle)
            return std::nullopt;
        // For 200 g flour starting at 10 in the whole text, the range ends at 15, which is 5
        // within the line; the loop passes the blank, and the name begins at 6.
        qsizetype index = range->end() - (entry.range.location < 0 ? 0 : entry.range.location);
        while (index < entry.string.size() && entry.string.at(index).isSpace())
            ++index;
        return index;
    }

    // A line's block, and the position in the document where its name begins; none for a line
    // without an amount in front.
    struct NameStart {
        QTextBlock block;
        std::optional<int> position;
    };

    // Indents every line so that its name begins in one column: the widest amount plus the gap,
    // at most maxColumn. Widths are read off the laid-out lines, in the layout's own units and
    // with the glyphs as drawn; a line wider than a capped column starts at the column's left
    // edge.
    void alignNames(const QList<NameStart>& names, double gap, double maxColumn)
    {
        // Line positions exist only after layout, so pending text is let through and laid out to
        // the end before widths are read.
        cursor_.endEditBlock();
        cursor_.document()->documentLayout()->documentSize();
        QList<double> widths;
        double column = 0;
        // A line without an amount counts as width 0 and so starts right at the column, level with
        // the names.
        for (const auto& [block, position] : names) {
            double x = 0;
            if (position) {
                const int inBlock = *position - block.position();
                if (const QTextLine line = block.layout()->lineForTextPosition(inBlock); line.isValid())
                    x = line.cursorToX(inBlock);
            }
            widths.append(x);
            column = std::max(column, x);
        }
        cursor_.beginEditBlock();
        // With amounts 20 and 50 wide and a gap of 18 the column is at 68. The first line starts
        // at 48 and the second at 18, so both names begin at 68; wrapped lines also start there.
        // With a cap of 40, the amount of 50 gives an indent of -40: the line starts at the edge
        // and its name at 50.
        column = std::min(column + gap, maxColumn);
        for (qsizetype i = 0; i < names.size(); ++i) {
            QTextBlockFormat indent;
            indent.setLeftMargin(column);
            indent.setTextIndent(std::max(0.0, column - widths[i]) - column);
            QTextCursor(names[i].block).mergeBlockFormat(indent);
        }
    }

    void line(const ShownLine& shown, const SectionStyle& style, const QString& family)
    {
        const pantry::Parser::Ingredient& entry = *shown.entry;
        const double size = style.font.pointSizeF();
        const auto plain = charFormat(style.font);
        const auto light = charFormat(font(family, size, QFont::Light, true));
        const auto unit = charFormat(font(family, size, QFont::Normal, true));
        const auto group = charFormat(font(family, size, QFont::Light, true, false, true));
        const qsizetype base = entry.range.location < 0 ? 0 : entry.range.location;
        // Characters go in as runs of one format.
        QString run;
        const QTextCharFormat* runFormat = nullptr;
        for (qsizetype i = 0; i < entry.string.size(); ++i) {
            const qsizetype at = base + i;
            if (!isShown(shown, i))
                continue;
            QChar c = entry.string.at(i);
            // The fraction slash lets a font set 1/2 as a true fraction. One character replaces
            // one, so positions counted by shownLength still fit.
            if (entry.fractionSlashIndexes.contains(at))
                c = QChar(0x2044);
            const QTextCharFormat* format = &plain;
            // The first match wins: inside a group title even amounts are set as title, and a
            // comment is looked at last, so a unit within a comment still looks like a unit.
            if (entry.isGroupTitle || within(entry.groupTitleRanges, at))
                format = &group;
            else if (within(entry.amountRanges, at))
                format = &light;
            else if (within(entry.unitRanges, at))
                format = &unit;
            else if (entry.commentRange && at >= entry.commentRange->location && at < entry.commentRange->end())
                format = &light;
            // A change of format ends the run; what has been gathered belongs to the format
            // before, so it is written before runFormat moves on.
            if (format != runFormat && !run.isEmpty()) {
                cursor_.insertText(run, *runFormat);
                run.clear();
            }
            runFormat = format;
            run.append(c);
        }
        if (!run.isEmpty())
            cursor_.insertText(run, *runFormat);
    }

    void applyBlocks(int start, int end, const SectionStyle& style)
    {
        QTextCursor range(cursor_.document());
        range.setPosition(start);
        range.setPosition(end, QTextCursor::KeepAnchor);
        QTextBlockFormat block;
        block.setLineHeight(style.lineHeight, QTextBlockFormat::ProportionalHeight);
        block.setBottomMargin(style.paragraphSpacing);
        block.setIndent(0);
        range.mergeBlockFormat(block);
    }

    void apply(int start, int end, const SectionStyle& style)
    {
        applyBlocks(start, end, style);
        // HTML arrives in its own fonts. Each fragment gets the section's font afresh, and only
        // bold and italic are carried over from what it had.
        for (QTextBlock block = cursor_.document()->findBlock(start); block.isValid() && block.position() <= end;
             block = block.next()) {
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextFragment fragment = it.fragment();
                // A fragment may reach past the inserted text where its neighbour has the same
                // format, so it is cut to the range; what lies outside keeps its format.
                const int from = std::max(fragment.position(), start);
                const int to = std::min(fragment.position() + fragment.length(), end);
                if (from >= to)
                    continue;
                const QTextCharFormat current = fragment.charFormat();
                QFont styled = style.font;
                if (current.fontWeight() >= QFont::DemiBold)
                    styled.setWeight(QFont::Bold);
                styled.setItalic(style.font.italic() || current.fontItalic());
                QTextCursor range(cursor_.document());
                range.setPosition(from);
                range.setPosition(to, QTextCursor::KeepAnchor);
                // setCharFormat replaces the whole format, so links print as plain black text
                // without underline.
                QTextCharFormat format = charFormat(styled);
                format.setAnchor(false);
                format.setFontUnderline(false);
                range.setCharFormat(format);
            }
        }
    }

    QTextCursor cursor_;
    double base_;
    QString family_;
};

QString titleFamily(const QString& body)
{
    switch (pantry::Settings::shared().appAppearanceFontStyle()) {
    case pantry::UIFontDescriptorSystemDesign::serif:
        return QStringLiteral("serif");
    case pantry::UIFontDescriptorSystemDesign::monospaced:
        return QStringLiteral("monospace");
    default:
        return body;
    }
}

std::unique_ptr<QTextDocument> makeDocument(QPaintDevice* device)
{
    // The device is set before any text goes in, so that lines are measured with its resolution
    // from the start. The margin is 0 because the columns' widths and the offsets in drawPage
    // leave the space already; undo would only record the inserts.
    auto document = std::make_unique<QTextDocument>();
    if (device)
        document->documentLayout()->setPaintDevice(device);
    document->setDocumentMargin(0);
    document->setUndoRedoEnabled(false);
    return document;
}

// The photo's size in points: shrunk to the column when wider than it, else its pixel size,
// and never more than part of a page high, so that the ingredients begin on the first page
// whatever the photo's shape.
QSizeF photoSize(const QSize& pixels, const QSizeF& printable)
{
    // Printable 500 by 700 makes the column 200 wide. A photo of 1000 by 1500 becomes 175 by
    // 262.5, the 25 making room for its left margin of 20. One of 100 by 900 fits the width but is
    // scaled down to 350 high and so about 39 wide. Both sides have to be positive, which
    // printViews checks.
    const double w = pixels.width();
    const double v = pixels.height();
    const double column = 0.4 * printable.width();
    QSizeF size = column < w ? QSizeF(column - 25, (column - 25) * v / w) : QSizeF(w, v);
    const double tallest = kPhotoPageShare * printable.height();
    if (size.height() > tallest)
        size = QSizeF(size.width() * tallest / size.height(), tallest);
    return size;
}

// Builds the two print columns for the printable area: [right, left].
std::pair<std::unique_ptr<QTextDocument>, std::unique_ptr<QTextDocument>> printViews(const pantry::Recipe& recipe,
                                                                                     const RecipePrintOptions& options,
                                                                                     const ShownAmounts& shown,
                                                                                     const QSizeF& printable,
                                                                                     QPaintDevice* device)
{
    const double width = printable.width();
    // Sizes keep the proportions of a base of 9: small text is then 7 and the title 21, and a base
    // of 18 doubles both.
    const double s = options.baseSize();
    const double t = s * 7 / 9;
    const QString body = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    const QString language = pantry::String::language(recipe.instructions(), recipe.ingredients(), recipe.text());
    const QString ingredientsText = pantry::String::convertedIngredients(recipe.ingredients().value_or(QString()),
                                                                         shown.scale, shown.conversion, language);
    const std::optional<QString> servings = recipe.yield() && shown.scale != 1
                                                ? pantry::String::scalingAllNumbers(*recipe.yield(), shown.scale)
                                                : recipe.yield();

    auto right = makeDocument(device);
    // Of the width the right column gets 55 per cent and the left 40; the remaining 5 are the gap
    // between them.
    right->setTextWidth(width * 0.55);
    Column text(*right, s, body);
    using Part = std::function<void(Column&)>;
    const auto newline = [](Column& column) { column.newline(); };

    // Header: title, description and the information lines.
    if (!pantry::String::isBlank(recipe.title())) {
        text.text(*recipe.title(), charFormat(font(titleFamily(body), s * 21 / 9, QFont::ExtraBold)));
        text.newline();
    }
    if (options.description && !pantry::String::isBlank(recipe.text())) {
        text.newline();
        // Styled as the recipe screen shows it: emphasis too, not only links.
        text.html(pantry::String::html(*recipe.text(), true, false, ContentContainer::paragraph),
                  {font(body, s, QFont::Medium), 120});
    }
    if (options.info) {
        const QString host = recipe.link() ? pantry::String::host(*recipe.link()) : QString();
        const QList<QList<std::pair<QString, std::optional<QString>>>> lines = {
            {{pantry::localized::source(language), host}, {pantry::localized::servings(language), servings}},
            {{pantry::localized::prep(language), recipe.prepTime()},
             {pantry::localized::cook(language), recipe.cookTime()},
             {pantry::localized::total(language), recipe.totalTime()}},
        };
        const auto label = charFormat(font(body, t, QFont::Light, false, false, true));
        const auto value = charFormat(font(body, t, QFont::Medium, false, false, true));
        const auto separator = charFormat(font(body, t, QFont::Light), QColor(170, 170, 170));
        for (const auto& line : lines) {
            // A line opens its paragraph only at its first filled item, so a line with nothing to
            // show takes no space and no separator stands first or last.
            bool started = false;
            for (const auto& [name, item] : line) {
                if (pantry::String::isBlank(item))
                    continue;
                if (!started) {
                    text.newline();
                    QTextBlockFormat block;
                    block.setLineHeight(150, QTextBlockFormat::ProportionalHeight);
                    text.cursor().setBlockFormat(block);
                } else {
                    text.text(QStringLiteral("  |  "), separator);
                }
                started = true;
                text.text(name + QStringLiteral("  "), label);
                text.text(*item, value);
            }
        }
        text.newline();
    }
    text.newline();
    const double headerHeight = text.height();

    std::vector<Part> rightParts;
    std::optional<int> instructionsAt;
    // Only queues the writing. The HTML and the style are stored in the part itself, while
    // startsAt points to a variable of printViews that is filled when the part runs, so it can be
    // read only after the loop below.
    const auto addSection = [&](const std::optional<QString>& value, SectionStyle style, ContentContainer container,
                                std::optional<int>* startsAt = nullptr) {
        if (pantry::String::isBlank(value))
            return;
        rightParts.push_back(newline);
        rightParts.push_back(
            [html = pantry::String::html(*value, true, false, container), style, startsAt](Column& column) {
                if (startsAt)
                    *startsAt = column.cursor().position();
                column.html(html, style);
            });
        rightParts.push_back(newline);
    };
    addSection(recipe.instructions(), {font(body, s, QFont::Normal), 120}, ContentContainer::list, &instructionsAt);
    if (options.notes)
        addSection(recipe.notes(), {font(body, s, QFont::Normal, false, true), 120}, ContentContainer::paragraph);
    if (options.nutrition)
        addSection(recipe.nutrition(), {font(body, t, QFont::Light), 100, t * 0.5}, ContentContainer::paragraph);
    // Each section queues a newline before and after itself; the last one is dropped so that no
    // empty paragraph ends the column and perhaps starts a page.
    if (!rightParts.empty())
        rightParts.pop_back();
    for (const auto& part : rightParts)
        part(text);
    // The ingredients start level with the instructions, wherever the header left them.
    const double ingredientsTop = instructionsAt ? text.textTop(*instructionsAt) : headerHeight + s * (1.2 - 1.0);

    auto left = makeDocument(device);
    left->setTextWidth(width * 0.4);
    Column ingredients(*left, s, body);
    std::vector<Part> leftParts;
    const SectionStyle ingredientStyle{font(body, s, QFont::Medium, true), 100, s * 0.5};
    const auto addIngredients = [&] {
        // Holds the text by reference, which is enough because the parts run before printViews
        // returns. The amounts get at most half of the left column: 0.2 of the width out of 0.4.
        leftParts.push_back([&ingredientsText, ingredientStyle, body, width](Column& column) {
            column.ingredients(ingredientsText, ingredientStyle, body, 0.2 * width);
        });
    };
    const QImage photo = options.image && !recipe.images().isEmpty() ? recipe.images().first().bitmap() : QImage();
    if (!photo.isNull() && photo.width() > 0 && photo.height() > 0) {
        const QSizeF size = photoSize(photo.size(), printable);
        // Drawn from three times as many pixels as points, as sharp as the paper allows, and
        // from one pixel at least however thin.
        left->addResource(QTextDocument::ImageResource, kPhotoResource,
                          pantry::Bitmap::fitting(photo, (size * 3).toSize().expandedTo(QSize(1, 1))));
        leftParts.push_back([size](Column& column) {
            QTextBlockFormat block;
            block.setLeftMargin(20);
            block.setBottomMargin(30);
            column.cursor().setBlockFormat(block);
            QTextImageFormat image;
            image.setName(kPhotoResource.toString());
            image.setWidth(column.fromPoints(size.width()));
            image.setHeight(column.fromPoints(size.height()));
            column.cursor().insertImage(image);
        });
        leftParts.push_back(newline);
        addIngredients();
        leftParts.push_back(newline);
    } else {
        // Blank space as high as the right column above the instructions.
        leftParts.push_back([ingredientsTop](Column& column) {
            // Fills the column's first, still empty paragraph; its fixed height pushes the
            // ingredients down to the height measured on the right.
            QTextBlockFormat block;
            block.setLineHeight(column.fromPoints(ingredientsTop), QTextBlockFormat::FixedHeight);
            column.cursor().setBlockFormat(block);
        });
        if (!pantry::String::isBlank(recipe.ingredients())) {
            leftParts.push_back(newline);
            addIngredients();
            leftParts.push_back(newline);
        }
    }
    // Drops the newline at the end. Without photo and ingredients, the blank space is the only
    // part and goes instead, which leaves the column empty.
    if (!leftParts.empty())
        leftParts.pop_back();
    for (const auto& part : leftParts)
        part(ingredients);

    return {std::move(right), std::move(left)};
}

} // namespace

// One instance for the whole program: new renderers start with a copy of it, and recipePdfFile
// uses it directly, so a change here shows in later exports.
const std::shared_ptr<RecipePrintOptions>& RecipePrintOptions::standard()
{
    static const auto options = std::make_shared<RecipePrintOptions>();
    return options;
}

QStringList RecipePrintOptions::titles()
{
    QStringList titles;
    for (const char* key : {"recipe.Image", "recipe.Description", "recipe.Info", "recipe.Notes", "recipe.Nutrition"})
        titles << pantry::localized::text(QString::fromLatin1(key));
    return titles;
}

// Finds the flag by its localized title, so the title has to come from titles() in the same
// language; one that matches nothing changes nothing.
void RecipePrintOptions::set(bool value, const QString& title)
{
    const std::pair<const char*, bool*> parts[] = {{"recipe.Image", &image},
                                                   {"recipe.Description", &description},
                                                   {"recipe.Notes", &notes},
                                                   {"recipe.Nutrition", &nutrition},
                                                   {"recipe.Info", &info}};
    for (const auto& [key, flag] : parts) {
        if (pantry::localized::text(QString::fromLatin1(key)) == title) {
            *flag = value;
            return;
        }
    }
}

// In points: a font size setting of 16 gives 12, and with isDefault the setting is not read.
double RecipePrintOptions::baseSize() const
{
    return isDefault ? 9.0 : 0.75 * pantry::Settings::shared().printFontSize();
}

RecipePrintRenderer::RecipePrintRenderer(std::shared_ptr<const pantry::Recipe> recipe)
    : options(std::make_shared<RecipePrintOptions>(*RecipePrintOptions::standard())), recipe_(std::move(recipe))
{
}

RecipePrintRenderer::~RecipePrintRenderer() = default;

QPageSize RecipePrintRenderer::defaultPaperSize()
{
    return QLocale::system().measurementSystem() == QLocale::ImperialUSSystem ? QPageSize(QPageSize::Letter)
                                                                              : QPageSize(QPageSize::A4);
}

QRectF RecipePrintRenderer::paperRect() const
{
    if (paperSize_.width() > 0)
        return QRectF(QPointF(0, 0), paperSize_);
    return QRectF(QPointF(0, 0), defaultPaperSize().size(QPageSize::Point));
}

QRectF RecipePrintRenderer::printableRect() const
{
    const QRectF paper = paperRect();
    return QRectF(paper.x() + leftMargin, paper.y() + topMargin, paper.width() - leftMargin - rightMargin,
                  paper.height() - topMargin - bottomMargin);
}

void RecipePrintRenderer::layoutViews(QPaintDevice* device)
{
    const QRectF printable = printableRect();
    renderedWidth_ = printable.width();
    right_.reset();
    left_.reset();
    if (!recipe_)
        return;
    auto [right, left] = printViews(*recipe_, *options, shown, printable.size(), device);
    // Page sizes come after the building, because printViews measures heights in a column not yet
    // cut into pages. Both pages are equally high, so page n of one column belongs beside page n
    // of the other.
    right->setPageSize(QSizeF(printable.width() * 0.55, printable.height()));
    left->setPageSize(QSizeF(printable.width() * 0.4, printable.height()));
    right_ = std::move(right);
    left_ = std::move(left);
}

int RecipePrintRenderer::numberOfPages(QPaintDevice* device)
{
    // Lays out again only if the printable width has changed. Options, amounts and the device are
    // not compared; to have them taken up, renderedWidth_ has to be reset first, as pdf() does.
    if (printableRect().width() != renderedWidth_)
        layoutViews(device);
    if (!right_)
        return 0;
    return std::max(right_->pageCount(), left_->pageCount());
}

void RecipePrintRenderer::drawPage(QPainter& painter, int page)
{
    const QRectF printable = printableRect();
    const double pageHeight = printable.height();
    const std::pair<QTextDocument*, double> columns[] = {{left_.get(), 0}, {right_.get(), printable.width() * 0.45}};
    for (const auto& [document, x] : columns) {
        // Pages count from 0. The shorter column runs out first, and its side then stays empty.
        if (!document || page >= document->pageCount())
            continue;
        painter.save();
        // Moves the document up so that the wanted slice lies at the top of the printable area:
        // with pages 700 high, page 2 shifts by 1400 and shows 1400 to 2100. The clip is set after
        // the shift, so it is in the document's coordinates.
        painter.translate(printable.left() + x, printable.top() - page * pageHeight);
        const QRectF clip(0, page * pageHeight, document->pageSize().width(), pageHeight);
        painter.setClipRect(clip);
        document->drawContents(&painter, clip);
        painter.restore();
    }
}

platform::Result<void> RecipePrintRenderer::pdf(const QString& path)
{
    QPdfWriter writer(path);
    // At 72 dots per inch one unit of the painter is one point, the unit in which the paper size
    // is given.
    writer.setResolution(72);
    writer.setPageSize(QPageSize(paperRect().size(), QPageSize::Point));
    // printableRect already takes off the margins; the writer's own would move the content a
    // second time.
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setCreator(QStringLiteral("Nimo"));
    if (recipe_ && recipe_->title())
        writer.setTitle(*recipe_->title());
    // A printable area is not 0 wide, so this forces a layout measured for this writer, even if
    // the same width was laid out before.
    renderedWidth_ = 0;
    const int pages = numberOfPages(&writer);
    QPainter painter;
    if (!painter.begin(&writer))
        return platform::Error{QStringLiteral("The PDF file “%1” could not be written.").arg(path)};
    for (int page = 0; page < pages; ++page) {
        // The painter opens the first page itself, so a new one is asked for only from the second
        // on.
        if (page > 0 && !writer.newPage())
            return platform::Error{QStringLiteral("The PDF file “%1” could not be written.").arg(path)};
        drawPage(painter, page);
    }
    if (!painter.end())
        return platform::Error{QStringLiteral("The PDF file “%1” could not be finished.").arg(path)};
    return {};
}

platform::Result<TemporaryFile> recipePdfFile(const pantry::Recipe& recipe)
{
    auto folder = TemporaryFolder::make();
    if (!folder)
        return folder.error();
    const QString path = (*folder)->file(Exporter::fileName(recipe.title(), std::nullopt, QStringLiteral("pdf")));
    RecipePrintRenderer renderer(std::make_shared<pantry::Recipe>(recipe));
    renderer.options = RecipePrintOptions::standard();
    if (auto written = renderer.pdf(path); !written)
        return written.error();
    return TemporaryFile{*folder, path};
}

} // namespace nimo
