#pragma once

#include "framework/text/NSRange.h"
#include "framework/textviews/EditingDecisions.h"
#include "framework/textviews/GlyphSubstitution.h"
#include "framework/textviews/KeyboardBar.h"
#include "framework/textviews/TextStorage.h"
#include "framework/textviews/TextViewDelegate.h"

#include <QHash>
#include <QKeySequence>
#include <QMarginsF>
#include <QPointer>
#include <QTextEdit>
#include <QTextLayout>
#include <memory>
#include <optional>

class QTextBlock;
class QTextDocument;
class QTimer;
class QUndoStack;

namespace pantry {

// The base of every recipe text field. Its storage holds the text and restyles it; the view
// shows it in one of two documents: while the text is edited, the stored text itself with
// the mark-up dimmed; otherwise a projection of it with the mark-up left out, fractions and
// scripts drawn, and words hyphenated. The view never scrolls: it is as tall as its text,
// and while it is edited it keeps the caret in sight in the scroll area around it.
//
// Formats never enter the documents' undo history (which is off): the view keeps its own
// history of text edits, so that undo steps over typing and commands only.
class TextViewBase : public QTextEdit {
    Q_OBJECT
public:
    // One item of the formatting bar: a symbol or a title, and the action it sends.
    struct EditBarItem {
        QString symbol;
        QString title;
        QString action;
        bool operator==(const EditBarItem&) const = default;
    };

    explicit TextViewBase(QWidget* parent = nullptr);
    ~TextViewBase() override;

    TextViewStorage& storage() const { return *storage_; }

    // Not owned; the owner clears them before it goes.
    TextViewDelegate* delegate = nullptr;
    TextViewLinkDelegate* linkTapDelegate = nullptr;
    // Whether becoming and resigning first responder is reported to the delegate and hooks.
    bool sendsFirstResponderStateChanges = true;
    bool disableEditBarItems = false;

    // The text, with paragraph separators as "\n" (line ends of other kinds become "\n" as a
    // text comes in, so that stored and shown positions agree).
    QString string() const { return storage_->string(); }
    void setString(const QString& text);
    // Replaces through the same path as typing, as one undo step; false for a range outside
    // the text.
    bool replaceCharacters(NSRange range, const QString& text);
    // In positions of the stored text.
    NSRange selectedRange() const;
    void setSelectedRange(NSRange range);

    bool isEditable() const { return storage_->isEditable(); }
    virtual void setEditable(bool editable);
    bool isSelectable() const { return selectable_; }
    void setSelectable(bool selectable);

    bool isFirstResponder() const { return firstResponder_; }
    // Starts editing with the caret at the start; false for a view that cannot be edited.
    bool becomeFirstResponder();
    bool resignFirstResponder();

    // The formatting commands the view offers, and whether it can perform each now.
    QList<EditBarItem> editBarItems() const;
    bool respondsTo(const QString& action) const;
    bool canPerformAction(const QString& action) const;
    // "customAction_heading:", "customAction_bold:", "customAction_italic:",
    // "customAction_linkRecipe:".
    void perform(const QString& action);
    // The key of a formatting command, the same wherever the command is offered: in the text,
    // on its bar and in the window's menu.
    static QKeySequence formattingKey(const QString& action);
    void insertLineBreak();

    std::optional<QString> placeholder() const { return placeholder_; }
    void setPlaceholder(std::optional<QString> text);
    double paddingBottom() const { return paddingBottom_; }
    void setPaddingBottom(double padding);
    QMarginsF textContainerInset() const { return inset_; }
    void setTextContainerInset(const QMarginsF& inset);
    // Up to 20 pixels inside the view, the rest as margins of a stack around it.
    void setHorizontalInset(double inset);
    double horizontalInset() const;

    // Pasted and dropped text: trimmed lines, blank ones dropped, joined by "\n".
    static QString cleanupString(const QString& text);

    // The edit history of the text.
    QUndoStack* undoStack() const { return history_; }
    void undo();
    void redo();
    void resetUndo();

    // The size the text needs; the layout asks it at the view's width.
    virtual QSize intrinsicContentSize() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

    // The caret at a stored position, as tall as the font, in the view's coordinates.
    QRectF caretRect(qsizetype position) const;
    QRectF previousCaretRect() const { return previousCaretRect_; }
    std::optional<CaretTracking::SelectionEnd> previousSelectionDirection() const
    {
        return previousSelectionDirection_;
    }

    // The shown document and its map to the stored text.
    bool isShowingStoredText() const;
    // Whether the shown text is laid out to its end. A long text is laid out in steps across
    // turns of the event loop, its height estimated until the last one.
    bool isLaidOut() const { return laidOut_; }
    const GlyphSubstitution::Projection& projection() const { return projection_; }
    // The bar of formatting commands shown while the view is edited; none without items.
    KeyboardBar* keyboardBar() const { return bar_; }

signals:
    void firstResponderChanged(bool isFirstResponder);

protected:
    TextViewBase(std::unique_ptr<TextViewStorage> storage, QWidget* parent);

    // Hooks for subclasses.
    virtual void didBecomeFirstResponder() { }
    virtual void didResignFirstResponder() { }
    // The caret or the selection moved.
    virtual void selectionDidChange() { }
    // The link under a point of the text (the view's point less the text inset); none here.
    virtual std::optional<QString> linkAtTextPoint(const QPointF& point) const;
    // Rectangles covering a stored range in the shown document, in text coordinates.
    QList<QRectF> rectsForRange(NSRange range) const;
    // Colours of the text changed without the text changing: redraw it all.
    void refreshColors();

    bool event(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;
    QMimeData* createMimeDataFromSelection() const override;

private:
    class EditCommand;
    friend class EditCommand;

    void setUp();
    void restyled();
    // Builds the stored document when its text is not the storage's; true when it did.
    bool ensureStoredDocument();
    void rebuildDisplay();
    // Shows the next stretch of a long text's paragraphs.
    void extendDisplay();
    // The shown document's text as far as it is projected.
    QString shownText() const;
    // The end of the paragraphs from `first` that hold about `characters` stored characters.
    qsizetype paragraphsUpTo(qsizetype first, qsizetype characters) const;
    // How many paragraphs a document shows: a long text's projection can hold fewer.
    qsizetype shownParagraphs(const QTextDocument& document) const;
    // Laid out in steps and estimated at other widths: long, or not all shown yet.
    bool isLongDocument(const QTextDocument& document) const;
    void showDocument(QTextDocument* document);
    // Formats every paragraph, or those of a span when the document is otherwise current. A
    // long text's paragraphs past its first screens are formatted in the layout steps.
    void pushFormats(QTextDocument* document, bool stored,
                     std::optional<TextViewStorage::ParagraphSpan> span = std::nullopt);
    void formatParagraphs(QTextDocument* document, bool stored, qsizetype first, qsizetype end);
    // Formats the paragraphs still waiting for them, up to a block.
    void pushPendingFormats(QTextDocument* document, const QTextBlock& upTo);
    // Where a document's paragraphs start waiting for formats; null when none wait. A cursor,
    // so that it follows edits made before it.
    QTextCursor& pendingFormats(const QTextDocument* document);
    QTextCharFormat charFormat(quint32 style, quint64 key, const Traits& traits) const;
    QList<QTextLayout::FormatRange> formatRanges(const QList<TextViewStorage::Run>& runs, qsizetype length, quint64 key,
                                                 const Traits& traits) const;
    quint64 formatKey(const Traits& traits) const;
    void storedTextChanged(int position, int removed, int added);
    void applyHistoryEdit(qsizetype position, qsizetype removeLength, const QString& insert);
    void editStoredText(qsizetype position, qsizetype removeLength, const QString& insert);
    void gainFirstResponder(Qt::FocusReason reason);
    void loseFirstResponder();
    void trackCaret();
    void trackSelection();
    void scrollEnclosingScrollAreaTo(const QRectF& caret);
    void updateDocumentWidth();
    double documentHeight(double textWidth) const;
    bool isLongText() const;
    // The line width the shown text's words are broken for; none for a long text.
    qreal hyphenationWidth() const;
    bool breaksChangeWith(qreal width) const;
    // Starts laying the shown text out again in steps, when it is long: after it was laid out
    // anew as a whole, at another width or with other text.
    void layOutInSteps();
    void layOutStep();
    void paintNumbers(QPainter& painter, const QRect& area);
    void paintPlaceholder(QPainter& painter);
    qsizetype storedPosition(qsizetype shown) const;
    qsizetype shownPosition(qsizetype stored) const;
    void attachKeyboardBar();
    void placeKeyboardBar();
    int keyboardBarReserve() const;

    std::unique_ptr<TextViewStorage> storage_;
    std::unique_ptr<QTextDocument> stored_;
    std::unique_ptr<QTextDocument> display_;
    GlyphSubstitution::Projection projection_;
    qreal projectedWidth_ = 0;
    quint64 storedRevision_ = ~quint64(0);
    quint64 storedStyleRevision_ = ~quint64(0);
    bool syncing_ = false;
    bool editingDocument_ = false;
    bool applyingHistory_ = false;
    // The edit this view is making of the editing document, while Qt reports it.
    struct KnownEdit {
        qsizetype position;
        qsizetype removed;
        const QString& inserted;
    };
    const KnownEdit* knownEdit_ = nullptr;
    // The paragraphs of the editing document that Qt made anew or changed in the edit it is
    // reporting: a replacement across a line break makes the paragraph after it anew, without
    // the formats it had, where the storage sees only the characters that differ.
    std::optional<TextViewStorage::ParagraphSpan> changedBlocks_;
    bool selectable_ = false;
    bool firstResponder_ = false;
    bool placeCaretAtClick_ = false;
    QUndoStack* history_;
    mutable QHash<quint32, QTextCharFormat> formats_;
    mutable quint64 formatsKey_ = 0;
    quint64 colorEpoch_ = 0;
    std::optional<QString> placeholder_;
    double paddingBottom_ = 0;
    QMarginsF inset_;
    mutable QHash<int, int> heights_;
    QTimer* layoutSteps_;
    // Up to where the steps have laid the shown text out, and how much the next one takes.
    int laidOutTo_ = 0;
    int layoutStep_ = 0;
    bool laidOut_ = true;
    bool longText_ = false;
    // Whether the shown form holds only the first paragraphs of the text yet.
    bool displayPartial_ = false;
    mutable quint64 heightsKey_ = ~quint64(0);
    QTextCursor storedPendingFormats_;
    QTextCursor displayPendingFormats_;
    QRectF previousCaretRect_;
    std::optional<NSRange> lastSelection_;
    std::optional<CaretTracking::SelectionEnd> previousSelectionDirection_;
    std::optional<QPoint> pressedAt_;
    QPointer<KeyboardBar> bar_;
};

} // namespace pantry
