/*
 * Checks when a labelled stack shows its title, when the text view in it can be edited, and where
 * its background lies. The fixture builds and shows one stack, which the tests drive through
 * setEditingRecipe and focusTextView before reading the state back from the text view and label.
 * The background case needs no widget, since it calls a static function on a plain rectangle.
 */
#include "framework/textviews/TextView.h"
#include "framework/viewer/LabeledStackView.h"

#include <gtest/gtest.h>

using namespace pantry;

namespace {

struct Section {
    explicit Section(bool editorOnly) : stack(QStringLiteral("Notes"), editorOnly, 1), text(new TextView)
    {
        stack.add(text);
        stack.resize(300, 200);
        stack.show();
    }
    // Visibility is asked relative to the stack, so a label hidden by the stack itself is told
    // apart from a stack that is not on screen.
    bool titled() const { return !stack.label()->takesNoRoom() && stack.label()->isVisibleTo(&stack); }
    LabeledStackView stack;
    TextView* text;
};

} // namespace

TEST(LabeledSection, TitleFollowsEditingAndEmptiness)
{
    struct Case {
        const char* name;
        bool editorOnly;
        bool alwaysEditable;
        bool editing;
        const char* text;
        bool titled;
        bool editable;
    };
    // Text of only whitespace counts as empty: " \n" loses the title just as "" does.
    const Case cases[] = {
        {"viewed, empty", true, false, false, "", false, false},
        {"viewed, with text", true, false, false, "Salt", false, false},
        {"editing, empty", true, false, true, "", true, true},
        {"not editor-only, with text", false, false, false, "Salt", true, false},
        {"not editor-only, empty", false, false, false, " \n", false, false},
        {"always editable, not editing", true, true, false, "", true, true},
    };
    for (const Case& c : cases) {
        Section section(c.editorOnly);
        section.text->setString(QString::fromLatin1(c.text));
        // Set before setEditingRecipe, so that call already sees the flag when it is passed false.
        section.stack.alwaysEditable = c.alwaysEditable;
        section.stack.setEditingRecipe(c.editing);
        EXPECT_EQ(section.titled(), c.titled) << c.name;
        EXPECT_EQ(section.text->isEditable(), c.editable) << c.name;
        EXPECT_EQ(section.text->isSelectable(), c.editable) << c.name;
        if (!c.titled) {
            EXPECT_EQ(section.stack.label()->sizeHint().height(), 0) << c.name;
        }
    }
}

TEST(LabeledSection, TapPutsTheCaretAtTheStartOnlyWhileEditing)
{
    Section section(true);
    section.text->setString(QStringLiteral("Some notes"));
    section.stack.focusTextView();
    EXPECT_FALSE(section.text->isFirstResponder());

    section.stack.setEditingRecipe(true);
    // Starting at 5 makes the final 0 prove that the caret moved.
    section.text->setSelectedRange({5, 0});
    section.stack.focusTextView();
    EXPECT_EQ(section.text->selectedRange().location, 0);
}

TEST(LabeledSection, BackgroundSurroundsTheTextInsideItsInsets)
{
    // Sideways, 0 to 200 less insets of 20 is 20 to 180, widened by 10 to 10 and 190; vertically,
    // 30 to 80 grows to 20 and 90.
    const QRectF rect = BackgroundedStackView::backgroundRect(QRectF(0, 30, 200, 50), 20, 20);
    EXPECT_EQ(rect, QRectF(10, 20, 180, 70));
}
