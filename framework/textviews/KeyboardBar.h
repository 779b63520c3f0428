#pragma once

#include <QPointer>
#include <QWidget>

class QHBoxLayout;

namespace pantry {

class Button;
class TextViewBase;

// The formatting bar of an edited text view: the view's formatting commands (link, heading,
// bold, italic, as far as the view offers them) and a button that ends editing. A desktop
// has no on-screen keyboard to carry it, so it floats in the view's window next to the view
// while the view is edited. Its buttons never take the keyboard from the text.
// Known as TextView::KeyboardBar.
class KeyboardBar : public QWidget {
    Q_OBJECT
public:
    explicit KeyboardBar(TextViewBase* textView);

    TextViewBase* textView() const { return textView_; }
    // Builds the buttons again from the view's commands and enables what it can do now.
    void refresh();
    // The command buttons, in order, by action name.
    QList<Button*> commandButtons() const;
    Button* resignButton() const { return resign_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<TextViewBase> textView_;
    QHBoxLayout* row_;
    QList<Button*> commands_;
    Button* resign_;
};

} // namespace pantry
