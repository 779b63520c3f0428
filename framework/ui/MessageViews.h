#pragma once

#include "framework/ui/Controls.h"

#include <QPushButton>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;

namespace pantry {

// A centred message for empty states: a symbol, a bold title and a text. It never takes
// clicks, so controls behind it stay usable.
class MessageView : public QWidget {
    Q_OBJECT
public:
    explicit MessageView(QWidget* parent = nullptr);

    std::optional<QString> imageName() const { return imageName_; }
    void setImageName(const std::optional<QString>& name);
    std::optional<QString> title() const { return title_; }
    void setTitle(const std::optional<QString>& title);
    std::optional<QString> text() const { return text_; }
    void setText(const std::optional<QString>& text);

    Label* label() const { return label_; }
    QLabel* imageView() const { return image_; }
    // The plain text shown: the title (when not blank), a line break when there is a text,
    // and the text.
    static QString composedText(const std::optional<QString>& title, const std::optional<QString>& text);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;
    // The label's text: the title in bold, then the text, faint.
    virtual QString richText() const;
    // The text, its line breaks kept, in the font and colour.
    static QString span(const QString& text, const QFont& font, const QColor& color);
    void updateContent();

private:
    Label* label_;
    QLabel* image_;
    std::optional<QString> imageName_, title_, text_;
};

// A tinted banner with a large symbol, a title, a text and one action button.
class WarningView : public QWidget {
    Q_OBJECT
public:
    explicit WarningView(QWidget* parent = nullptr);

    void setTitle(const std::optional<QString>& title);
    void setText(const std::optional<QString>& text);
    void setSymbol(const std::optional<QString>& symbol);
    // The button's title, shown between single spaces.
    void setButton(const std::optional<QString>& title);
    std::function<void()> action;

    Label* titleLabel() const { return title_; }
    Label* textLabel() const { return text_; }
    QPushButton* actionButton() const { return button_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    void restyle();
    QLabel* image_;
    Label* title_;
    Label* text_;
    QPushButton* button_;
    std::optional<QString> symbol_;
};

// A hairline, horizontal or vertical, optionally shortened at both ends by the golden ratio.
class LineView : public QWidget {
    Q_OBJECT
public:
    enum class Orientation { horizontal, vertical };

    explicit LineView(Orientation orientation, QWidget* parent = nullptr);

    bool golden = false;
    double inset = 0;
    double preferredThickness = 1;
    Orientation orientation;

    // The filled part of the bounds.
    QRectF lineRect(const QRectF& bounds) const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace pantry
