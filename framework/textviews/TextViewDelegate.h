#pragma once

#include "framework/text/NSRange.h"
#include "framework/ui/Application.h"

#include <QPoint>
#include <QString>

namespace pantry {

class TextView;
class TextViewBase;
struct MarkdownLinkConfiguration;

// What the recipe text views tell their owner. Every message is optional: the defaults allow
// every change and open only the links the application lets open.
class TextViewDelegate {
public:
    virtual ~TextViewDelegate() = default;
    virtual void textViewDidBecomeFirstResponder(TextViewBase* view) { Q_UNUSED(view); }
    virtual void textViewDidResignFirstResponder(TextViewBase* view) { Q_UNUSED(view); }
    // A link of the text was clicked: a web address, "recipe:" and a title, or "timer:" and
    // seconds. The text may come from anywhere, so by default only what the application lets
    // open (web and Nimo links) is opened; an owner that handles more checks it the same way.
    virtual void textViewOpenLink(TextView* view, const QString& link)
    {
        Q_UNUSED(view);
        (void)Application::open(QUrl(link));
    }
    // The link command wants a link's target edited.
    virtual void textViewEditLink(TextView* view, const MarkdownLinkConfiguration& link)
    {
        Q_UNUSED(view);
        Q_UNUSED(link);
    }
    // Asked before pasted or dropped text replaces a range, with the text that would go in.
    virtual bool textViewShouldChangeText(TextViewBase* view, NSRange range, const QString& text)
    {
        Q_UNUSED(view);
        Q_UNUSED(range);
        Q_UNUSED(text);
        return true;
    }
    // The text changed by typing, pasting, dropping, a command or undo.
    virtual void textViewDidChange(TextViewBase* view) { Q_UNUSED(view); }
};

// Asked whether a click on a link may open it.
class TextViewLinkDelegate {
public:
    virtual ~TextViewLinkDelegate() = default;
    virtual bool textViewShouldBeginLinkTap(TextView* view, const QPoint& point) = 0;
};

} // namespace pantry
