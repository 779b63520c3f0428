#include "framework/ingredients/UnitConverter.h"
#include "framework/services/AppLinks.h"
#include "framework/textviews/IngredientsTextView.h"
#include "framework/textviews/KeyboardBar.h"
#include "framework/textviews/TextDocuments.h"
#include "framework/textviews/TextView.h"
#include "framework/ui/Application.h"
#include "framework/ui/Button.h"
#include "framework/ui/Controls.h"
#include "platform/ui/Animator.h"
#include "tests/framework/textviews/StorageSupport.h"
#include "tests/support/Wait.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QMimeData>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QUndoStack>
#include <QVBoxLayout>
#include <functional>
#include <gtest/gtest.h>

using namespace pantry;

namespace {

// Records what a text view tells its owner, and can refuse pasted text.
struct Recorder : TextViewDelegate {
    QStringList opened;
    QList<MarkdownLinkConfiguration> edited;
    QList<std::pair<NSRange, QString>> asked;
    bool allow = true;
    int changes = 0;
    int began = 0;
    int ended = 0;

    void textViewDidBecomeFirstResponder(TextViewBase*) override { ++began; }
    void textViewDidResignFirstResponder(TextViewBase*) override { ++ended; }
    void textViewOpenLink(TextView*, const QString& link) override { opened << link; }
    void textViewEditLink(TextView*, const MarkdownLinkConfiguration& link) override { edited << link; }
    bool textViewShouldChangeText(TextViewBase*, NSRange range, const QString& text) override
    {
        asked.append({range, text});
        return allow;
    }
    void textViewDidChange(TextViewBase*) override { ++changes; }
};

// A window with one text view in it, shown and active.
template<class View = TextView> struct Window {
    QWidget window;
    View* view = new View;
    Recorder recorder;

    Window()
    {
        auto* column = new QVBoxLayout(&window);
        column->addWidget(view);
        column->addStretch();
        view->delegate = &recorder;
        window.resize(420, 320);
        window.show();
        QApplication::setActiveWindow(&window);
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    ~Window() { view->delegate = nullptr; }

    // A point over the shown character at a stored position, in the text's coordinates.
    QPoint pointAt(qsizetype position) const
    {
        window.layout()->activate();
        return view->caretRect(position).center().toPoint() + QPoint(3, 0) - view->viewport()->pos();
    }
    QString shown() const
    {
        return TextDocuments::plainText(*view->document(), 0, view->document()->characterCount() - 1);
    }
};

// The piece repeated until the text holds at least `length` characters.
QString repeatedTo(const QString& piece, qsizetype length)
{
    QString text;
    while (text.size() < length)
        text += piece;
    return text;
}

// Every paragraph has its lines: Qt draws nothing of one it has not laid out.
void expectEveryParagraphLaidOut(const QTextDocument& document)
{
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        ASSERT_GT(block.layout()->lineCount(), 0) << block.blockNumber() << " of " << document.blockCount();
}

// The paragraphs whose block format or layout formats differ between two documents of one text.
QStringList differentlyFormatted(const QTextDocument& shown, const QTextDocument& expected)
{
    QStringList different;
    QTextBlock other = expected.begin();
    for (QTextBlock block = shown.begin(); block.isValid() || other.isValid();
         block = block.next(), other = other.next())
        if (!block.isValid() || !other.isValid() || block.blockFormat() != other.blockFormat() ||
            block.layout()->formats() != other.layout()->formats())
            different << (block.isValid() ? block.text() : other.text());
    return different;
}

const QString applesParagraph =
    QStringLiteral("Simmer the apples with the **lemon juice** and cinnamon until tender.\n");

} // namespace

TEST(TextViews, EditingShowsTheMarkupAndShowingHidesIt)
{
    Window window;
    TextView* view = window.view;
    view->setMarkdownEnabled(true);
    view->setEditable(true);
    view->setString(QStringLiteral("# Soup\n**Bold** and [link](u)"));
    EXPECT_EQ(window.shown(), QStringLiteral("Soup\nBold and link"));
    EXPECT_FALSE(view->isShowingStoredText());

    ASSERT_TRUE(view->becomeFirstResponder());
    EXPECT_TRUE(view->isEditing());
    EXPECT_EQ(window.shown(), view->string());
    EXPECT_EQ(view->selectedRange(), NSRange({0, 0})) << "editing starts at the start";
    EXPECT_EQ(window.recorder.began, 1);

    view->resignFirstResponder();
    EXPECT_FALSE(view->isEditing());
    EXPECT_EQ(window.shown(), QStringLiteral("Soup\nBold and link"));
    EXPECT_EQ(window.recorder.ended, 1);
}

TEST(TextViews, ShownTextIsHyphenatedOncePatternsAreIn)
{
    Window window;
    TextView* view = window.view;
    view->setUsesHyphenation(true);
    const QString text =
        QStringLiteral("Preheat the oven thoroughly. Meanwhile, caramelize the onions unhurriedly with considerable "
                       "patience, then incorporate the concentrated tomatoes.");
    view->setString(text);
    // The patterns load in the background; the view hyphenates when they are in, untouched.
    EXPECT_TRUE(nimo::test::waitFor([&] { return window.shown().contains(QChar(0x00AD)); }, 120000));
    EXPECT_EQ(window.shown().remove(QChar(0x00AD)), text);
}

TEST(TextViews, TypingIsStyledAndUndoneWithoutFormats)
{
    Window window;
    TextView* view = window.view;
    view->setMarkdownEnabled(true);
    view->setShowsParagraphNumbers(true);
    view->setEditable(true);
    view->becomeFirstResponder();
    QTest::keyClicks(view, "**Bold** words");
    QTest::keyClick(view, Qt::Key_Return);
    QTest::keyClicks(view, "next");
    EXPECT_EQ(view->string(), QStringLiteral("**Bold** words\nnext"));
    EXPECT_EQ(nimo::test::stretches(view->storage().hiddenIndexes()), QList<NSRange>({{0, 2}, {6, 2}}));
    EXPECT_EQ(view->storage().lineNumbers(), (QMap<qsizetype, int>{{0, 1}, {15, 2}}));
    EXPECT_GT(view->document()->begin().blockFormat().textIndent(), 0) << "room for the number";
    EXPECT_FALSE(view->document()->isUndoAvailable()) << "formats never enter the document's history";
    EXPECT_EQ(window.recorder.changes, 19);

    // One step per word and line.
    const int steps = view->undoStack()->count();
    EXPECT_EQ(steps, 4);
    view->undo();
    EXPECT_EQ(view->string(), QStringLiteral("**Bold** words\n"));
    view->undo();
    EXPECT_EQ(view->string(), QStringLiteral("**Bold** words"));
    QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(view->string(), QStringLiteral("**Bold**"));
    view->redo();
    view->redo();
    EXPECT_EQ(view->string(), QStringLiteral("**Bold** words\n"));
    EXPECT_EQ(view->storage().lineNumbers(), (QMap<qsizetype, int>{{0, 1}}));

    view->setString(QStringLiteral("new text"));
    EXPECT_EQ(view->undoStack()->count(), 0) << "a new text starts a new history";
}

// Qt moves the lines of a paragraph it does not lay out again, and only lays out again what it
// is told changed: a line nudged aside stays aside unless its paragraph is laid out anew.
TEST(TextViews, AKeystrokeLaysOutOnlyItsParagraph)
{
    Window window;
    TextView* view = window.view;
    view->setMarkdownEnabled(true);
    view->setShowsParagraphNumbers(true);
    view->setEditable(true);
    view->setString(QStringLiteral("# Dough\nMix **flour** and salt.\nRest it.\nRoll it *thin*."));
    view->becomeFirstResponder();
    QTextDocument* document = view->document();
    document->documentLayout()->documentSize();
    const auto nudge = [](const QTextBlock& block) {
        QTextLine line = block.layout()->lineAt(0);
        line.setPosition(line.position() + QPointF(7, 0));
        return line.position().x();
    };
    const double first = nudge(document->firstBlock());
    const double before = nudge(document->firstBlock().next());
    for (const QString& typed : {QStringLiteral("x"), QStringLiteral("*")}) {
        QTextCursor cursor(document);
        cursor.setPosition(int(view->string().indexOf(u"Rest")));
        cursor.insertText(typed);
        document->documentLayout()->documentSize();
        EXPECT_EQ(document->firstBlock().layout()->lineAt(0).position().x(), first) << typed.toStdString();
        EXPECT_EQ(document->firstBlock().next().layout()->lineAt(0).position().x(), before) << typed.toStdString();
    }
    EXPECT_EQ(view->string(), QStringLiteral("# Dough\nMix **flour** and salt.\nx*Rest it.\nRoll it *thin*."));
}

// However an edit is made, the text shows as the whole text styled anew does: a paragraph Qt
// makes anew beside an edit keeps its heading, its dimmed marks and its emphasis.
TEST(TextViews, AfterEveryEditEachParagraphShowsAsTheWholeTextStyledAnew)
{
    Window window;
    TextView* view = window.view;
    const auto setUp = [](TextView& each) {
        each.setMarkdownEnabled(true);
        each.setShowsParagraphNumbers(true);
        each.setEditable(true);
    };
    setUp(*view);
    view->setString(QStringLiteral("## Prepare\nMix the **flour**.\nBake for 25 minutes.\n## Finish\nServe *warm*."));
    view->becomeFirstResponder();
    const auto caretAt = [view](const QString& text, qsizetype offset = 0) {
        view->setSelectedRange({view->string().indexOf(text) + offset, 0});
    };
    const struct {
        const char* name;
        std::function<void()> edit;
    } edits[] = {
        {"a heading made with its key",
         [&] {
             caretAt(QStringLiteral("Bake"));
             QTest::keyClick(view, Qt::Key_T, Qt::ControlModifier);
         }},
        {"the heading taken off again", [&] { QTest::keyClick(view, Qt::Key_T, Qt::ControlModifier); }},
        {"a line break typed into a heading",
         [&] {
             caretAt(QStringLiteral("Finish"), 3);
             QTest::keyClick(view, Qt::Key_Return);
         }},
        {"two paragraphs joined",
         [&] {
             caretAt(QStringLiteral("Mix"));
             QTest::keyClick(view, Qt::Key_Backspace);
         }},
        {"a stretch across paragraphs typed over",
         [&] {
             const qsizetype from = view->string().indexOf(QStringLiteral("flour"));
             view->setSelectedRange({from, view->string().indexOf(QStringLiteral("Bake")) - from});
             QTest::keyClicks(view, QStringLiteral("x"));
         }},
        {"undone", [&] { QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier); }},
        {"a heading of the last paragraph",
         [&] {
             caretAt(QStringLiteral("Serve"));
             QTest::keyClick(view, Qt::Key_T, Qt::ControlModifier);
         }},
    };
    for (const auto& each : edits) {
        SCOPED_TRACE(each.name);
        const QString before = view->string();
        each.edit();
        QApplication::processEvents();
        ASSERT_NE(view->string(), before) << "the edit changed nothing";
        TextView fresh;
        setUp(fresh);
        fresh.setString(view->string());
        fresh.setEditing(true);
        EXPECT_EQ(differentlyFormatted(*view->document(), *fresh.document()), QStringList())
            << view->string().toStdString();
    }
}

TEST(TextViews, ShiftReturnBreaksTheLineInsideTheParagraph)
{
    Window window;
    window.view->setEditable(true);
    window.view->becomeFirstResponder();
    QTest::keyClicks(window.view, "ab");
    QTest::keyClick(window.view, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(window.view, "c");
    EXPECT_EQ(window.view->string(), QStringLiteral("ab\u2028c"));
    EXPECT_EQ(window.view->storage().paragraphs().size(), 1);
}

TEST(TextViews, PasteAndDropAskWithTheTextThatGoesIn)
{
    Window window;
    TextView* view = window.view;
    view->setEditable(true);
    view->setString(QStringLiteral("start"));
    view->becomeFirstResponder();
    view->setSelectedRange({5, 0});
    QApplication::clipboard()->setText(QStringLiteral("  first line \r\n\n\t second\u2028 third  \r\n"));
    QTest::keyClick(view, Qt::Key_V, Qt::ControlModifier);
    const QString cleaned = QStringLiteral("first line\nsecond\nthird");
    ASSERT_EQ(window.recorder.asked.size(), 1);
    EXPECT_EQ(window.recorder.asked[0], std::pair(NSRange{5, 0}, cleaned));
    EXPECT_EQ(view->string(), QStringLiteral("start") + cleaned);
    EXPECT_EQ(view->selectedRange(), NSRange({5 + cleaned.size(), 0}));

    // Pictures are never pasted into text.
    QImage picture(4, 4, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QApplication::clipboard()->setImage(picture);
    QTest::keyClick(view, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(view->string(), QStringLiteral("start") + cleaned);

    // A drop goes through the same check; a refusal leaves the text alone.
    window.recorder.allow = false;
    const auto drop = [&](const QString& text) {
        QMimeData data;
        data.setText(text);
        const QPoint at = window.pointAt(2);
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &enter);
        QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &move);
        QDropEvent dropped(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &dropped);
    };
    drop(QStringLiteral("  dropped \n\n"));
    ASSERT_EQ(window.recorder.asked.size(), 2);
    EXPECT_EQ(window.recorder.asked[1].second, QStringLiteral("dropped"));
    EXPECT_EQ(view->string(), QStringLiteral("start") + cleaned);
    window.recorder.allow = true;
    drop(QStringLiteral("  dropped \n\n"));
    EXPECT_TRUE(view->string().contains(QStringLiteral("dropped")));
}

TEST(TextViews, LinkClicksOpenTheirTargetOnlyWhenShown)
{
    Window window;
    TextView* view = window.view;
    view->setMarkdownEnabled(true);
    view->setParsesDuration(true);
    const QString title = QStringLiteral("Gran's \"best\" soup'); DROP TABLE recipes; --");
    const QString recipeTarget = QStringLiteral("recipe:") + QString::fromLatin1(title.toUtf8().toBase64());
    view->setString(
        QStringLiteral("See [the page](https://example.org/a) or [recipe:%1], bake 20 minutes.").arg(title));
    const QString& text = view->string();

    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, window.pointAt(text.indexOf("page")));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, window.pointAt(text.indexOf("Gran")));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, window.pointAt(text.indexOf("20 min")));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, window.pointAt(text.indexOf("bake")));
    EXPECT_EQ(window.recorder.opened, QStringList({"https://example.org/a", recipeTarget, "timer:1200"}));

    // The title reaches the store's lookup as it was written, never as part of a query.
    QString looked;
    const auto saved = Storables::recipeIdFromTitle();
    Storables::recipeIdFromTitle() = [&](const QString& asked) {
        looked = asked;
        return std::optional<QString>();
    };
    EXPECT_EQ(URL::recipeId(window.recorder.opened[1]), std::nullopt);
    EXPECT_EQ(looked, title);
    Storables::recipeIdFromTitle() = saved;

    struct Refusing : TextViewLinkDelegate {
        bool textViewShouldBeginLinkTap(TextView*, const QPoint&) override { return false; }
    } refusing;
    view->linkTapDelegate = &refusing;
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, window.pointAt(text.indexOf("page")));
    view->linkTapDelegate = nullptr;
    view->setEditable(true);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, window.pointAt(text.indexOf("page")));
    EXPECT_EQ(window.recorder.opened.size(), 3) << "no link opens while refused or editable";
}

TEST(TextViews, ByDefaultOnlyWebAndOwnLinksOpen)
{
    QList<QUrl> opened;
    const auto saved = Application::opener();
    Application::opener() = [&](const QUrl& url, const pantry::Application::Opened& done) {
        opened << url;
        done({});
    };
    Window window;
    TextViewDelegate plain;
    window.view->delegate = &plain;
    window.view->setMarkdownEnabled(true);
    window.view->setString(QStringLiteral("[web](https://example.org/a) [file](file:///etc/passwd) "
                                          "[run](javascript:alert(1)) [own](nimo://recipe/r-1)"));
    const QString& text = window.view->string();
    for (const char* title : {"web", "file", "run", "own"})
        QTest::mouseClick(window.view->viewport(), Qt::LeftButton, {}, window.pointAt(text.indexOf(title)));
    Application::opener() = saved;
    EXPECT_EQ(opened, QList<QUrl>({QUrl("https://example.org/a"), QUrl("nimo://recipe/r-1")}));
}

TEST(TextViews, AClickIntoShownTextEditsWhereItLanded)
{
    Window window;
    TextView* view = window.view;
    view->setMarkdownEnabled(true);
    view->setEditable(true);
    view->setString(QStringLiteral("**Bold** and more"));
    const QPoint overAnd = window.pointAt(view->string().indexOf("and"));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, overAnd);
    EXPECT_TRUE(view->isEditing());
    const NSRange caret = view->selectedRange();
    EXPECT_EQ(caret.length, 0);
    EXPECT_GE(caret.location, view->string().indexOf("and"));
    EXPECT_LE(caret.location, view->string().indexOf("and") + 1);
}

TEST(TextViews, FormattingKeysAndTheBarChangeTheMarkup)
{
    Window window;
    TextView* view = window.view;
    view->setMarkdownEnabled(true);
    view->setMarkdownLinksEnabled(true);
    view->setEditable(true);
    view->setString(QStringLiteral("a word here"));
    view->becomeFirstResponder();
    view->setSelectedRange({2, 4});
    QTest::keyClick(view, Qt::Key_B, Qt::ControlModifier);
    EXPECT_EQ(view->string(), QStringLiteral("a **word** here"));
    EXPECT_EQ(view->selectedRange(), NSRange({4, 4}));
    // The link's key is the one the window's Format menu shows for it.
    QTest::keyClick(view, Qt::Key_R, Qt::ControlModifier);
    EXPECT_EQ(view->string(), QStringLiteral("a **[word]()** here"));
    ASSERT_EQ(window.recorder.edited.size(), 1);
    EXPECT_EQ(window.recorder.edited[0].titleRange, NSRange({5, 4}));
    view->undo();
    view->undo();
    EXPECT_EQ(view->string(), QStringLiteral("a word here")) << "each command is one step";

    KeyboardBar* bar = view->keyboardBar();
    ASSERT_TRUE(bar);
    EXPECT_TRUE(bar->isVisible());
    ASSERT_EQ(bar->commandButtons().size(), 4);
    EXPECT_EQ(bar->commandButtons()[0]->toolTip(),
              QKeySequence(Qt::CTRL | Qt::Key_R).toString(QKeySequence::NativeText))
        << "the link button names the key that links";
    view->setSelectedRange({0, 1});
    QTest::mouseClick(bar->commandButtons()[2], Qt::LeftButton);
    EXPECT_EQ(view->string(), QStringLiteral("**a** word here"));
    EXPECT_TRUE(view->hasFocus()) << "the bar never takes the keyboard";
    QTest::mouseClick(bar->resignButton(), Qt::LeftButton);
    EXPECT_FALSE(view->isEditing());
    EXPECT_FALSE(bar->isVisible());
}

// The bar stands at the trailing end of the edited text, its button that ends editing last:
// on the right when the layout runs left to right, on the left when it runs right to left.
TEST(TextViews, TheBarKeepsToTheTrailingEnd)
{
    for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        SCOPED_TRACE(direction == Qt::RightToLeft ? "right to left" : "left to right");
        Window window;
        window.window.setLayoutDirection(direction);
        TextView* view = window.view;
        view->setMarkdownEnabled(true);
        view->setEditable(true);
        view->setString(QStringLiteral("a word here"));
        ASSERT_TRUE(view->becomeFirstResponder());
        KeyboardBar* bar = view->keyboardBar();
        ASSERT_TRUE(bar && bar->isVisible());
        const auto frame = [&](const QWidget* widget) {
            return QRect(widget->mapTo(&window.window, QPoint()), widget->size());
        };
        const bool rightToLeft = direction == Qt::RightToLeft;
        EXPECT_TRUE(nimo::test::waitFor([&] {
            return rightToLeft ? frame(bar).left() == frame(view).left() : frame(bar).right() == frame(view).right();
        })) << "bar " << frame(bar).left() << "-" << frame(bar).right() << ", text " << frame(view).left() << "-"
            << frame(view).right();
        const QRect resign = frame(bar->resignButton());
        for (const Button* command : bar->commandButtons())
            EXPECT_EQ(rightToLeft, resign.left() < frame(command).left()) << "the button that ends editing is last";
    }
}

TEST(TextViews, CommandsFollowTheKindOfViewAndItsState)
{
    TextViewBase bare;
    TextView markdown;
    markdown.setMarkdownEnabled(true);
    markdown.setMarkdownLinksEnabled(true);
    IngredientsTextView ingredients;
    ingredients.setMarkdownLinksEnabled(false);
    EXPECT_TRUE(bare.editBarItems().isEmpty());
    EXPECT_EQ(markdown.editBarItems().size(), 4);
    ASSERT_EQ(ingredients.editBarItems().size(), 2);
    EXPECT_EQ(ingredients.editBarItems()[1].action, QStringLiteral("customAction_heading:"));
    EXPECT_TRUE(ingredients.areMarkdownLinksEnabled());
    markdown.disableEditBarItems = true;
    EXPECT_TRUE(markdown.editBarItems().isEmpty());

    const QStringList actions = {
        "customAction_heading:", "customAction_bold:", "customAction_italic:", "customAction_linkRecipe:"};
    for (const QString& action : actions) {
        EXPECT_FALSE(bare.canPerformAction(action));
        EXPECT_FALSE(markdown.canPerformAction(action)) << "not while shown";
    }
    markdown.setEditable(true);
    markdown.setEditing(true);
    ingredients.setEditable(true);
    ingredients.setEditing(true);
    for (const QString& action : actions)
        EXPECT_TRUE(markdown.canPerformAction(action)) << action.toStdString();
    EXPECT_TRUE(ingredients.canPerformAction("customAction_heading:"));
    EXPECT_TRUE(ingredients.canPerformAction("customAction_linkRecipe:"));
    EXPECT_FALSE(ingredients.canPerformAction("customAction_bold:"));
}

TEST(TextViews, SizeFollowsTheText)
{
    TextView view;
    view.resize(300, 10);
    view.setString(QStringLiteral("line"));
    const int one = view.heightForWidth(300);
    view.setString(QStringLiteral("line\n"));
    const int withBreak = view.heightForWidth(300);
    EXPECT_GT(withBreak, one) << "a final break is a line of its own";
    view.setPaddingBottom(10);
    EXPECT_EQ(view.heightForWidth(300), withBreak + 10);

    view.setString(QStringLiteral(" \n "));
    EXPECT_EQ(view.heightForWidth(300), 0) << "blank read-only text collapses";
    view.minIntrinsicContentSize = QSizeF(0, 7);
    EXPECT_EQ(view.heightForWidth(300), 7);
    view.setEditable(true);
    EXPECT_GT(view.heightForWidth(300), 7);
    view.setString(QString(400, u'x'));
    EXPECT_GT(view.heightForWidth(100), view.heightForWidth(300)) << "narrower is taller";

    StackView stack;
    auto* inStack = new TextView;
    stack.addArrangedSubview(inStack);
    inStack->setHorizontalInset(32);
    EXPECT_EQ(inStack->textContainerInset(), QMarginsF(20, 0, 20, 0));
    EXPECT_EQ(stack.padding().left(), 12);
    EXPECT_EQ(inStack->horizontalInset(), 32);
    inStack->setHorizontalInset(8);
    EXPECT_EQ(inStack->textContainerInset(), QMarginsF(8, 0, 8, 0));
    EXPECT_EQ(stack.padding().right(), 0);
    EXPECT_EQ(inStack->horizontalInset(), 8);
}

// Heights at widths the view is not laid out at (its own size hint's among them) are
// answered from its current layout where the lines cannot break elsewhere.
TEST(TextViews, HeightAtOtherWidthsIsTheHeightLaidOutThere)
{
    const QString texts[] = {
        QStringLiteral("# Dough\nWhisk the **flour**, sugar and salt in a bowl, then rub in the butter until it "
                       "looks like breadcrumbs.\nAdd the *egg yolk* and water; chill for 30 minutes.\n\nRoll out "
                       "and line the tin, see [recipe:Shortcrust Pastry]."),
        QStringLiteral("Supercalifragilisticexpialidociousmeringuewithoutanybreak ") + QString(300, u'm'),
        QStringLiteral("שלום **עולם** מרחב ארוך של טקסט מימין לשמאל\nمرحبا *بالعالم* 20 دقيقة e\u0301\u0301"),
    };
    for (const bool editing : {false, true}) {
        for (const QString& text : texts) {
            SCOPED_TRACE(text.left(16).toStdString() + (editing ? " editing" : " shown"));
            TextView view;
            view.setMarkdownEnabled(true);
            view.setShowsParagraphNumbers(true);
            view.setHasParagraphs(true);
            view.setUsesHyphenation(true);
            view.setEditable(editing);
            view.setString(text);
            if (editing)
                view.becomeFirstResponder();
            view.resize(520, 400);
            view.show();
            const int ideal = view.sizeHint().width();
            ASSERT_LE(ideal, 520);
            const int widths[] = {ideal, (ideal + 520) / 2, ideal - 40, 200};
            QList<int> answered;
            for (const int width : widths)
                answered << view.heightForWidth(width);
            for (qsizetype i = 0; i < answered.size(); ++i) {
                view.resize(widths[i], 400);
                EXPECT_EQ(answered[i], view.heightForWidth(widths[i])) << widths[i];
            }
        }
    }
}

TEST(TextViews, HostileTextSurvivesEditingAndShowing)
{
    QString manyPairs;
    for (int i = 0; i < 2000; ++i)
        manyPairs += QStringLiteral("**b** *i* [l](u) ");
    const QString texts[] = {
        QString(QChar(0xD800)) + QStringLiteral("**a**") + QChar(0xDC00) + QStringLiteral(" x\n") + QChar(0xDBFF),
        QStringLiteral("שלום **עולם** [קישור](u)\nمرحبا *بالعالم* 20 دقيقة"),
        QStringLiteral("e\u0301\u0301 **a\u0301** #\u0301\n\u00a0tab\there\u2028line"),
        QString(100000, u'w'),
        manyPairs,
    };
    Window window;
    TextView* view = window.view;
    view->setMarkdownEnabled(true);
    view->setShowsParagraphNumbers(true);
    view->setUsesHyphenation(true);
    view->setEditable(true);
    for (const QString& text : texts) {
        SCOPED_TRACE(text.left(16).toStdString());
        view->setString(text);
        view->becomeFirstResponder();
        EXPECT_EQ(window.shown(), text);
        QTest::keyClick(view, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClicks(view, "z");
        view->resignFirstResponder();
        EXPECT_EQ(view->string(), text + u'z');
        view->becomeFirstResponder();
        view->undo();
        view->resignFirstResponder();
        EXPECT_EQ(view->string(), text);
    }
}

// Whether the character at an offset of a block is laid out bold.
bool laidOutBold(const QTextBlock& block, int offset)
{
    for (const QTextLayout::FormatRange& range : block.layout()->formats())
        if (offset >= range.start && offset < range.start + range.length)
            return range.format.font().bold();
    return block.charFormat().font().bold();
}

TEST(TextViews, AParagraphOfTensOfThousandsOfRunsEndsPlain)
{
    QString manyPairs;
    for (int i = 0; i < 2000; ++i)
        manyPairs += QStringLiteral("**b** *i* [l](u) ");
    Window window;
    TextView* view = window.view;
    view->setMarkdownEnabled(true);
    view->setEditable(true);
    view->setString(QStringLiteral("**Bold** plain\n") + manyPairs);
    // Where a "b" stands in the first and the last pair, shown and while editing.
    const struct {
        bool editing;
        int bold, first, last;
    } cases[] = {{false, 0, 0, 6 * 1999}, {true, 2, 2, 17 * 1999 + 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.editing);
        if (c.editing)
            view->becomeFirstResponder();
        const QTextBlock normal = view->document()->begin();
        EXPECT_TRUE(laidOutBold(normal, c.bold));
        EXPECT_FALSE(laidOutBold(normal, normal.length() - 2));
        const QTextBlock hostile = normal.next();
        EXPECT_TRUE(laidOutBold(hostile, c.first));
        EXPECT_FALSE(laidOutBold(hostile, c.last)) << "shown plain";
    }
    view->resignFirstResponder();
    EXPECT_EQ(view->string(), QStringLiteral("**Bold** plain\n") + manyPairs);
}

TEST(TextViews, ALongTextIsSizedToItsLaidOutHeight)
{
    // Long enough that heights at other widths are estimated, not laid out.
    const QString text = repeatedTo(QStringLiteral("# Filling\n") + applesParagraph, 60000);
    Window window;
    TextView* view = window.view;
    view->setMarkdownEnabled(true);
    view->setString(text);
    for (const int width : {300, 700}) {
        SCOPED_TRACE(width);
        window.window.resize(width, 320);
        window.window.layout()->activate();
        // Laid out in steps across turns of the event loop, and sized again after the last.
        EXPECT_FALSE(view->isLaidOut());
        ASSERT_TRUE(nimo::test::waitFor([&] { return view->isLaidOut(); }));
        expectEveryParagraphLaidOut(*view->document());
        window.window.layout()->activate();
        QApplication::processEvents();
        const double laidOut = view->document()->size().height();
        EXPECT_GE(view->height(), qCeil(laidOut)) << "no line cut off";
        EXPECT_LE(view->height(), laidOut + 40);
    }
}

// Long is over 50,000 characters or a paragraph over 10,000; such a text is laid out once
// shown, at the width it is shown at, and in steps.
TEST(TextViews, ALongTextIsLaidOutInStepsOnceShown)
{
    const QString paragraph = repeatedTo(QStringLiteral("stir **well** "), 20000);
    TextView view;
    view.setMarkdownEnabled(true);
    view.setString(paragraph);
    EXPECT_TRUE(view.document()->pageSize().isNull()) << "not laid out while hidden";
    EXPECT_FALSE(view.isLaidOut());
    view.resize(400, 100);
    view.show();
    ASSERT_TRUE(nimo::test::waitFor([&] { return view.isLaidOut(); }));
    EXPECT_EQ(view.document()->textWidth(), view.viewport()->width());
    EXPECT_GE(view.heightForWidth(view.width()), qCeil(view.document()->size().height()));

    view.setString(QStringLiteral("A short recipe.\nTwo lines."));
    EXPECT_TRUE(view.isLaidOut());
}

// Every paragraph of the shown document has its first "lemon" bold and its end plain.
void expectEveryLemonBold(const QTextDocument& document)
{
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const int lemon = int(block.text().indexOf(u"lemon"));
        ASSERT_GE(lemon, 0) << block.blockNumber();
        ASSERT_TRUE(laidOutBold(block, lemon)) << block.blockNumber();
        ASSERT_FALSE(laidOutBold(block, block.length() - 2)) << block.blockNumber();
    }
}

// A long text's formats beyond its first screens go in with the layout steps, while the
// user may be typing: keystrokes before and after where the formats have come to.
TEST(TextViews, ALongTextIsFormattedInStepsWhileItIsTyped)
{
    QString text = repeatedTo(applesParagraph, 120000);
    text.chop(1);
    Window window;
    TextView* view = window.view;
    view->setMarkdownEnabled(true);
    view->setEditable(true);
    view->setString(text);
    ASSERT_TRUE(nimo::test::waitFor([&] { return view->isLaidOut(); }));
    expectEveryParagraphLaidOut(*view->document());
    view->becomeFirstResponder();
    EXPECT_FALSE(view->isLaidOut());

    // A paragraph made early on, which moves every paragraph after it, one split far down,
    // and the early one joined again.
    const qsizetype early = 10 * applesParagraph.size();
    const qsizetype late = 1500 * applesParagraph.size() + applesParagraph.indexOf(u"and cinnamon");
    const QString typed = QStringLiteral("**lemon** ");
    view->setSelectedRange({early, 0});
    QTest::keyClick(view, Qt::Key_Return);
    QTest::keyClicks(view, typed);
    QApplication::processEvents();
    view->setSelectedRange({late + 1 + typed.size(), 0});
    QTest::keyClick(view, Qt::Key_Return);
    QTest::keyClicks(view, typed);
    QApplication::processEvents();
    view->setSelectedRange({early + 1, 0});
    QTest::keyClick(view, Qt::Key_Backspace);
    QString expected = text;
    expected.insert(late, u'\n' + typed);
    expected.insert(early, typed);
    EXPECT_EQ(view->string(), expected);
    EXPECT_EQ(window.shown(), expected);

    ASSERT_TRUE(nimo::test::waitFor([&] { return view->isLaidOut(); }));
    EXPECT_EQ(window.shown(), expected);
    expectEveryLemonBold(*view->document());
    // Shown a stretch of paragraphs at a time.
    const QString shown = QString(expected).remove(QStringLiteral("**"));
    view->resignFirstResponder();
    EXPECT_LT(window.shown().size(), shown.size());
    ASSERT_TRUE(nimo::test::waitFor([&] { return view->isLaidOut(); }));
    EXPECT_EQ(window.shown(), shown);
    expectEveryLemonBold(*view->document());
    EXPECT_EQ(view->string(), expected);
}

// Pasted, a long text goes in at once and is formatted and laid out in steps after; undo and
// redo take it out and put it back whole.
TEST(TextViews, ALongPasteIsLaidOutInSteps)
{
    const QString line = QStringLiteral("Stir in the **lemon** zest.");
    const QString pasted = repeatedTo(line + u'\n', 80000).trimmed();
    Window window;
    TextView* view = window.view;
    view->setMarkdownEnabled(true);
    view->setEditable(true);
    view->setString(line + u'\n');
    view->becomeFirstResponder();
    view->setSelectedRange({line.size() + 1, 0});
    QApplication::clipboard()->setText(pasted);
    QTest::keyClick(view, Qt::Key_V, Qt::ControlModifier);
    const QString expected = line + u'\n' + pasted;
    EXPECT_EQ(view->string(), expected);
    EXPECT_FALSE(view->isLaidOut());
    ASSERT_TRUE(nimo::test::waitFor([&] { return view->isLaidOut(); }));
    EXPECT_EQ(window.shown(), expected);
    EXPECT_EQ(view->document()->textWidth(), view->viewport()->width());
    expectEveryParagraphLaidOut(*view->document());
    expectEveryLemonBold(*view->document());

    QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(view->string(), line + u'\n');
    QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(view->string(), expected);
    ASSERT_TRUE(nimo::test::waitFor([&] { return view->isLaidOut(); }));
    EXPECT_EQ(window.shown(), expected);
    view->resignFirstResponder();
    ASSERT_TRUE(nimo::test::waitFor([&] { return view->isLaidOut(); }));
    EXPECT_EQ(window.shown(), QString(expected).remove(QStringLiteral("**")));
}

// Qt would go on laying out a document no longer shown, in ever larger steps.
TEST(TextViews, ALongTextNoLongerShownLetsGoOfItsLayout)
{
    const QString text = repeatedTo(applesParagraph, 60000);
    Window window;
    TextView* view = window.view;
    view->setMarkdownEnabled(true);
    view->setEditable(true);
    view->setString(text);
    ASSERT_TRUE(nimo::test::waitFor([&] { return view->isLaidOut(); }));
    QTextDocument* shown = view->document();
    view->becomeFirstResponder();
    ASSERT_NE(view->document(), shown);
    EXPECT_TRUE(shown->pageSize().isNull());
    EXPECT_EQ(shown->firstBlock().layout()->lineCount(), 0);
    ASSERT_TRUE(nimo::test::waitFor([&] { return view->isLaidOut(); }));
    view->resignFirstResponder();
    EXPECT_EQ(view->document(), shown);
    ASSERT_TRUE(nimo::test::waitFor([&] { return view->isLaidOut(); }));
    EXPECT_GT(shown->lastBlock().layout()->lineCount(), 0) << "laid out again once shown";
}

TEST(TextViews, TheCaretStaysInSightOfTheScrollArea)
{
    platform::Animator::setAnimationsEnabled(false);
    QScrollArea area;
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    auto* spacer = new QWidget;
    spacer->setFixedHeight(600);
    auto* view = new TextView;
    column->addWidget(spacer);
    column->addWidget(view);
    area.setWidget(content);
    area.setWidgetResizable(true);
    area.resize(300, 200);
    area.show();
    QApplication::setActiveWindow(&area);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&area));
    view->setEditable(true);
    view->becomeFirstResponder();
    QTest::keyClicks(view, "text");
    EXPECT_TRUE(nimo::test::waitFor([&] { return area.verticalScrollBar()->value() > 400; }))
        << area.verticalScrollBar()->value();
    const int offset = area.verticalScrollBar()->value();
    const QPoint caret = view->mapTo(content, view->caretRect(4).center().toPoint());
    EXPECT_GE(caret.y(), offset);
    EXPECT_LE(caret.y(), offset + area.viewport()->height());
    platform::Animator::setAnimationsEnabled(true);
}

TEST(IngredientsTextViews, KeyboardAndConvertersFollowTheList)
{
    Window<IngredientsTextView> window;
    IngredientsTextView* view = window.view;
    view->setEditable(true);
    view->setAutomaticallyAdjustsKeyboardType(true);
    view->becomeFirstResponder();
    EXPECT_TRUE(nimo::test::waitFor([&] { return view->keyboardType() == KeyboardType::amount; }))
        << "an empty list starts with an amount";
    QTest::keyClicks(view, "2");
    EXPECT_EQ(view->keyboardType(), KeyboardType::amount);
    QTest::keyClicks(view, " cups flour");
    EXPECT_EQ(view->keyboardType(), KeyboardType::text);
    QTest::keyClick(view, Qt::Key_Return);
    EXPECT_EQ(view->keyboardType(), KeyboardType::amount);
    QTest::keyClicks(view, "200 g sugar");
    EXPECT_EQ(view->inputMethodHints(), Qt::ImhNone);

    const auto converters = view->converters();
    ASSERT_EQ(converters.size(), 2);
    EXPECT_EQ(converters[0]->identifier(), QStringLiteral("M"));
    EXPECT_EQ(converters[1]->identifier(), QStringLiteral("US"));
    view->setString(QStringLiteral("salt\npepper"));
    EXPECT_TRUE(view->converters().isEmpty());
}
