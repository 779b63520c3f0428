#pragma once

#include "framework/ingredients/Ingredient.h"
#include "framework/textviews/TextStorage.h"

namespace pantry {

// The storage of ingredient lists: it reads the text as an ingredient list, one line per
// paragraph, and styles amounts, units, group headings, comments and links; asked to, it
// aligns the amounts so that every name starts at one column. An edit reads its own lines
// again, and every line only when the reading the list takes, its alignment or its column
// change. It records where the amounts and units are for the keyboard and the unit converters.
// Known as IngredientsTextView::TextStorage.
class IngredientsTextStorage : public TextViewStorage {
public:
    // Where the standard defaults keep the user's wish for aligned amounts.
    static inline const QString alignAmountsKey = QStringLiteral("recipe.ingredients.amounts.align");

    // Plain members; the view restyles after writing them.
    bool alignAmounts = false;
    std::optional<double> maxAmountWidthWhenAligned;

    bool alwaysTintsAmountsAndUnits() const { return alwaysTintsAmountsAndUnits_; }
    void setAlwaysTintsAmountsAndUnits(bool value);
    bool commentsOnly() const { return commentsOnly_; }
    void setCommentsOnly(bool value);
    bool insetList() const { return insetList_; }
    void setInsetList(bool value);
    // Each reads the stored font, or one made from the base font; none stores nothing.
    QFont amountFont() const;
    void setAmountFont(std::optional<QFont> font);
    QFont unitFont() const;
    void setUnitFont(std::optional<QFont> font);
    QFont groupFont() const;
    void setGroupFont(std::optional<QFont> font);
    QFont commentFont() const;
    void setCommentFont(std::optional<QFont> font);

    // The amounts and units the last restyle found, in the whole text.
    const QList<NSRange>& currentAmountRanges() const { return currentAmountRanges_; }
    const QList<NSRange>& currentUnitRanges() const { return currentUnitRanges_; }

    // The column the last restyle aligned the names at; 0 when it did not align.
    double alignedColumn() const { return alignedColumn_; }

protected:
    void update() override;
    bool canUpdateEdit(const Edit& edit) override;
    void updateEdit(const Edit& edit) override;

private:
    // What the whole text's choices read from each line: how many amounts and units each
    // reading finds, whether it reads from the right, and how wide its amount is drawn.
    struct LineSummary {
        qsizetype leftCount = 0;
        qsizetype rightCount = 0;
        bool leftReversed = false;
        bool rightReversed = false;
        double width = 0;
    };
    struct Look;

    Look look() const;
    qsizetype lineCount() const;
    Parser::Ingredient::From readLine(qsizetype paragraph) const;
    double amountWidth(const Parser::Ingredient& line) const;
    bool alignsAmounts(const LineSummary& first, bool readsRight) const;
    double columnFor(const QList<LineSummary>& lines) const;
    void styleLine(const Parser::Ingredient& line, double width, const Look& look);

    bool alwaysTintsAmountsAndUnits_ = false;
    bool commentsOnly_ = false;
    bool insetList_ = true;
    std::optional<QFont> amountFont_;
    std::optional<QFont> unitFont_;
    std::optional<QFont> groupFont_;
    std::optional<QFont> commentFont_;
    QList<NSRange> currentAmountRanges_;
    QList<NSRange> currentUnitRanges_;
    double alignedColumn_ = 0;
    QList<LineSummary> lines_;
    bool readsRight_ = false;
    bool aligned_ = false;
    // The edited lines' readings, from canUpdateEdit() to updateEdit().
    QList<Parser::Ingredient> editedLines_;
    QList<LineSummary> editedSummaries_;
    qsizetype replacedLines_ = 0;
};

} // namespace pantry
