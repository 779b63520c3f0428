#pragma once

#include "framework/ui/Color.h"
#include "framework/ui/Font.h"

#include <QIcon>
#include <QString>
#include <functional>

namespace pantry {

// An action of a list row (the phone's swipe action): offered in the row's context menu, and
// the first destructive trailing one on the Delete key. The style operations change the
// action in place and return it, so they chain.
class ContextualAction {
public:
    enum class Style { normal, destructive };
    using Handler = std::function<void(ContextualAction& action, std::function<void(bool performed)> completion)>;

    ContextualAction(Style style, QString title, Handler handler);

    Style style;
    QString title;
    Handler handler;
    QString symbol;
    // How the symbol is drawn: its weight, in the original colours with this tint, or as a
    // template in the menu's text colour.
    std::optional<FontWeight> symbolWeight;
    bool alwaysOriginal = false;
    DynamicColor imageTint;
    DynamicColor backgroundColor;
    // Symbol size from the subheadline text style.
    bool usesDefaultImageConfiguration = false;

    ContextualAction& applyingDefaultImageConfiguration();
    ContextualAction& default_() { return applyingDefaultImageConfiguration(); }
    ContextualAction& bolden();
    ContextualAction& tinted();
    ContextualAction& monochrome();
    ContextualAction& monochromeSource();
    ContextualAction& sheet();

    // The menu entry's icon: the symbol on a rounded square of the background colour.
    QIcon icon(const Traits& traits) const;
    void perform(std::function<void(bool)> completion = {});
};

} // namespace pantry
