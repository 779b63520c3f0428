#include "framework/textviews/MarkupToggles.h"
#include "framework/textviews/TextStorage.h"
#include "tests/framework/textviews/StorageSupport.h"

#include <gtest/gtest.h>

using namespace pantry;

namespace {

enum class Command { bold, italic, link, heading };

// The text after a command, the selection it asks for and the link it hands on.
struct Outcome {
    QString text;
    std::optional<NSRange> selection;
    std::optional<MarkdownLinkConfiguration> link;
};

Outcome run(Command command, const QString& text, NSRange selection)
{
    TextViewStorage storage;
    storage.setMarkdownEnabled(true);
    storage.setString(text);
    MarkupToggles::Result result;
    switch (command) {
    case Command::bold:
        result = MarkupToggles::bold(text, selection, storage.markdownItems());
        break;
    case Command::italic:
        result = MarkupToggles::italic(text, selection, storage.markdownItems());
        break;
    case Command::link:
        result = MarkupToggles::link(text, selection, storage.markdownItems());
        break;
    case Command::heading:
        result = MarkupToggles::heading(text, selection);
        break;
    }
    QString changed = text;
    if (result.replaced)
        changed.replace(result.replaced->location, result.replaced->length, result.replacement);
    return {changed, result.selection, result.link};
}

} // namespace

TEST(MarkupToggles, BoldAndItalicWrapOrUnwrapTheSpan)
{
    struct Case {
        Command command;
        QString text;
        NSRange selection;
        QString expected;
        std::optional<NSRange> selected;
    };
    const Case cases[] = {
        // A selected word is wrapped and stays selected; toggling again unwraps it.
        {Command::bold, "a word b", {2, 4}, "a **word** b", NSRange{4, 4}},
        {Command::bold, "a **word** b", {4, 4}, "a word b", NSRange{2, 4}},
        {Command::bold, "a **word** b", {2, 8}, "a word b", NSRange{2, 4}},
        // A caret inside the span unwraps it; one right behind it starts a new pair.
        {Command::bold, "a **word** b", {6, 0}, "a word b", NSRange{2, 4}},
        {Command::bold, "a **word** b", {10, 0}, "a **word****** b", NSRange{12, 0}},
        // Bold-italic keeps the other emphasis.
        {Command::italic, "***both***", {3, 4}, "**both**", NSRange{2, 4}},
        {Command::bold, "***both***", {3, 4}, "*both*", NSRange{1, 4}},
        {Command::italic, "x", {1, 0}, "x**", NSRange{2, 0}},
        {Command::italic, "a *it* b", {4, 0}, "a it b", NSRange{2, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const Outcome outcome = run(c.command, c.text, c.selection);
        EXPECT_EQ(outcome.text, c.expected);
        EXPECT_EQ(outcome.selection, c.selected);
        EXPECT_FALSE(outcome.link);
    }
}

TEST(MarkupToggles, LinkWrapsTheSelectionOrEditsTheLinkAtIt)
{
    const Outcome added = run(Command::link, "see Soup now", {4, 4});
    EXPECT_EQ(added.text, QStringLiteral("see [Soup]() now"));
    EXPECT_EQ(added.selection, NSRange({11, 0}));
    EXPECT_EQ(added.link, (MarkdownLinkConfiguration{QString(), {11, 0}, {5, 4}}));

    const QString text = QStringLiteral("see [Soup](http://x.org) now");
    const Outcome edited = run(Command::link, text, {7, 0});
    EXPECT_EQ(edited.text, text) << "an existing link is edited, not changed";
    EXPECT_EQ(edited.selection, NSRange({11, 12}));
    EXPECT_EQ(edited.link, (MarkdownLinkConfiguration{"http://x.org", {11, 12}, {5, 4}}));
    EXPECT_EQ(run(Command::link, text, {4, 0}).link->urlRange, NSRange({11, 12})) << "its first character";
    EXPECT_EQ(run(Command::link, text, {24, 0}).text, QStringLiteral("see [Soup](http://x.org)[]() now"))
        << "right behind its closing parenthesis";
    // A recipe link has no target to edit: a new link is started.
    EXPECT_EQ(run(Command::link, "[recipe:Soup]", {3, 0}).text, QStringLiteral("[re[]()cipe:Soup]"));
}

TEST(MarkupToggles, HeadingAddsOrTakesOneMark)
{
    struct Case {
        QString text;
        NSRange selection;
        QString expected;
        std::optional<NSRange> selected;
    };
    const Case cases[] = {
        {"  ## Title\nnext", {6, 0}, "# Title\nnext", NSRange{3, 0}},
        {"plain\nnext", {0, 0}, "# plain\nnext", NSRange{2, 0}},
        {"first\nplain\nnext", {8, 2}, "first\n# plain\nnext", NSRange{10, 2}},
        {"# T", {3, 0}, "T", NSRange{1, 0}},
        {"a\n", {2, 0}, "a\n", std::nullopt},
        {"", {0, 0}, "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const Outcome outcome = run(Command::heading, c.text, c.selection);
        EXPECT_EQ(outcome.text, c.expected);
        EXPECT_EQ(outcome.selection, c.selected);
    }
}
