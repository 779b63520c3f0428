#pragma once

#include "framework/ui/MessageViews.h"

namespace nimo {

// The empty state of a recipe list: what is missing (the title), plain and faint, over where it
// is missing (the text: the searched words or the entry's title), in bold; a title alone reads
// in the secondary colour. A hint may follow, plain and faint, a blank line below.
class RecipeListMessage : public pantry::MessageView {
    Q_OBJECT
public:
    using MessageView::MessageView;

    std::optional<QString> hint() const { return hint_; }
    void setHint(const std::optional<QString>& hint);

protected:
    QString richText() const override;

private:
    std::optional<QString> hint_;
};

} // namespace nimo
