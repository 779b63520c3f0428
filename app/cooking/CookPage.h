#pragma once

#include "framework/text/NSRange.h"

#include <QList>
#include <QString>
#include <memory>
#include <optional>

namespace pantry {
class Recipe;
}

namespace nimo {

// One recipe in cook mode below its screen: its steps and ingredient lines as ranges of the
// texts it was opened with, and the current step.
class CookPage {
public:
    CookPage(std::shared_ptr<pantry::Recipe> recipe, QString ingredients, QString instructions);

    // The non-empty paragraphs of a text, each without its terminator ("\n", "\r", "\r\n" or
    // U+2029), as UTF-16 ranges.
    static QList<pantry::NSRange> paragraphRanges(const QString& text);
    // The ingredient lines: non-empty paragraphs that are not group titles ("#...").
    static QList<pantry::NSRange> ingredientLineRanges(const QString& text);
    // The last step whose top is at or above the middle of what shows, else the first.
    static int currentStep(const QList<double>& stepTops, double middle);

    const std::shared_ptr<pantry::Recipe>& recipe() const { return recipe_; }
    // Identifies the page; two recipes without an id are the same page.
    std::optional<QString> recipeId() const;
    // Its segment's title; empty without one.
    QString title() const;
    const QString& ingredientsText() const { return ingredientsText_; }
    const QString& instructionsText() const { return instructionsText_; }
    const QList<pantry::NSRange>& instructionParagraphRanges() const { return instructionParagraphRanges_; }
    const QList<pantry::NSRange>& ingredientParagraphRanges() const { return ingredientParagraphRanges_; }

    int currentInstruction() const { return currentInstruction_; }
    // An index outside the steps is ignored.
    void setCurrentInstruction(int index);
    // The step the key commands and taps move to; none at the first or last step.
    std::optional<int> previousInstruction() const;
    std::optional<int> nextInstruction() const;

private:
    std::shared_ptr<pantry::Recipe> recipe_;
    QString ingredientsText_;
    QString instructionsText_;
    QList<pantry::NSRange> instructionParagraphRanges_;
    QList<pantry::NSRange> ingredientParagraphRanges_;
    int currentInstruction_ = 0;
};

} // namespace nimo
