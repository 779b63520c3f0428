// The sheets that ask for one short value (a new category, a feed's title, a bookmark's title, a
// note for a meal) open as wide as a form sheet, or as the window where it is narrower, and as
// tall as their form: the buttons end the sheet, with no empty band under them. So they do in
// the wide and the narrow window, and on a small screen at twice the density, where they stay
// on the screen. Their title is set in small capitals of the body size, semibold, their value in
// the body size, medium, their buttons are as tall as a bar's, and the address under the field
// keeps to one line, ending in "…" where it is longer than the sheet is wide.
#include "app/browser/EditBookmarkController.h"
#include "app/browser/Sites.h"
#include "app/library/EditViewController.h"
#include "app/planning/CreateNotesController.h"
#include "framework/ui/Button.h"
#include "framework/ui/Font.h"
#include "tests/app/shell/program/WholeProgram.h"
#include "tests/support/ChildOnScreens.h"
#include "tests/support/DrawnItems.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScreen>

using namespace nimo;

namespace {

constexpr char smallScreenVariable[] = "NIMO_EDIT_SHEETS_SMALL_SCREEN";
// A form sheet's width, where the window has it.
constexpr int formWidth = 600;
// The card's margin under its buttons.
constexpr int cardMargin = 16;
// A bar button's height.
constexpr int buttonHeight = 44;

class EditSheetsFlow : public test::WholeProgram {
protected:
    // The edit sheet shown over the window, once one is up.
    static EditViewController* shownEditor() { return shownWidget<EditViewController>(); }

    // An entry of the menu of a row of the section's sidebar, as the user right-clicks the row.
    void fromSidebarRow(Content& section, const QString& row, const QString& entry)
    {
        Content::setCurrent(section);
        settle();
        ItemList* rows = sidebarRows();
        ASSERT_TRUE(choose([&] { rightClick(rows->view()->viewport(), rowCentre(rows, row)); }, entry));
    }

    // Opens each edit sheet as the program does, checks it and closes it with Cancel.
    void expectEachSheetFitsItsForm()
    {
        subscribedFeed(QStringLiteral("Weeknight Soups"));
        const std::pair<const char*, std::function<void()>> sheets[] = {
            {"a new category",
             [&] { fromSidebarRow(recipes(), QStringLiteral("All"), QStringLiteral("New Category…")); }},
            {"a feed's title",
             [&] {
                 fromSidebarRow(Content::feeds(), QStringLiteral("Weeknight Soups"), QStringLiteral("Edit Feed…"));
             }},
            {"a bookmark",
             [&] {
                 // An address far longer than the sheet is wide ends in "…" on its one line.
                 Sites::addBookmark(QStringLiteral("https://soups.example/") + QStringLiteral("pea-and-mint-").repeated(40),
                                    QStringLiteral("Pea soup"), window);
             }},
            {"a note for a meal",
             [&] {
                 RootViewController::shared()->present(
                     new CreateNotesController(QDateTime::currentDateTime(), QStringLiteral("Notes: Dinner")), true);
             }},
        };
        for (const auto& [what, open] : sheets) {
            SCOPED_TRACE(what);
            open();
            EditViewController* editor = shownEditor();
            ASSERT_TRUE(editor) << "no sheet came";
            settle();
            expectFitsItsForm(editor);
            expectTitleAndButtons(editor);
            expectCaptionOnOneLine(editor);
            QTest::mouseClick(findCancel(editor), Qt::LeftButton);
            ASSERT_TRUE(test::waitFor([&] { return !editor || !editor->isVisible(); }));
            settle();
            if (SheetBar* bar = root()->compactController() ? root()->compactController()->sheetBar() : nullptr;
                bar && bar->isExpanded()) {
                key(Qt::Key_Escape);
                ASSERT_TRUE(test::waitFor([&] { return bar->translation() == 0; }));
            }
        }
    }

    static QAbstractButton* findCancel(EditViewController* editor)
    {
        for (auto* button : editor->findChildren<pantry::BarButton*>())
            if (button != editor->saveButton())
                return button;
        return nullptr;
    }

    // The sheet's title: the label over the separator, reading the window title.
    static QLabel* shownTitle(EditViewController* editor)
    {
        for (auto* label : editor->findChildren<QLabel*>())
            if (label->isVisible() && label->text().compare(editor->windowTitle(), Qt::CaseInsensitive) == 0)
                return label;
        return nullptr;
    }

    static void expectTitleAndButtons(EditViewController* editor)
    {
        const QLabel* title = shownTitle(editor);
        ASSERT_TRUE(title) << "no title reading " << editor->windowTitle().toStdString();
        const QFont font = title->font();
        const QFont body = pantry::Font::preferredFont(pantry::TextStyle::body, pantry::FontWeight::semibold,
                                                       pantry::UIFontDescriptorSystemDesign::rounded);
        EXPECT_EQ(font.capitalization(), QFont::SmallCaps);
        EXPECT_EQ(font.weight(), body.weight());
        EXPECT_EQ(font.family(), body.family());
        EXPECT_EQ(QFontInfo(font).pixelSize(), QFontInfo(body).pixelSize());
        // Small capitals stand for the lower-case letters: the title keeps its own case.
        EXPECT_EQ(title->text(), editor->windowTitle());
        const QWidget* field =
            editor->isTextView() ? static_cast<QWidget*>(editor->textView()) : editor->textField();
        EXPECT_EQ(field->font(), pantry::Font::preferredFont(pantry::TextStyle::body, pantry::FontWeight::medium))
            << "the value is typed in the body size, medium";
        EXPECT_EQ(editor->saveButton()->height(), buttonHeight);
        EXPECT_EQ(findCancel(editor)->height(), buttonHeight);
    }

    // The caption under the field is one line: the whole address where it fits, else its
    // beginning ending in "…" inside the sheet.
    static void expectCaptionOnOneLine(EditViewController* editor)
    {
        const QString caption = editor->label();
        if (caption.isEmpty())
            return;
        QList<test::DrawnItem> lines;
        for (const test::DrawnItem& item : test::drawnItems(editor))
            if (item.text == caption || (item.text.endsWith(u'…') && caption.startsWith(item.text.chopped(1))))
                lines.append(item);
        ASSERT_EQ(lines.size(), 1) << "the caption is not drawn on one line";
        EXPECT_LE(lines[0].rect.right(), editor->width());
        if (QFontMetrics(lines[0].font).horizontalAdvance(caption) > editor->width()) {
            EXPECT_TRUE(lines[0].text.endsWith(u'…')) << "a long caption is cut off without an ellipsis";
        }
    }

    void expectFitsItsForm(EditViewController* editor)
    {
        QWidget* sheet = editor->window();
        ASSERT_NE(sheet, window);
        const QRect frame = sheet->geometry();
        EXPECT_EQ(frame.width(), std::min(formWidth, window->width()));
        const int buttonsEnd = editor->saveButton()->mapTo(sheet, editor->saveButton()->rect().bottomLeft()).y() + 1;
        EXPECT_EQ(sheet->height() - buttonsEnd, cardMargin) << "the sheet is " << sheet->height() << " high";
        EXPECT_TRUE(window->geometry().contains(frame));
        EXPECT_TRUE(sheet->screen()->availableGeometry().contains(sheet->frameGeometry()))
            << "the sheet at " << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
    }
};

TEST_F(EditSheetsFlow, eachSheetIsAsWideAsAFormSheetAndAsTallAsItsForm)
{
    for (const int width : {wide, narrow}) {
        SCOPED_TRACE(width);
        resize(width, 800);
        expectEachSheetFitsItsForm();
    }
}

class EditSheetsOnASmallScreen : public EditSheetsFlow {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty(smallScreenVariable))
            GTEST_SKIP() << "runs in the child program of EditSheets.fitASmallScreenAtTwiceTheDensity";
        EditSheetsFlow::SetUp();
    }
};

// The window as the program opens it on the screen.
TEST_F(EditSheetsOnASmallScreen, eachSheetStaysOnTheScreen)
{
    expectEachSheetFitsItsForm();
}

TEST(EditSheets, fitASmallScreenAtTwiceTheDensity)
{
    if (!qEnvironmentVariableIsEmpty(smallScreenVariable))
        GTEST_SKIP() << "the child program's own run";
    test::runOnScreens({{QStringLiteral("Screen"), QRect(0, 0, 1024, 600)}}, 2.0,
                       QStringLiteral("EditSheetsOnASmallScreen.*"), smallScreenVariable, QStringLiteral("1"));
}

} // namespace
