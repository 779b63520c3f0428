#pragma once

#include "framework/textviews/EditingDecisions.h"
#include "framework/textviews/IngredientsTextStorage.h"
#include "framework/textviews/TextView.h"

namespace pantry {

namespace Parser {
class UnitConverter;
}

// The text view of ingredient lists: its storage styles amounts, units, group headings and
// comments and can align the amounts; the view forwards those settings, asks the input
// method for figures where an amount is typed and letters elsewhere, and says which unit
// converters the written units allow.
class IngredientsTextView : public TextView {
    Q_OBJECT
public:
    using TextStorage = IngredientsTextStorage;

    explicit IngredientsTextView(QWidget* parent = nullptr);

    IngredientsTextStorage& ingredientsStorage() const { return static_cast<IngredientsTextStorage&>(storage()); }

    // Ingredient lists always show their links; the setting cannot be turned off.
    bool areMarkdownLinksEnabled() const override { return true; }
    void setMarkdownLinksEnabled(bool) override { }

    // Never on a tablet.
    bool automaticallyAdjustsKeyboardType() const { return automaticallyAdjustsKeyboardType_; }
    void setAutomaticallyAdjustsKeyboardType(bool value);
    KeyboardType keyboardType() const { return keyboardType_; }
    void switchToTextKeyboard();
    void switchToAmountKeyboard();

    bool alignAmounts() const { return ingredientsStorage().alignAmounts; }
    void setAlignAmounts(bool value);
    std::optional<double> maxAmountWidthWhenAligned() const { return ingredientsStorage().maxAmountWidthWhenAligned; }
    void setMaxAmountWidthWhenAligned(std::optional<double> value);
    bool alwaysTintsAmountsAndUnits() const { return ingredientsStorage().alwaysTintsAmountsAndUnits(); }
    void setAlwaysTintsAmountsAndUnits(bool value);
    QFont amountFont() const { return ingredientsStorage().amountFont(); }
    void setAmountFont(std::optional<QFont> font) { ingredientsStorage().setAmountFont(std::move(font)); }
    QFont unitFont() const { return ingredientsStorage().unitFont(); }
    void setUnitFont(std::optional<QFont> font) { ingredientsStorage().setUnitFont(std::move(font)); }
    QFont groupFont() const { return ingredientsStorage().groupFont(); }
    void setGroupFont(std::optional<QFont> font) { ingredientsStorage().setGroupFont(std::move(font)); }
    QFont commentFont() const { return ingredientsStorage().commentFont(); }
    void setCommentFont(std::optional<QFont> font) { ingredientsStorage().setCommentFont(std::move(font)); }
    bool insetList() const { return ingredientsStorage().insetList(); }
    void setInsetList(bool value) { ingredientsStorage().setInsetList(value); }
    bool commentsOnly() const { return ingredientsStorage().commentsOnly(); }
    void setCommentsOnly(bool value) { ingredientsStorage().setCommentsOnly(value); }

    // US to metric first, then metric to US, each when a unit of the list can be converted.
    QList<const Parser::UnitConverter*> converters() const;

protected:
    void didBecomeFirstResponder() override;
    void selectionDidChange() override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void updateKeyboardType();
    void setKeyboardType(KeyboardType type);

    bool automaticallyAdjustsKeyboardType_ = false;
    KeyboardType keyboardType_ = KeyboardType::text;
};

} // namespace pantry
