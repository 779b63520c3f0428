/*
 * Guesses the recipe field of a marked region by running an ordered series of tests, where the
 * first that fits wins. The text's label is asked first, or a count of unit words and numbers when
 * there is no labeler or the text is blank. Letter size, place on the page, and the number of
 * paragraphs and lines decide the rest, so moving a test changes the result.
 */
#include "app/scanner/RegionClassifier.h"

#include "app/scanner/Characters.h"
#include "app/scanner/TextUnits.h"
#include "framework/extraction/NiMo.h"
#include "framework/ingredients/Unit.h"
#include "framework/model/Whitespace.h"
#include "framework/text/StringHelpers.h"

#include <QTextBoundaryFinder>

namespace nimo::RegionClassifier {

using TextType = Region::TextType;

Labeler defaultLabeler()
{
    return [](const QString& text) { return pantry::NiMo::label(text); };
}

// One unit word and one number among 40 words give 2 / 40 = 0.05 and pass; among 41 words they
// fall short. A word found in the unit set is not also counted as a number.
bool looksLikeIngredients(const QString& text)
{
    const auto& units = pantry::Parser::Ingredient::Unit::set();
    int words = 0;
    int unitWords = 0;
    int numberWords = 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text);
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        const QString segment = text.mid(start, finder.position() - start);
        // Moves on before the skip below, or the next word would carry the space in front of it
        // and miss the unit set.
        start = finder.position();
        // Word segments only: spaces and punctuation between words are not words.
        if (std::none_of(segment.begin(), segment.end(), [](QChar c) { return c.isLetterOrNumber(); }))
            continue;
        ++words;
        if (units.contains(segment))
            ++unitWords;
        else if (Characters::isNumeric(Characters::firstScalar(segment)))
            ++numberWords;
    }
    return words > 0 && double(unitWords + numberWords) / words >= 0.05 && unitWords >= 1 && numberWords >= 1;
}

namespace {

// The paragraphs of at least three characters, joined by line ends: what the classifier reads.
QString labelledText(const TextExtractor::Group& group)
{
    QStringList kept;
    for (const auto& paragraph : group.paragraphs()) {
        if (pantry::String::graphemeCount(pantry::Whitespace::trimmed(paragraph->string()), 3) >= 3)
            kept.append(paragraph->string());
    }
    return kept.join(QLatin1Char('\n'));
}

bool isTitle(const TextExtractor::Group& group, const QRectF& box, double medianWordHeight)
{
    // With a median of 0 the height test below would let letters of any height pass.
    if (!(box.bottom() < 0.25 && medianWordHeight > 0))
        return false;
    const auto& blocks = group.textBlocks();
    // Every block has to be large: with a median of 0.02, each must average more than 0.026.
    return std::all_of(blocks.begin(), blocks.end(),
                       [&](const auto& b) { return b->rect().averageHeight() > 1.3 * medianWordHeight; });
}

} // namespace

TextType classify(const TextExtractor::Group& group, double medianWordHeight, const Labeler& labeler)
{
    const QRectF box = group.rect().bounds();
    const bool title = isTitle(group, box, medianWordHeight);
    std::optional<QString> label;
    if (labeler && !pantry::Whitespace::isBlank(group.string())) {
        label = labeler(labelledText(group));
        // The classifier reads a title of a few food words ("Apple Crumble") as an ingredient;
        // large letters at the top of the page say what it is.
        if (*label == pantry::NiMo::Label::ingredient && !title)
            return TextType::ingredients;
    } else if (looksLikeIngredients(group.string())) {
        return TextType::ingredients;
    }
    if (title)
        return TextType::title;
    // Without a label, three paragraphs or more stand in for the instruction label.
    if (label ? *label == pantry::NiMo::Label::instruction : group.paragraphs().size() >= 3)
        return TextType::instructions;
    if (box.bottom() < 0.5 && group.lines().size() >= 4)
        return TextType::description;
    if (box.bottom() > 0.5 || box.left() > 0.5)
        return TextType::notes;
    // Left over is a short text that lies wholly in the upper half and starts in the left half.
    return TextType::none;
}

} // namespace nimo::RegionClassifier
