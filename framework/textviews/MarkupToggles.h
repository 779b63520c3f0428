#pragma once

#include "framework/text/MarkdownParser.h"
#include "framework/text/NSRange.h"

#include <QList>
#include <QString>
#include <memory>
#include <optional>

namespace pantry {

// One link of the mark-up, handed to whoever edits it: the target between the parentheses
// (empty for a new link), where that target stands, and where the link text stands.
// Known as TextView::MarkdownLinkConfiguration.
struct MarkdownLinkConfiguration {
    QString url;
    NSRange urlRange;
    NSRange titleRange;
    bool operator==(const MarkdownLinkConfiguration&) const = default;
};

// The four formatting commands of recipe text as text edits: each reads the text, the
// selection and the mark-up runs of the last restyle, and says what to replace, what to
// select afterwards and which link to hand to the link editor.
namespace MarkupToggles {

using Items = QList<std::shared_ptr<MarkdownParser::ControlCharacter>>;

struct Result {
    // The range to replace and its replacement; none when the text stays as it is.
    std::optional<NSRange> replaced;
    QString replacement;
    // The selection afterwards; none leaves it where the edit puts it.
    std::optional<NSRange> selection;
    // The link to edit; none when there is nothing to edit.
    std::optional<MarkdownLinkConfiguration> link;
};

// Takes the "**" runs of the bold span at the selection away, or puts the selection in "**".
Result bold(const QString& text, NSRange selection, const Items& items);
// The same with one "*".
Result italic(const QString& text, NSRange selection, const Items& items);
// Selects the target of the link at the selection for editing, or makes the selection the
// text of a new link "[...]()" with the caret between the parentheses.
Result link(const QString& text, NSRange selection, const Items& items);
// Takes one "#" from the heading at the selection, or makes its paragraph a heading.
Result heading(const QString& text, NSRange selection);

// The paragraph around a position, with its separator: the range the platform's paragraph
// lookup gives for an empty range there.
NSRange paragraphRange(const QString& text, qsizetype position);

} // namespace MarkupToggles

} // namespace pantry
