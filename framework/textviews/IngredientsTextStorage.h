#pragma once

#include "framework/textviews/TextStorage.h"

namespace pantry {

// The storage of ingredient lists: on every restyle it reads the text as an ingredient list,
// one line per paragraph, and styles amounts, units, group headings, comments and links;
// asked to, it aligns the amounts so that every name starts at one column. It records where
// the amounts and units are for the keyboard and the unit converters.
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

private:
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
};

} // namespace pantry
