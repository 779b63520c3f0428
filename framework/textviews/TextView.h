#pragma once

#include "framework/textviews/MarkupToggles.h"
#include "framework/textviews/TextViewBase.h"

namespace pantry {

class KeyboardBar;

// The text view of every recipe text: title, description, instructions, notes and the
// viewer's labels. Its style settings live in its storage; setting one restyles the text.
// Being edited (first responder) shows the mark-up, dimmed; otherwise it is hidden. It
// offers the four formatting commands and finds the link under a point.
class TextView : public TextViewBase {
    Q_OBJECT
public:
    using Storage = TextViewStorage;
    using MarkdownLinkConfiguration = pantry::MarkdownLinkConfiguration;
    using KeyboardBar = pantry::KeyboardBar;

    explicit TextView(QWidget* parent = nullptr);

    bool isEditing() const { return editing_; }
    void setEditing(bool editing);
    void setEditable(bool editable) override;

    // A read-only view with blank text takes no room; the size is never below the minimum.
    QSizeF minIntrinsicContentSize;
    bool collapseWhenEmpty = true;
    QSize intrinsicContentSize() const override;
    int heightForWidth(int width) const override;

    const MarkupToggles::Items& markdownItems() const { return storage().markdownItems(); }
    bool isMarkdownEnabled() const { return storage().isMarkdownEnabled(); }
    void setMarkdownEnabled(bool value) { storage().setMarkdownEnabled(value); }
    virtual bool areMarkdownLinksEnabled() const { return storage().areMarkdownLinksEnabled(); }
    virtual void setMarkdownLinksEnabled(bool value) { storage().setMarkdownLinksEnabled(value); }
    bool hasParagraphs() const { return storage().hasParagraphs(); }
    void setHasParagraphs(bool value) { storage().setHasParagraphs(value); }
    bool showsParagraphNumbers() const { return storage().showsParagraphNumbers(); }
    void setShowsParagraphNumbers(bool value) { storage().setShowsParagraphNumbers(value); }
    double lineHeightMultiple() const { return storage().lineHeightMultiple().value_or(1); }
    void setLineHeightMultiple(double value) { storage().setLineHeightMultiple(value); }
    double paragraphSpacingMultiple() const { return storage().paragraphSpacingMultiple(); }
    void setParagraphSpacingMultiple(double value) { storage().setParagraphSpacingMultiple(value); }
    bool parsesDuration() const { return storage().parsesDuration(); }
    void setParsesDuration(bool value) { storage().setParsesDuration(value); }
    bool usesHyphenation() const { return storage().usesHyphenation(); }
    void setUsesHyphenation(bool value) { storage().setUsesHyphenation(value); }
    std::optional<QFont> markdownBoldFont() const { return storage().markdownBoldFont(); }
    void setMarkdownBoldFont(std::optional<QFont> font) { storage().setMarkdownBoldFont(std::move(font)); }
    std::optional<QFont> markdownItalicFont() const { return storage().markdownItalicFont(); }
    void setMarkdownItalicFont(std::optional<QFont> font) { storage().setMarkdownItalicFont(std::move(font)); }
    std::optional<QFont> markdownBoldItalicFont() const { return storage().markdownBoldItalicFont(); }
    void setMarkdownBoldItalicFont(std::optional<QFont> font) { storage().setMarkdownBoldItalicFont(std::move(font)); }
    // None stores the plain text colour.
    DynamicColor editableTextColor() const { return storage().editableBaseColor(); }
    void setEditableTextColor(std::optional<DynamicColor> color);
    DynamicColor textHeadingColor() const { return storage().headingColor(); }
    void setTextHeadingColor(std::optional<DynamicColor> color);
    void setTextColor(std::optional<DynamicColor> color);
    // None stores the body font.
    void setTextFont(std::optional<QFont> font);
    void setTextAlignment(Qt::Alignment alignment) { storage().setTextAlignment(alignment); }

    std::optional<QString> toHTML() const { return storage().toHTML(); }
    AttributedText displayAttributedString(const std::optional<DynamicColor>& color) const
    {
        return storage().displayAttributedString(color);
    }

    // "heading", "link", "bold" or "italic"; anything else does nothing.
    void addFontTrait(const QString& type);
    void toggleBold();
    void toggleItalic();
    void toggleLink();
    void toggleHeading();

    // The link target under a point of the text (the view's point less the text inset).
    std::optional<QString> link(const QPointF& point) const;

protected:
    TextView(std::unique_ptr<TextViewStorage> storage, QWidget* parent);
    void didBecomeFirstResponder() override;
    void didResignFirstResponder() override;
    std::optional<QString> linkAtTextPoint(const QPointF& point) const override;

private:
    void apply(const MarkupToggles::Result& result);
    bool isCollapsed() const;

    bool editing_ = false;
};

} // namespace pantry
