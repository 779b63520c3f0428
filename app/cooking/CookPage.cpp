/*
 * Holds the texts of a recipe being cooked, splits them into ranges once at construction, and
 * tracks the current step as an index into the instruction ranges. Only setCurrentInstruction
 * moves the step; previousInstruction and nextInstruction merely report a neighbour, or nothing at
 * either end.
 */
#include "app/cooking/CookPage.h"

#include "framework/model/Recipe.h"

namespace nimo {

// The ranges are computed from the members, as the parameters have been moved from, so the class
// must declare the texts before the ranges.
CookPage::CookPage(std::shared_ptr<pantry::Recipe> recipe, QString ingredients, QString instructions)
    : recipe_(std::move(recipe)),
      ingredientsText_(std::move(ingredients)),
      instructionsText_(std::move(instructions)),
      instructionParagraphRanges_(paragraphRanges(instructionsText_)),
      ingredientParagraphRanges_(ingredientLineRanges(ingredientsText_))
{
}

// Blank lines give no range, and CR LF counts as one break: "a\r\n\nb" gives {0, 1} and {4, 1}.
QList<pantry::NSRange> CookPage::paragraphRanges(const QString& text)
{
    QList<pantry::NSRange> ranges;
    qsizetype start = 0;
    const qsizetype length = text.size();
    for (qsizetype i = 0; i <= length; ++i) {
        const bool end = i == length;
        const QChar c = end ? QChar() : text[i];
        if (!end && c != u'\n' && c != u'\r' && c != QChar(0x2029))
            continue;
        if (i > start)
            ranges.append({start, i - start});
        if (!end && c == u'\r' && i + 1 < length && text[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    return ranges;
}

QList<pantry::NSRange> CookPage::ingredientLineRanges(const QString& text)
{
    QList<pantry::NSRange> lines;
    for (const pantry::NSRange& range : paragraphRanges(text)) {
        // Indexing is valid because paragraphRanges returns no empty range.
        if (text[range.location] != u'#')
            lines.append(range);
    }
    return lines;
}

// Tops 0, 100, 250 with the middle at 120 give 1. An empty list gives 0.
int CookPage::currentStep(const QList<double>& stepTops, double middle)
{
    int current = 0;
    for (int i = 0; i < stepTops.size(); ++i) {
        if (stepTops[i] <= middle)
            current = i;
    }
    return current;
}

std::optional<QString> CookPage::recipeId() const
{
    return recipe_ ? recipe_->id() : std::nullopt;
}

QString CookPage::title() const
{
    return recipe_ ? recipe_->title().value_or(QString()) : QString();
}

void CookPage::setCurrentInstruction(int index)
{
    if (index >= 0 && index < instructionParagraphRanges_.size())
        currentInstruction_ = index;
}

std::optional<int> CookPage::previousInstruction() const
{
    if (currentInstruction_ > 0)
        return currentInstruction_ - 1;
    return std::nullopt;
}

std::optional<int> CookPage::nextInstruction() const
{
    // size() is signed, so without instructions this compares 0 < -1 and gives nothing.
    if (currentInstruction_ < instructionParagraphRanges_.size() - 1)
        return currentInstruction_ + 1;
    return std::nullopt;
}

} // namespace nimo
