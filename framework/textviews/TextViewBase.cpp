#include "framework/textviews/TextViewBase.h"

#include "framework/text/CharacterSet.h"
#include "framework/text/StringHelpers.h"
#include "framework/textviews/Hyphenator.h"
#include "framework/textviews/IngredientsTextView.h"
#include "framework/textviews/KeyboardBar.h"
#include "framework/textviews/TextDocuments.h"
#include "framework/textviews/TextView.h"
#include "framework/ui/Color.h"
#include "framework/ui/Controls.h"
#include "framework/ui/Font.h"
#include "framework/ui/View.h"
#include "platform/log/Categories.h"
#include "platform/ui/Animator.h"
#include "platform/ui/Symbols.h"
#include "platform/ui/Traits.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScopedValueRollback>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>
#include <QUndoStack>
#include <QtMath>

namespace pantry {

namespace {

constexpr int kKeyboardBarMargin = 8;

// The paragraphs of both spans and those between them.
TextViewStorage::ParagraphSpan joined(TextViewStorage::ParagraphSpan span,
                                      const std::optional<TextViewStorage::ParagraphSpan>& other)
{
    if (!other || other->count <= 0)
        return span;
    const qsizetype first = std::min(span.first, other->first);
    const qsizetype end = std::max(span.first + span.count, other->first + other->count);
    return {first, end - first};
}

// What a block of a document was last given, so that a restyle touches only blocks whose
// formats changed: Qt lays out again every block it is told changed.
class BlockStamp : public QTextBlockUserData {
public:
    BlockStamp(QList<TextViewStorage::Run> runs, ParagraphStyle style, quint64 key)
        : runs(std::move(runs)), style(style), key(key)
    {
    }
    QList<TextViewStorage::Run> runs;
    ParagraphStyle style;
    quint64 key;
};

// Line ends of every kind become "\n", and the two characters Qt reserves for frames
// become replacement characters, so stored and shown positions stay one to one.
QString normalized(const QString& text)
{
    // Most texts have nothing to change, and a megabyte copied costs as much as styling it.
    const auto changes = [](QChar c) {
        return c == u'\r' || c == QChar::ParagraphSeparator || c.unicode() == 0xfdd0 || c.unicode() == 0xfdd1;
    };
    if (std::none_of(text.begin(), text.end(), changes))
        return text;
    QString result = text;
    result.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    for (QChar& c : result) {
        if (c == u'\r' || c == QChar::ParagraphSeparator)
            c = u'\n';
        else if (c.unicode() == 0xfdd0 || c.unicode() == 0xfdd1)
            c = QChar::ReplacementCharacter;
    }
    return result;
}

// Qt lays a document out again after every change it is told of; a document whose page has
// no size is not laid out at all. Rebuilding a document whole goes through this, so that it
// is laid out once, when the page gets its size back.
class LayoutPause {
public:
    explicit LayoutPause(QTextDocument& document) : document_(document), size_(document.pageSize())
    {
        document_.setPageSize(QSizeF(0, 0));
    }
    ~LayoutPause()
    {
        if (resume_)
            document_.setPageSize(size_);
    }
    // The text edit gives every document it is handed its page size, and lays it out then:
    // a document about to be handed over stays paused until it is.
    void keepForHandOver() { resume_ = false; }

private:
    QTextDocument& document_;
    QSizeF size_;
    bool resume_ = true;
};

// Qt goes on laying a long document out in the background, in ever larger steps, after it
// is no longer shown: one set aside lets go of its layout and is laid out again when shown.
void setAside(QTextDocument& document)
{
    document.setPageSize(QSizeF(0, 0));
    document.setDocumentLayout(nullptr);
    document.documentLayout();
}

// A paragraph this long takes as long to lay out as a whole recipe does many times over.
constexpr int kLongestMeasuredParagraph = 10000;

// An insertion Qt would take long to lay out as part of its edit.
bool isLong(const QString& insertion)
{
    return insertion.size() > kLongestMeasuredParagraph;
}

// Qt lets go of a paragraph's shaped text once it is laid out, and shapes the paragraph again,
// whole, for every caret move, hit test and paint: long paragraphs keep theirs.
void keepShapesOfLongParagraphs(QTextDocument& document, int position, int added)
{
    const QTextBlock last = document.findBlock(position + added);
    for (QTextBlock block = document.findBlock(position); block.isValid(); block = block.next()) {
        if (block.length() > kLongestMeasuredParagraph)
            block.layout()->setCacheEnabled(true);
        if (block == last)
            break;
    }
}

// Qt lets go of a paragraph's layout when told of a change to it, and lays it out again only
// as far as its own steps have not passed it, and not at all when told of no characters.
void layOutLetGo(QTextDocument& document, QTextBlock from, const QTextBlock& to)
{
    for (; from.isValid() && from.layout()->lineCount() > 0 && from != to; from = from.next()) { }
    if (from.isValid() && from.layout()->lineCount() == 0)
        document.markContentsDirty(from.position(), to.position() + to.length() - from.position());
}

void prepare(QTextDocument& document)
{
    document.setUndoRedoEnabled(false);
    document.setDocumentMargin(0);
    // A document without a layout keeps the changes it was told of pending, and its first edit
    // after it gets one hands them all over: the whole text would be laid out again then.
    document.documentLayout();
    // Told before Qt lays the changed paragraphs out.
    QObject::connect(&document, &QTextDocument::contentsChange, &document, [&document](int position, int, int added) {
        keepShapesOfLongParagraphs(document, position, added);
    });
}

// Qt's layout searches an over-long word for a word boundary again on every line it breaks,
// which takes seconds for a word of 100 000 characters: a text with such a word wraps
// anywhere instead, which lays out in linear time.
QTextOption::WrapMode wrapModeFor(QStringView text)
{
    constexpr qsizetype kLongestWord = 1000;
    qsizetype word = 0;
    for (const QChar c : text) {
        word = c.isSpace() ? 0 : word + 1;
        if (word > kLongestWord)
            return QTextOption::WrapAnywhere;
    }
    return QTextOption::WrapAtWordBoundaryOrAnywhere;
}

void setWrapMode(QTextDocument& document, QTextOption::WrapMode mode)
{
    QTextOption option = document.defaultTextOption();
    if (option.wrapMode() == mode)
        return;
    option.setWrapMode(mode);
    document.setDefaultTextOption(option);
}

// Lines break greedily, so every width that leaves each line of a laid-out document room
// for its text breaks them where they are. Qt's ideal width cannot tell: it leaves out the
// indent of a right-to-left paragraph.
double narrowestUnchangedWidth(const QTextDocument& document)
{
    double slack = document.textWidth();
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const QTextLayout* layout = block.layout();
        for (int i = 0; layout && i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            slack = std::min(slack, line.width() - line.naturalTextWidth());
        }
    }
    return document.textWidth() - slack;
}

// Laying a text this long out takes most of a second; layouts ask its height at several
// widths before they place it.
constexpr int kLongestMeasuredText = 50000;
// A text laid out in steps and estimated at other widths than its own.
bool isLong(const QTextDocument& document)
{
    if (document.characterCount() > kLongestMeasuredText)
        return true;
    if (document.characterCount() <= kLongestMeasuredParagraph)
        return false;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (block.length() > kLongestMeasuredParagraph)
            return true;
    }
    return false;
}
// The characters of a line that reads well: the width a long text asks for before it has one.
constexpr int kReadableLine = 80;

// The height of a text at a width it is not laid out at, from its lengths in the average
// character of its font: layouts size the view with it, and the view measures at the width
// it is given.
double estimatedHeight(const QTextDocument& document, const QFont& font, double textWidth,
                       const QList<TextViewStorage::Paragraph>& paragraphs, qsizetype shownParagraphs)
{
    const QFontMetricsF metrics(font);
    const double perLine = std::max(1.0, std::floor(textWidth / std::max(1.0, metrics.averageCharWidth())));
    double height = 0;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const QTextBlockFormat format = block.blockFormat();
        const double lines = std::max(1.0, std::ceil((block.length() - 1) / perLine));
        height += lines * metrics.lineSpacing() + format.topMargin() + format.bottomMargin();
    }
    // Paragraphs a long text does not show yet.
    for (qsizetype i = shownParagraphs; i < paragraphs.size(); ++i) {
        const ParagraphStyle& style = paragraphs[i].style;
        const double lines = std::max(1.0, std::ceil(paragraphs[i].range.length / perLine));
        height += lines * metrics.lineSpacing() + style.paragraphSpacingBefore + style.paragraphSpacing;
    }
    return height;
}

std::optional<QString> formattingAction(const QKeyEvent* event)
{
    const QKeySequence pressed(event->keyCombination());
    for (const char* action :
         {"customAction_heading:", "customAction_bold:", "customAction_italic:", "customAction_linkRecipe:"}) {
        const QString name = QString::fromLatin1(action);
        if (TextViewBase::formattingKey(name) == pressed)
            return name;
    }
    return std::nullopt;
}

} // namespace

// One text edit in the view's history. Typing a word, or deleting a run of characters one
// at a time, is one step.
class TextViewBase::EditCommand : public QUndoCommand {
public:
    EditCommand(TextViewBase* view, qsizetype position, QString removed, QString inserted)
        : view_(view), position_(position), removed_(std::move(removed)), inserted_(std::move(inserted))
    {
    }

    int id() const override { return 1; }

    bool mergeWith(const QUndoCommand* other) override
    {
        const auto* next = static_cast<const EditCommand*>(other);
        const bool typing = removed_.isEmpty() && next->removed_.isEmpty() && next->inserted_.size() == 1;
        if (typing && next->position_ == position_ + inserted_.size() && !inserted_.endsWith(u'\n') &&
            next->inserted_ != u"\n" && !(next->inserted_ == u" " && !inserted_.endsWith(u' '))) {
            inserted_ += next->inserted_;
            return true;
        }
        const bool deleting = inserted_.isEmpty() && next->inserted_.isEmpty() && next->removed_.size() == 1;
        if (deleting && next->position_ + 1 == position_) {
            position_ = next->position_;
            removed_.prepend(next->removed_);
            return true;
        }
        if (deleting && next->position_ == position_) {
            removed_.append(next->removed_);
            return true;
        }
        return false;
    }

    void undo() override { view_->applyHistoryEdit(position_, inserted_.size(), removed_); }

    void redo() override
    {
        // The edit has happened already when it is recorded.
        if (recorded_) {
            recorded_ = false;
            return;
        }
        view_->applyHistoryEdit(position_, removed_.size(), inserted_);
    }

private:
    TextViewBase* view_;
    qsizetype position_;
    QString removed_;
    QString inserted_;
    bool recorded_ = true;
};

TextViewBase::TextViewBase(QWidget* parent) : TextViewBase(std::make_unique<TextViewStorage>(), parent)
{
}

TextViewBase::TextViewBase(std::unique_ptr<TextViewStorage> storage, QWidget* parent)
    : QTextEdit(parent),
      storage_(std::move(storage)),
      display_(std::make_unique<QTextDocument>()),
      history_(new QUndoStack(this)),
      layoutSteps_(new QTimer(this))
{
    setUp();
}

TextViewBase::~TextViewBase()
{
    // The documents are the view's own; Qt must let go of them before they go.
    disconnect(this, nullptr, this, nullptr);
    if (stored_)
        stored_->disconnect(this);
    storage_->setRestyleHandler({});
    QScopedValueRollback guard(syncing_, true);
    QTextEdit::setDocument(nullptr);
    delete bar_;
}

void TextViewBase::setUp()
{
    resize(100, 20);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setAcceptRichText(false);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    setPalette(palette);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    viewport()->setMouseTracking(true);

    prepare(*display_);
    QTextEdit::setDocument(display_.get());
    setEditable(false);
    connect(this, &QTextEdit::cursorPositionChanged, this, &TextViewBase::trackCaret);
    connect(this, &QTextEdit::selectionChanged, this, &TextViewBase::trackSelection);
    connect(&platform::AppearanceState::shared(), &platform::AppearanceState::changed, this,
            &TextViewBase::refreshColors);
    connect(&HyphenationPatterns::shared(), &HyphenationPatterns::loaded, this, [this](const QString& language) {
        if (!isShowingStoredText() && storage_->usesHyphenation() && storage_->language() == language)
            restyled();
    });
    storage_->setRestyleHandler([this] { restyled(); });
    layoutSteps_->setInterval(0);
    connect(layoutSteps_, &QTimer::timeout, this, &TextViewBase::layOutStep);
    storage_->applyStyles();
}

// Text.

void TextViewBase::setString(const QString& text)
{
    storage_->setString(normalized(text));
}

bool TextViewBase::replaceCharacters(NSRange range, const QString& text)
{
    if (range.location < 0 || range.length < 0 || range.end() > storage_->length())
        return false;
    editStoredText(range.location, range.length, normalized(text));
    return true;
}

NSRange TextViewBase::selectedRange() const
{
    const QTextCursor cursor = textCursor();
    const qsizetype start = storedPosition(cursor.selectionStart());
    return {start, storedPosition(cursor.selectionEnd()) - start};
}

void TextViewBase::setSelectedRange(NSRange range)
{
    QTextCursor cursor = textCursor();
    if (range.location < 0 || range.length < 0 || range.end() > storage_->length()) {
        cursor.clearSelection();
    } else {
        cursor.setPosition(int(shownPosition(range.location)));
        cursor.setPosition(int(shownPosition(range.end())), QTextCursor::KeepAnchor);
    }
    setTextCursor(cursor);
}

qsizetype TextViewBase::storedPosition(qsizetype shown) const
{
    return isShowingStoredText() ? shown : projection_.sourcePosition(shown);
}

qsizetype TextViewBase::shownPosition(qsizetype stored) const
{
    return isShowingStoredText() ? stored : projection_.displayPosition(stored);
}

bool TextViewBase::isShowingStoredText() const
{
    return stored_ && document() == stored_.get();
}

void TextViewBase::setEditable(bool editable)
{
    if (!editable && firstResponder_)
        resignFirstResponder();
    storage_->setEditable(editable);
    setFocusPolicy(editable ? Qt::StrongFocus : (selectable_ ? Qt::ClickFocus : Qt::NoFocus));
    setAcceptDrops(editable);
}

void TextViewBase::setSelectable(bool selectable)
{
    selectable_ = selectable;
    setEditable(isEditable());
    showDocument(document());
}

// The two documents.

void TextViewBase::restyled()
{
    // A new wrap mode lays the documents out again: once, with their new text. The text edit
    // hands its own mode to every document it is given.
    std::optional<LayoutPause> pauseDisplay, pauseStored;
    const QTextOption::WrapMode wrap = wrapModeFor(storage_->string());
    if (wordWrapMode() != wrap) {
        pauseDisplay.emplace(*display_);
        if (stored_)
            pauseStored.emplace(*stored_);
        QScopedValueRollback guard(syncing_, true);
        setWordWrapMode(wrap);
        setWrapMode(*display_, wrap);
        if (stored_)
            setWrapMode(*stored_, wrap);
        layOutInSteps();
    }
    if (storage_->isEditing() || (firstResponder_ && isEditable())) {
        if (!ensureStoredDocument()) {
            // After an edit only the paragraphs it restyled can have changed, when the
            // document has had every restyle before it.
            // A long insertion is formatted in steps, like a long text shown anew.
            const bool longInsertion = knownEdit_ && isLong(knownEdit_->inserted);
            std::optional<TextViewStorage::ParagraphSpan> span;
            if (storedStyleRevision_ + 1 == storage_->styleRevision() && !longInsertion)
                span = joined(storage_->restyledParagraphs(), changedBlocks_);
            pushFormats(stored_.get(), true, span);
        }
        showDocument(stored_.get());
    } else {
        rebuildDisplay();
        showDocument(display_.get());
    }
    heightsKey_ = ~quint64(0);
    updateGeometry();
    viewport()->update();
}

bool TextViewBase::ensureStoredDocument()
{
    if (!stored_) {
        stored_ = std::make_unique<QTextDocument>();
        prepare(*stored_);
        stored_->setDefaultTextOption(display_->defaultTextOption());
        connect(stored_.get(), &QTextDocument::contentsChange, this, &TextViewBase::storedTextChanged);
    }
    if (editingDocument_)
        storedRevision_ = storage_->revision();
    if (storedRevision_ == storage_->revision())
        return false;
    // The text was replaced from outside: earlier edits no longer apply to it.
    QScopedValueRollback guard(syncing_, true);
    LayoutPause pause(*stored_);
    stored_->setPlainText(storage_->string());
    storedRevision_ = storage_->revision();
    history_->clear();
    pushFormats(stored_.get(), true);
    if (document() == stored_.get())
        layOutInSteps();
    else
        pause.keepForHandOver();
    return true;
}

void TextViewBase::rebuildDisplay()
{
    // A long text is shown a stretch of paragraphs at a time: the layout steps add the next
    // stretch once they have laid out the last.
    constexpr qsizetype kShownAtOnce = 80000;
    projection_ = {};
    projectedWidth_ = hyphenationWidth();
    GlyphSubstitution::extend(projection_, *storage_, paragraphsUpTo(0, kShownAtOnce), GlyphSubstitution::fontHasGlyph,
                              projectedWidth_);
    displayPartial_ = !projection_.isComplete(*storage_);
    QScopedValueRollback guard(syncing_, true);
    LayoutPause pause(*display_);
    display_->setPlainText(shownText());
    pushFormats(display_.get(), false);
    // A long text not shown yet is laid out once shown, at the width it is shown at.
    if (document() != display_.get() || (!isVisible() && isLongDocument(*display_)))
        pause.keepForHandOver();
    if (document() == display_.get())
        layOutInSteps();
}

void TextViewBase::extendDisplay()
{
    const qsizetype first = projection_.paragraphStarts.size();
    const int shownLength = display_->characterCount() - 1;
    // Qt lays a stretch out as it comes in: one a layout step takes, and no longer than one
    // the first steps take, which run faster than those that follow.
    constexpr int kLongestStretch = 40000;
    GlyphSubstitution::extend(projection_, *storage_, paragraphsUpTo(first, std::min(layoutStep_, kLongestStretch)),
                              GlyphSubstitution::fontHasGlyph, projectedWidth_);
    displayPartial_ = !projection_.isComplete(*storage_);
    QTextCursor cursor(display_.get());
    cursor.movePosition(QTextCursor::End);
    // One edit, so that Qt lays the new paragraphs out once, with their formats.
    cursor.beginEditBlock();
    cursor.insertText(shownText().mid(shownLength));
    formatParagraphs(display_.get(), false, first, projection_.paragraphStarts.size());
    cursor.endEditBlock();
}

QString TextViewBase::shownText() const
{
    if (!displayPartial_)
        return projection_.text;
    // The last paragraph shown ends the document until the next stretch comes in.
    return projection_.text.chopped(storage_->paragraphs()[projection_.paragraphStarts.size() - 1].separatorLength);
}

qsizetype TextViewBase::paragraphsUpTo(qsizetype first, qsizetype characters) const
{
    const auto& paragraphs = storage_->paragraphs();
    if (first >= paragraphs.size())
        return paragraphs.size();
    return std::max(first + 1, storage_->paragraphIndex(paragraphs[first].range.location + characters) + 1);
}

qsizetype TextViewBase::shownParagraphs(const QTextDocument& document) const
{
    return &document == display_.get() ? projection_.paragraphStarts.size() : storage_->paragraphs().size();
}

bool TextViewBase::isLongDocument(const QTextDocument& document) const
{
    return isLong(document) || (&document == display_.get() && displayPartial_);
}

void TextViewBase::showDocument(QTextDocument* document)
{
    if (QTextDocument* previous = this->document(); previous != document) {
        QScopedValueRollback guard(syncing_, true);
        if (isLongDocument(*document)) {
            // The text edit lays a document it is handed out as far down as its viewport
            // reaches, which for this view is the whole text: handed over with no viewport
            // to fill, a long text is laid out in steps instead.
            const QMargins margins = viewportMargins();
            setViewportMargins(margins.left(), margins.top(), margins.right(), height());
            QTextEdit::setDocument(document);
            setViewportMargins(margins);
        } else {
            QTextEdit::setDocument(document);
        }
        if (previous && isLongDocument(*previous))
            setAside(*previous);
        layOutInSteps();
    }
    const bool editing = isShowingStoredText() && isEditable();
    setReadOnly(!editing);
    if (editing)
        setTextInteractionFlags(Qt::TextEditorInteraction);
    else
        setTextInteractionFlags(selectable_ ? Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard
                                            : Qt::NoTextInteraction);
    viewport()->setCursor(editing || selectable_ ? Qt::IBeamCursor : Qt::ArrowCursor);
}

quint64 TextViewBase::formatKey(const Traits& traits) const
{
    return qHashMulti(0, storage_->styles().generation(), storage_->colorRevision(), colorEpoch_, traits.dark,
                      traits.increasedContrast);
}

QTextCharFormat TextViewBase::charFormat(quint32 style, quint64 key, const Traits& traits) const
{
    if (key != formatsKey_) {
        formats_.clear();
        formatsKey_ = key;
    }
    const auto found = formats_.constFind(style);
    if (found != formats_.constEnd())
        return *found;
    const CharacterStyle& attributes = storage_->styles()[style];
    return *formats_.insert(style, TextDocuments::charFormat(attributes.font, storage_->resolve(attributes, traits)));
}

QList<QTextLayout::FormatRange> TextViewBase::formatRanges(const QList<TextViewStorage::Run>& runs, qsizetype length,
                                                           quint64 key, const Traits& traits) const
{
    // Qt merges formats run by run on every layout of a paragraph, which takes seconds for tens
    // of thousands of runs. No recipe comes near this many runs in one paragraph; past it the
    // rest of the paragraph is shown plain, its characters unchanged.
    constexpr qsizetype kMostStyledRuns = 1000;
    QList<QTextLayout::FormatRange> ranges;
    const qsizetype styled = std::min(runs.size(), kMostStyledRuns);
    ranges.reserve(styled + 1);
    for (qsizetype i = 0; i < styled; ++i)
        ranges.append({int(runs[i].range.location), int(runs[i].range.length), charFormat(runs[i].style, key, traits)});
    if (styled < runs.size()) {
        const qsizetype from = runs[styled].range.location;
        const CharacterStyle plain{storage_->baseFont(), TextColor::base, 1, {}, {}};
        ranges.append(
            {int(from), int(length - from), TextDocuments::charFormat(plain.font, storage_->resolve(plain, traits))});
    }
    return ranges;
}

void TextViewBase::pushFormats(QTextDocument* document, bool stored, std::optional<TextViewStorage::ParagraphSpan> span)
{
    QScopedValueRollback guard(syncing_, true);
    const qsizetype count = shownParagraphs(*document);
    if (document->blockCount() != count) {
        // Qt split the text where the storage did not: show the storage's text again.
        qCWarning(lcUi) << "text view paragraphs out of step" << document->blockCount() << count;
        document->setPlainText(stored ? storage_->string() : shownText());
        span.reset();
    }
    if (stored)
        storedStyleRevision_ = storage_->styleRevision();
    const QFont base = storage_->baseFont();
    if (document->defaultFont() != base)
        document->setDefaultFont(base);
    if (span) {
        formatParagraphs(document, stored, span->first, std::min(span->first + span->count, count));
        return;
    }
    QTextCursor& pending = pendingFormats(document);
    pending = QTextCursor();
    if (!isLongDocument(*document)) {
        formatParagraphs(document, stored, 0, count);
        return;
    }
    // Formatting a long text takes as long as a turn of the event loop may: what the first
    // screens show is formatted now, the rest just ahead of the steps that lay it out.
    constexpr int kFormattedAtOnce = 20000;
    const QTextBlock last = document->findBlock(std::min(kFormattedAtOnce, document->characterCount() - 1));
    formatParagraphs(document, stored, 0, last.blockNumber() + 1);
    if (last.next().isValid()) {
        pending = QTextCursor(last.next());
        layoutSteps_->start();
    }
}

void TextViewBase::pushPendingFormats(QTextDocument* document, const QTextBlock& upTo)
{
    QTextCursor& pending = pendingFormats(document);
    if (pending.isNull() || pending.block().blockNumber() > upTo.blockNumber())
        return;
    formatParagraphs(document, document == stored_.get(), pending.block().blockNumber(), upTo.blockNumber() + 1);
    if (upTo.next().isValid())
        pending.setPosition(upTo.next().position());
    else
        pending = QTextCursor();
}

QTextCursor& TextViewBase::pendingFormats(const QTextDocument* document)
{
    return document == stored_.get() ? storedPendingFormats_ : displayPendingFormats_;
}

void TextViewBase::formatParagraphs(QTextDocument* document, bool stored, qsizetype first, qsizetype end)
{
    const auto& paragraphs = storage_->paragraphs();
    const Traits traits = platform::AppearanceState::shared().traits(this);
    const quint64 key = formatKey(traits);
    QTextCursor cursor(document);
    // Block formats are edits: in one block of edits Qt lays out once, at its end. The block
    // is opened only for them: formats pushed while Qt reports a typed change join that
    // change, and an edit block ending inside the report would lay out its text once more.
    bool editing = false;
    std::optional<std::pair<ParagraphStyle, QTextBlockFormat>> lastFormat;
    int dirtyFrom = -1, dirtyTo = -1;
    qsizetype index = first;
    for (QTextBlock block = document->findBlockByNumber(int(first)); block.isValid() && index < end;
         block = block.next(), ++index) {
        const auto& paragraph = paragraphs[index];
        QList<TextViewStorage::Run> runs;
        if (stored) {
            runs = storage_->runs(paragraph.range);
            for (auto& run : runs)
                run.range.location -= paragraph.range.location;
        } else {
            const qsizetype start = projection_.paragraphStarts[index];
            const qsizetype end = start + block.length() - 1;
            for (qsizetype i = start; i < end;) {
                qsizetype j = i + 1;
                while (j < end && projection_.styleIds[j] == projection_.styleIds[i])
                    ++j;
                runs.append({{i - start, j - i}, projection_.styleIds[i]});
                i = j;
            }
        }
        const auto* stamp = static_cast<const BlockStamp*>(block.userData());
        if (stamp && stamp->key == key && stamp->style == paragraph.style && stamp->runs == runs)
            continue;
        block.layout()->setFormats(formatRanges(runs, block.length() - 1, key, traits));
        // A block stamped with its paragraph's style has its format already; most paragraphs of
        // a text share one style, whose format is made once.
        if (!stamp || stamp->style != paragraph.style) {
            if (!lastFormat || lastFormat->first != paragraph.style)
                lastFormat.emplace(paragraph.style, TextDocuments::blockFormat(paragraph.style));
            if (block.blockFormat() != lastFormat->second) {
                if (!std::exchange(editing, true))
                    cursor.beginEditBlock();
                cursor.setPosition(block.position());
                cursor.setBlockFormat(lastFormat->second);
            }
        }
        // A block not laid out yet takes its formats when it is; one laid out is laid out again,
        // up to its last character: Qt also lays out again the paragraph that starts where a
        // change ends.
        if (block.layout()->lineCount() > 0) {
            if (dirtyFrom < 0)
                dirtyFrom = block.position();
            dirtyTo = block.position() + block.length() - 1;
        }
        block.setUserData(new BlockStamp(std::move(runs), paragraph.style, key));
    }
    if (editing)
        cursor.endEditBlock();
    if (dirtyFrom >= 0)
        document->markContentsDirty(dirtyFrom, dirtyTo - dirtyFrom);
}

void TextViewBase::refreshColors()
{
    ++colorEpoch_;
    if (QTextDocument* shown = document(); shown == stored_.get() || shown == display_.get()) {
        LayoutPause pause(*shown);
        pushFormats(shown, shown == stored_.get());
        layOutInSteps();
    }
    viewport()->update();
}

// Edits of the stored document: typing, pasting, dropping, commands and undo.

// How much came in follows from the lengths before and after; Qt's own count can be larger.
void TextViewBase::storedTextChanged(int position, int removed, int added)
{
    if (syncing_)
        return;
    const int firstBlock = std::max(stored_->findBlock(position).blockNumber(), 0);
    const QTextBlock last = stored_->findBlock(position + added);
    const int lastBlock = last.isValid() ? last.blockNumber() : stored_->blockCount() - 1;
    QScopedValueRollback changed(changedBlocks_,
                                 std::optional(TextViewStorage::ParagraphSpan{firstBlock, lastBlock - firstBlock + 1}));
    const qsizetype oldLength = storage_->length();
    const qsizetype newLength = stored_->characterCount() - 1;
    qsizetype at = std::clamp<qsizetype>(position, 0, oldLength);
    qsizetype gone = std::min<qsizetype>(removed, oldLength - at);
    qsizetype come = gone + (newLength - oldLength);
    if (come < 0 || at + come > newLength) {
        at = 0;
        gone = oldLength;
        come = newLength;
    }
    // What this view inserts is known; reading a long insertion back costs as much as making it.
    const bool known =
        knownEdit_ && knownEdit_->position == at && knownEdit_->removed == gone && knownEdit_->inserted.size() == come;
    QString inserted = known ? knownEdit_->inserted : TextDocuments::plainText(*stored_, int(at), int(come));
    QString replaced = storage_->string().mid(at, gone);
    // Qt may report more than changed: keep the edit to what differs.
    qsizetype prefix = 0;
    while (prefix < inserted.size() && prefix < replaced.size() && inserted[prefix] == replaced[prefix])
        ++prefix;
    qsizetype suffix = 0;
    while (suffix < inserted.size() - prefix && suffix < replaced.size() - prefix &&
           inserted[inserted.size() - 1 - suffix] == replaced[replaced.size() - 1 - suffix])
        ++suffix;
    if (prefix == inserted.size() && prefix == replaced.size())
        return;
    at += prefix;
    inserted = inserted.mid(prefix, inserted.size() - prefix - suffix);
    replaced = replaced.mid(prefix, replaced.size() - prefix - suffix);
    if (!applyingHistory_)
        history_->push(new EditCommand(this, at, replaced, inserted));
    {
        QScopedValueRollback guard(editingDocument_, true);
        storage_->replaceCharacters({at, replaced.size()}, inserted);
    }
    if (delegate)
        delegate->textViewDidChange(this);
}

void TextViewBase::applyHistoryEdit(qsizetype position, qsizetype removeLength, const QString& insert)
{
    QScopedValueRollback guard(applyingHistory_, true);
    editStoredText(position, removeLength, insert);
    setSelectedRange({position + insert.size(), 0});
}

void TextViewBase::editStoredText(qsizetype position, qsizetype removeLength, const QString& insert)
{
    ensureStoredDocument();
    QTextCursor cursor(stored_.get());
    cursor.setPosition(int(position));
    cursor.setPosition(int(position + removeLength), QTextCursor::KeepAnchor);
    const KnownEdit edit{position, removeLength, insert};
    QScopedValueRollback known(knownEdit_, &edit);
    if (!isLong(insert)) {
        cursor.insertText(insert);
        return;
    }
    // Qt would lay a long insertion out whole as part of the edit, and it would be formatted
    // whole: it goes in while the document has no page, and is formatted and laid out in
    // steps after, like a long text shown anew.
    {
        LayoutPause pause(*stored_);
        pause.keepForHandOver();
        cursor.insertText(insert);
    }
    if (document() == stored_.get())
        layOutInSteps();
}

void TextViewBase::undo()
{
    history_->undo();
}

void TextViewBase::redo()
{
    history_->redo();
}

void TextViewBase::resetUndo()
{
    history_->clear();
}

// First responder.

bool TextViewBase::becomeFirstResponder()
{
    if (!isEditable())
        return false;
    if (firstResponder_)
        return true;
    setFocus(Qt::OtherFocusReason);
    // A window that is not active keeps the focus for later; editing starts now all the same.
    if (!firstResponder_)
        gainFirstResponder(Qt::OtherFocusReason);
    return true;
}

bool TextViewBase::resignFirstResponder()
{
    if (!firstResponder_)
        return true;
    loseFirstResponder();
    if (hasFocus())
        clearFocus();
    return true;
}

void TextViewBase::gainFirstResponder(Qt::FocusReason reason)
{
    firstResponder_ = true;
    placeCaretAtClick_ = reason == Qt::MouseFocusReason;
    previousCaretRect_ = {};
    if (sendsFirstResponderStateChanges) {
        if (delegate)
            delegate->textViewDidBecomeFirstResponder(this);
        didBecomeFirstResponder();
    }
    if (!isShowingStoredText())
        restyled();
    if (!placeCaretAtClick_)
        setSelectedRange({0, 0});
    if (isVisible())
        attachKeyboardBar();
    if (bar_) {
        bar_->refresh();
        bar_->show();
        bar_->raise();
        placeKeyboardBar();
        updateGeometry();
    }
    emit firstResponderChanged(true);
}

void TextViewBase::loseFirstResponder()
{
    firstResponder_ = false;
    placeCaretAtClick_ = false;
    previousCaretRect_ = {};
    if (bar_) {
        bar_->hide();
        updateGeometry();
    }
    QTimer::singleShot(0, this, [this] {
        if (isShowingStoredText() || !stored_)
            return;
        QTextCursor cursor(stored_.get());
        cursor.clearSelection();
    });
    if (sendsFirstResponderStateChanges) {
        if (delegate)
            delegate->textViewDidResignFirstResponder(this);
        didResignFirstResponder();
    }
    // Ending the editing state restyles already, and shows the text: once is enough.
    if (isShowingStoredText())
        storage_->applyStyles();
    emit firstResponderChanged(false);
}

void TextViewBase::focusInEvent(QFocusEvent* event)
{
    QTextEdit::focusInEvent(event);
    if (!firstResponder_ && isEditable())
        gainFirstResponder(event->reason());
}

void TextViewBase::focusOutEvent(QFocusEvent* event)
{
    QTextEdit::focusOutEvent(event);
    // A menu or another window taking the keyboard for a moment does not end editing.
    const auto reason = event->reason();
    if (firstResponder_ && reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason)
        loseFirstResponder();
}

// Commands.

QList<TextViewBase::EditBarItem> TextViewBase::editBarItems() const
{
    const auto* textView = qobject_cast<const TextView*>(this);
    if (disableEditBarItems || !textView)
        return {};
    const EditBarItem link{QStringLiteral("link"), QString(), QStringLiteral("customAction_linkRecipe:")};
    const EditBarItem heading{QString(), QStringLiteral("  𝐓  "), QStringLiteral("customAction_heading:")};
    const EditBarItem bold{QString(), QStringLiteral("  𝗕  "), QStringLiteral("customAction_bold:")};
    const EditBarItem italic{QString(), QStringLiteral("  𝐼  "), QStringLiteral("customAction_italic:")};
    if (storage_->isMarkdownEnabled())
        return {link, heading, bold, italic};
    if (textView->areMarkdownLinksEnabled())
        return {link, heading};
    return {};
}

bool TextViewBase::respondsTo(const QString& action) const
{
    const auto* textView = qobject_cast<const TextView*>(this);
    if (!textView || !textView->isEditing())
        return false;
    if (action == u"customAction_heading:")
        return storage_->isMarkdownEnabled() || qobject_cast<const IngredientsTextView*>(this);
    if (action == u"customAction_bold:" || action == u"customAction_italic:")
        return storage_->isMarkdownEnabled();
    if (action == u"customAction_linkRecipe:")
        return textView->areMarkdownLinksEnabled();
    return false;
}

bool TextViewBase::canPerformAction(const QString& action) const
{
    const auto* textView = qobject_cast<const TextView*>(this);
    if (!textView)
        return false;
    if (action == u"customAction_heading:" && qobject_cast<const IngredientsTextView*>(this))
        return textView->isEditing();
    if (action == u"customAction_bold:" || action == u"customAction_italic:" || action == u"customAction_heading:")
        return textView->isEditing() && storage_->isMarkdownEnabled();
    return respondsTo(action);
}

void TextViewBase::perform(const QString& action)
{
    auto* textView = qobject_cast<TextView*>(this);
    if (!textView)
        return;
    if (action == u"customAction_heading:")
        textView->addFontTrait(QStringLiteral("heading"));
    else if (action == u"customAction_bold:")
        textView->addFontTrait(QStringLiteral("bold"));
    else if (action == u"customAction_italic:")
        textView->addFontTrait(QStringLiteral("italic"));
    else if (action == u"customAction_linkRecipe:")
        textView->addFontTrait(QStringLiteral("link"));
}

QKeySequence TextViewBase::formattingKey(const QString& action)
{
    if (action == u"customAction_bold:")
        return QKeySequence(Qt::CTRL | Qt::Key_B);
    if (action == u"customAction_italic:")
        return QKeySequence(Qt::CTRL | Qt::Key_I);
    if (action == u"customAction_linkRecipe:")
        return QKeySequence(Qt::CTRL | Qt::Key_R);
    if (action == u"customAction_heading:")
        return QKeySequence(Qt::CTRL | Qt::Key_T);
    return {};
}

void TextViewBase::insertLineBreak()
{
    if (isShowingStoredText() && isEditable())
        textCursor().insertText(QString(QChar::LineSeparator));
}

// Look and size.

void TextViewBase::setPlaceholder(std::optional<QString> text)
{
    placeholder_ = std::move(text);
    viewport()->update();
}

void TextViewBase::setPaddingBottom(double padding)
{
    paddingBottom_ = padding;
    updateGeometry();
}

void TextViewBase::setTextContainerInset(const QMarginsF& inset)
{
    inset_ = inset;
    setViewportMargins(qRound(inset.left()), qRound(inset.top()), qRound(inset.right()), qRound(inset.bottom()));
    heightsKey_ = ~quint64(0);
    updateGeometry();
}

void TextViewBase::setHorizontalInset(double inset)
{
    QMarginsF margins = inset_;
    margins.setLeft(std::min(inset, 20.0));
    margins.setRight(std::min(inset, 20.0));
    setTextContainerInset(margins);
    if (auto* stack = qobject_cast<StackView*>(parentWidget())) {
        const int outer = qRound(std::max(inset - 20, 0.0));
        QMargins padding = stack->padding();
        padding.setLeft(outer);
        padding.setRight(outer);
        stack->setPadding(padding);
    }
}

double TextViewBase::horizontalInset() const
{
    if (inset_.left() != inset_.right())
        return 0;
    double outer = 0;
    if (const auto* stack = qobject_cast<const StackView*>(parentWidget()))
        outer = stack->padding().left();
    return inset_.left() + outer;
}

QString TextViewBase::cleanupString(const QString& text)
{
    QString result;
    result.reserve(text.size());
    qsizetype start = 0;
    const auto& newlines = CharacterSet::newlines();
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !newlines.contains(text[i].unicode()))
            continue;
        const QStringView line =
            String::trimmingView(QStringView(text).mid(start, i - start), CharacterSet::whitespacesAndNewlines());
        if (!line.isEmpty()) {
            if (!result.isEmpty())
                result += u'\n';
            result += line;
        }
        start = i + 1;
    }
    return result;
}

qreal TextViewBase::hyphenationWidth() const
{
    // Measuring every syllable of a long text would hold up its showing; its lines are wide.
    return storage_->length() > kLongestMeasuredText ? 0 : viewport()->width();
}

bool TextViewBase::breaksChangeWith(qreal width) const
{
    return width != projectedWidth_ && std::min(width, projectedWidth_) - 1 <= projection_.widestStretch;
}

bool TextViewBase::isLongText() const
{
    // Typing or pasting can make a text long; only a whole rebuild looks at its paragraphs.
    return longText_ || document()->characterCount() > kLongestMeasuredText;
}

void TextViewBase::layOutInSteps()
{
    longText_ = isLongDocument(*document());
    laidOut_ = !longText_;
    laidOutTo_ = 0;
    layoutStep_ = 20000;
    // A document given no page yet gets it in a step too. The first step waits for the next
    // pass of the event loop: what called for it (a new text, a width, editing) took a pass's
    // share of time already.
    if (laidOut_ && pendingFormats(document()).isNull() && !document()->pageSize().isNull())
        layoutSteps_->stop();
    else
        layoutSteps_->start(1);
}

void TextViewBase::layOutStep()
{
    QTextDocument* shown = document();
    if (!isVisible() || viewport()->width() <= 0) {
        // A hidden view is laid out once shown; a new step starts it then.
        layoutSteps_->stop();
        return;
    }
    layoutSteps_->setInterval(0);
    QElapsedTimer clock;
    clock.start();
    QScopedValueRollback guard(syncing_, true);
    // The width goes in here rather than as the view is resized: Qt lays a long first
    // paragraph out whole at every new width, and a view is often resized twice before it
    // is first drawn (once more when its scroll bar comes).
    const QSizeF page(viewport()->width(), -1);
    const bool newPage = shown->pageSize() != page;
    const int end = shown->characterCount() - 1;
    if (laidOut_) {
        if (newPage)
            shown->setPageSize(page);
        if (pendingFormats(shown).isNull()) {
            layoutSteps_->stop();
            return;
        }
        // Laid out before its formats were all in: Qt lays out again what they change.
        pushPendingFormats(shown, shown->findBlock(std::min(pendingFormats(shown).position() + layoutStep_, end)));
    } else {
        // Edits while the steps go on can leave the text shorter than where they came to.
        laidOutTo_ = newPage ? 0 : std::min(laidOutTo_, end);
        const QTextBlock block = shown->findBlock(std::min(laidOutTo_ + layoutStep_, end));
        // Formats go in before the text they style is laid out, which they would undo.
        if (newPage) {
            // Paused while they go in, the first paragraphs are laid out once, with them, as
            // the page comes; Qt starts its own steps small then.
            {
                LayoutPause pause(*shown);
                pause.keepForHandOver();
                pushPendingFormats(shown, block);
            }
            shown->setPageSize(page);
        } else {
            // Qt lays a document out in steps of its own too, each twice the last: told of a
            // change where the steps have come to, it starts its own small again.
            shown->markContentsDirty(laidOutTo_, 0);
            pushPendingFormats(shown, block);
        }
        shown->documentLayout()->blockBoundingRect(block);
        layOutLetGo(*shown, shown->findBlock(laidOutTo_), block);
        laidOutTo_ = block.position() + block.length();
        // Laid out to the end of what a long text shows so far: the next stretch comes in.
        if (laidOutTo_ >= shown->characterCount() && shown == display_.get() && displayPartial_)
            extendDisplay();
    }
    // Steps of about 30 ms: the machine's speed and the text's kind set how far that goes.
    constexpr qint64 kStepBudget = 30'000'000;
    const qint64 spent = std::max<qint64>(clock.nsecsElapsed(), 1);
    layoutStep_ = int(std::clamp<qint64>(layoutStep_ * kStepBudget / spent, 2000, 400000));
    if (!laidOut_ && laidOutTo_ < shown->characterCount())
        return;
    if (pendingFormats(shown).isNull())
        layoutSteps_->stop();
    if (laidOut_)
        return;
    laidOut_ = true;
    heightsKey_ = ~quint64(0);
    updateGeometry();
}

double TextViewBase::documentHeight(double textWidth) const
{
    QTextDocument* shown = document();
    const qreal own = shown->textWidth();
    // A long text being laid out in steps is estimated until the last one.
    if (!laidOut_)
        return estimatedHeight(*shown, storage_->baseFont(), textWidth, storage_->paragraphs(),
                               shownParagraphs(*shown));
    if (qAbs(own - textWidth) < 0.5)
        return shown->size().height();
    // The layout asks at the ideal width after every keystroke, and laying the whole text
    // out again for it would cost more than the keystroke.
    if (own > 0 && textWidth < own) {
        const double height = shown->size().height();
        if (textWidth >= narrowestUnchangedWidth(*shown))
            return height;
    }
    const quint64 key = qHashMulti(0, storage_->styleRevision(), quintptr(shown));
    if (key != heightsKey_) {
        heights_.clear();
        heightsKey_ = key;
    }
    const int width = qRound(textWidth);
    const auto found = heights_.constFind(width);
    if (found != heights_.constEnd())
        return *found;
    if (isLongText())
        return estimatedHeight(*shown, storage_->baseFont(), textWidth, storage_->paragraphs(),
                               shownParagraphs(*shown));
    // Laid out at the asked width for a moment, then given back its page: a document not laid
    // out yet stays so. Layouts ask at widths of a pixel or two before they place the view;
    // laying a long text out that narrow takes a line per character, so no width narrower
    // than two lines are high is measured.
    const QSizeF page = shown->pageSize();
    auto* self = const_cast<TextViewBase*>(this);
    QScopedValueRollback guard(self->syncing_, true);
    shown->setTextWidth(std::max(textWidth, 2 * Font::height(storage_->baseFont())));
    const double height = shown->size().height();
    shown->setPageSize(page);
    heights_.insert(width, qCeil(height));
    return height;
}

QSize TextViewBase::intrinsicContentSize() const
{
    const int frame = 2 * frameWidth();
    // Qt learns the ideal width by laying the whole text out; a long text fills its lines.
    const QTextDocument* shown = document();
    double ideal = 0;
    if (!isLongText())
        ideal = shown->idealWidth();
    else if (shown->textWidth() > 0)
        ideal = shown->textWidth();
    else
        ideal = QFontMetricsF(storage_->baseFont()).averageCharWidth() * kReadableLine;
    return QSize(qCeil(ideal + inset_.left() + inset_.right()) + frame, heightForWidth(width()));
}

int TextViewBase::heightForWidth(int width) const
{
    const double textWidth = std::max(1.0, width - inset_.left() - inset_.right() - 2 * frameWidth());
    double height = documentHeight(textWidth) + inset_.top() + inset_.bottom() + paddingBottom_ + keyboardBarReserve();
    const QString& text = storage_->string();
    if (text.isEmpty() || text.endsWith(u'\n'))
        height += 1.5;
    return qCeil(height);
}

QSize TextViewBase::sizeHint() const
{
    return intrinsicContentSize();
}

QSize TextViewBase::minimumSizeHint() const
{
    return {0, sizeHint().height()};
}

// Drawing.

void TextViewBase::paintEvent(QPaintEvent* event)
{
    // The view can move in its window without moving in its parent, as the columns around it
    // are laid out: the bar follows it whenever it is drawn.
    placeKeyboardBar();
    QTextEdit::paintEvent(event);
    QPainter painter(viewport());
    paintNumbers(painter, event->rect());
    paintPlaceholder(painter);
}

void TextViewBase::paintNumbers(QPainter& painter, const QRect& area)
{
    if (!storage_->showsParagraphNumbers())
        return;
    const auto& paragraphs = storage_->paragraphs();
    QTextDocument* shown = document();
    const QPointF scroll(horizontalScrollBar()->value(), verticalScrollBar()->value());
    const QFont font = storage_->numberFont();
    painter.setFont(font);
    painter.setPen(Color::quaternaryText().resolved(this));
    const int first = shown->documentLayout()->hitTest(area.topLeft() + scroll, Qt::FuzzyHit);
    for (QTextBlock block = shown->findBlock(std::max(first, 0)); block.isValid(); block = block.next()) {
        const int index = block.blockNumber();
        if (index >= paragraphs.size())
            break;
        const QTextLayout* layout = block.layout();
        if (!layout || layout->lineCount() == 0)
            continue;
        const QTextLine line = layout->lineAt(0);
        const double top = layout->position().y() + line.y() - scroll.y();
        if (top > area.bottom())
            break;
        const int number = paragraphs[index].number;
        if (number <= 0)
            continue;
        // On the first line's baseline, in the margin the paragraph keeps for it: before the
        // paragraph's start, which is its right end when it runs right to left.
        const QString label = QString::number(number);
        double x = layout->position().x() - scroll.x();
        if (block.textDirection() == Qt::RightToLeft)
            x += line.x() + line.width() + block.blockFormat().textIndent() -
                 QFontMetricsF(font, viewport()).horizontalAdvance(label);
        painter.drawText(QPointF(x, top + line.ascent()), label);
    }
}

void TextViewBase::paintPlaceholder(QPainter& painter)
{
    if (!placeholder_ || !storage_->string().isEmpty())
        return;
    QColor color = Color::quaternaryText().resolved(this);
    if (const auto* textView = qobject_cast<const TextView*>(this)) {
        color = textView->editableTextColor().resolved(this);
        color.setAlphaF(color.alphaF() * 0.5f);
    }
    painter.setPen(color);
    painter.setFont(Font::having(storage_->baseFont(), FontWeight::regular, std::nullopt));
    painter.drawText(viewport()->rect(), Qt::AlignTop | Qt::AlignLeading | Qt::TextWordWrap, *placeholder_);
}

// Events.

bool TextViewBase::event(QEvent* event)
{
    if (event->type() == QEvent::ShortcutOverride && firstResponder_) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // The edited text takes its own commands before any menu of the window.
        if (key->matches(QKeySequence::Undo) || key->matches(QKeySequence::Redo) || formattingAction(key)) {
            event->accept();
            return true;
        }
    }
    return QTextEdit::event(event);
}

void TextViewBase::keyPressEvent(QKeyEvent* event)
{
    if (isShowingStoredText() && isEditable()) {
        if (event->matches(QKeySequence::Undo)) {
            undo();
            return;
        }
        if (event->matches(QKeySequence::Redo)) {
            redo();
            return;
        }
        if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
            resignFirstResponder();
            return;
        }
        if (const auto action = formattingAction(event)) {
            if (canPerformAction(*action))
                perform(*action);
            event->accept();
            return;
        }
    }
    QTextEdit::keyPressEvent(event);
}

void TextViewBase::mousePressEvent(QMouseEvent* event)
{
    if (placeCaretAtClick_) {
        placeCaretAtClick_ = false;
        // The click was aimed at the shown text as it was before editing began.
        const QPointF point = event->position() + QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value());
        const int shown = display_->documentLayout()->hitTest(point, Qt::FuzzyHit);
        if (shown >= 0 && isShowingStoredText()) {
            setSelectedRange({projection_.sourcePosition(shown), 0});
            event->accept();
            return;
        }
    }
    pressedAt_ = event->position().toPoint();
    QTextEdit::mousePressEvent(event);
}

void TextViewBase::mouseMoveEvent(QMouseEvent* event)
{
    QTextEdit::mouseMoveEvent(event);
    if (!isEditable() && event->buttons() == Qt::NoButton) {
        const bool overLink = linkAtTextPoint(event->position()).has_value();
        viewport()->setCursor(overLink ? Qt::PointingHandCursor : (selectable_ ? Qt::IBeamCursor : Qt::ArrowCursor));
    }
}

void TextViewBase::mouseReleaseEvent(QMouseEvent* event)
{
    QTextEdit::mouseReleaseEvent(event);
    const auto pressed = std::exchange(pressedAt_, std::nullopt);
    if (!pressed || event->button() != Qt::LeftButton)
        return;
    if ((event->position().toPoint() - *pressed).manhattanLength() >= QApplication::startDragDistance())
        return;
    auto* textView = qobject_cast<TextView*>(this);
    if (!textView || isEditable())
        return;
    const auto link = linkAtTextPoint(event->position());
    if (!link)
        return;
    if (linkTapDelegate && !linkTapDelegate->textViewShouldBeginLinkTap(textView, event->position().toPoint()))
        return;
    if (delegate)
        delegate->textViewOpenLink(textView, *link);
}

std::optional<QString> TextViewBase::linkAtTextPoint(const QPointF& point) const
{
    Q_UNUSED(point);
    return std::nullopt;
}

QList<QRectF> TextViewBase::rectsForRange(NSRange range) const
{
    QList<QRectF> rects;
    const qsizetype start = shownPosition(range.location);
    const qsizetype end = shownPosition(range.end());
    if (end <= start)
        return rects;
    const QPointF scroll(horizontalScrollBar()->value(), verticalScrollBar()->value());
    for (QTextBlock block = document()->findBlock(int(start)); block.isValid() && block.position() < end;
         block = block.next()) {
        const QTextLayout* layout = block.layout();
        if (!layout)
            continue;
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            const qsizetype lineStart = block.position() + line.textStart();
            const qsizetype lineEnd = lineStart + line.textLength();
            const qsizetype from = std::max(start, lineStart), to = std::min(end, lineEnd);
            if (from >= to)
                continue;
            const double x1 = line.cursorToX(int(from - block.position()));
            const double x2 = line.cursorToX(int(to - block.position()));
            rects.append(QRectF(std::min(x1, x2), line.y(), qAbs(x2 - x1), line.height())
                             .translated(layout->position() - scroll));
        }
    }
    return rects;
}

void TextViewBase::resizeEvent(QResizeEvent* event)
{
    const bool newWidth = event->oldSize().width() != event->size().width();
    if (newWidth && isLongText()) {
        // The text edit would lay the text out as far down as the viewport reaches, which for
        // this view is all of it: a long text gets its new width and is laid out in steps.
        QAbstractScrollArea::resizeEvent(event);
        layOutInSteps();
        viewport()->update();
    } else {
        QTextEdit::resizeEvent(event);
    }
    // A word too wide for the old or the new line breaks with a hyphen where the new one ends.
    if (newWidth && document() == display_.get() && breaksChangeWith(hyphenationWidth())) {
        rebuildDisplay();
        heightsKey_ = ~quint64(0);
    }
    if (newWidth)
        updateGeometry();
    placeKeyboardBar();
}

void TextViewBase::showEvent(QShowEvent* event)
{
    // The text edit scrolls to its caret when first shown, laying the text out down to it; this
    // view never scrolls, and a long text is laid out in steps.
    if (isLongText()) {
        QAbstractScrollArea::showEvent(event);
        if (document()->pageSize().width() != viewport()->width())
            layOutInSteps();
    } else {
        QTextEdit::showEvent(event);
    }
    attachKeyboardBar();
    if (bar_)
        bar_->setVisible(firstResponder_);
}

void TextViewBase::attachKeyboardBar()
{
    // The commands can be switched on after the view is shown: the bar is made when first needed.
    if (!bar_ && !editBarItems().isEmpty())
        bar_ = new KeyboardBar(this);
    if (bar_ && bar_->parentWidget() != window())
        bar_->setParent(window());
}

void TextViewBase::hideEvent(QHideEvent* event)
{
    QTextEdit::hideEvent(event);
    if (bar_)
        bar_->hide();
}

void TextViewBase::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = createStandardContextMenu(event->pos());
    // A text that is only read offers nothing of its own: the screen around it has the menu.
    if (!menu) {
        event->ignore();
        return;
    }
    // The standard entries would undo in the document, which keeps no history.
    for (QAction* action : menu->actions()) {
        const bool isUndo = action->objectName() == u"edit-undo";
        if (!isUndo && action->objectName() != u"edit-redo")
            continue;
        action->disconnect();
        action->setEnabled(isUndo ? history_->canUndo() : history_->canRedo());
        connect(action, &QAction::triggered, this, isUndo ? &TextViewBase::undo : &TextViewBase::redo);
    }
    if (const auto* textView = qobject_cast<const TextView*>(this); textView && textView->isEditing()) {
        // The link is a symbol: no font of the desktop may draw a link character.
        const struct {
            const char* symbol;
            const char* title;
            const char* action;
        } items[] = {{"link", "", "customAction_linkRecipe:"},
                     {"", "𝐓", "customAction_heading:"},
                     {"", "𝗕", "customAction_bold:"},
                     {"", "𝐼", "customAction_italic:"}};
        menu->addSeparator();
        for (const auto& item : items) {
            const QString name = QString::fromUtf8(item.action);
            QAction* entry = menu->addAction(QString::fromUtf8(item.title), this, [this, name] { perform(name); });
            if (*item.symbol)
                entry->setIcon(platform::Symbols::icon(QString::fromUtf8(item.symbol)));
            entry->setEnabled(canPerformAction(name));
        }
    }
    menu->exec(event->globalPos());
    delete menu;
}

bool TextViewBase::canInsertFromMimeData(const QMimeData* source) const
{
    return isShowingStoredText() && isEditable() && source->hasText();
}

void TextViewBase::insertFromMimeData(const QMimeData* source)
{
    // Only text goes in: pictures and other kinds are never pasted into recipe text.
    if (!canInsertFromMimeData(source))
        return;
    const QString cleaned = cleanupString(source->text());
    const NSRange range = selectedRange();
    if (delegate && !delegate->textViewShouldChangeText(this, range, cleaned))
        return;
    replaceCharacters(range, cleaned);
    setSelectedRange({range.location + cleaned.size(), 0});
}

QMimeData* TextViewBase::createMimeDataFromSelection() const
{
    QString text = textCursor().selectedText();
    text.replace(QChar::ParagraphSeparator, u'\n');
    text.remove(QChar(0x00AD));
    auto* data = new QMimeData;
    data->setText(text);
    return data;
}

// Caret tracking.

QRectF TextViewBase::caretRect(qsizetype position) const
{
    QTextCursor cursor(document());
    cursor.setPosition(int(std::clamp<qsizetype>(shownPosition(position), 0, document()->characterCount() - 1)));
    const QRectF line = cursorRect(cursor).translated(viewport()->pos());
    return CaretTracking::fontHighCaret(line, Font::height(storage_->baseFont()));
}

void TextViewBase::trackCaret()
{
    selectionDidChange();
    if (!firstResponder_ || !isShowingStoredText())
        return;
    const NSRange selection = selectedRange();
    if (selection.length != 0)
        return;
    lastSelection_ = selection;
    const QRectF caret = caretRect(selection.location);
    if (caret == previousCaretRect_)
        return;
    previousCaretRect_ = caret;
    QTimer::singleShot(0, this, [this, caret] { scrollEnclosingScrollAreaTo(caret); });
}

void TextViewBase::trackSelection()
{
    const NSRange selection = selectedRange();
    const auto previous = std::exchange(lastSelection_, selection);
    if (selection.length == 0 || previous == selection)
        return;
    const auto end = CaretTracking::movedEnd(previous, selection);
    previousSelectionDirection_ = end;
    if (firstResponder_)
        scrollEnclosingScrollAreaTo(
            caretRect(end == CaretTracking::SelectionEnd::start ? selection.location : selection.end()));
}

void TextViewBase::scrollEnclosingScrollAreaTo(const QRectF& caret)
{
    auto* area = qobject_cast<QScrollArea*>(View::enclosingScrollArea(this));
    if (!firstResponder_ || !area || !area->widget())
        return;
    QScrollBar* bar = area->verticalScrollBar();
    const QPointF topLeft = mapTo(area->widget(), caret.topLeft());
    CaretTracking::ScrollArea geometry;
    geometry.offset = bar->value();
    geometry.viewportHeight = area->viewport()->height() - keyboardBarReserve();
    geometry.contentHeight = area->widget()->height();
    const auto target = CaretTracking::scrollTarget(QRectF(topLeft, caret.size()), geometry);
    if (!target)
        return;
    const int from = bar->value(), to = qRound(*target);
    View::animate(
        View::defaultAnimationDuration, 1.0,
        [bar, from, to](double progress) { bar->setValue(qRound(from + (to - from) * progress)); }, {}, bar);
}

// Like an on-screen keyboard's bar, the bar stands at the foot of the scroll area the view
// is edited in, and the view makes room below its text so that no line has to stay under it.
int TextViewBase::keyboardBarReserve() const
{
    if (!firstResponder_ || !bar_ || !qobject_cast<QScrollArea*>(View::enclosingScrollArea(this)))
        return 0;
    return bar_->sizeHint().height() + 2 * kKeyboardBarMargin;
}

void TextViewBase::placeKeyboardBar()
{
    if (!bar_ || !bar_->isVisible())
        return;
    QWidget* top = window();
    const QSize size = bar_->sizeHint();
    bar_->resize(size);
    // The bar keeps to the trailing end of what it stands over: the left one in a right-to-left
    // layout, where its buttons run the other way too.
    const bool rightToLeft = isRightToLeft();
    QPoint place;
    if (auto* area = qobject_cast<QScrollArea*>(View::enclosingScrollArea(this))) {
        const QWidget* viewport = area->viewport();
        const int x = rightToLeft ? kKeyboardBarMargin : viewport->width() - size.width() - kKeyboardBarMargin;
        place = viewport->mapTo(top, QPoint(x, viewport->height() - size.height() - kKeyboardBarMargin));
    } else {
        const int x = rightToLeft ? 0 : width() - size.width();
        place = mapTo(top, QPoint(x, -size.height() - 4));
        if (place.y() < 0)
            place = mapTo(top, QPoint(x, height() + 4));
    }
    place.setX(std::clamp(place.x(), 0, std::max(0, top->width() - size.width())));
    bar_->move(place);
}

} // namespace pantry
