#include "app/shell/CompactViewController.h"

#include "app/shell/Content.h"
#include "app/shell/RegularViewController.h"
#include "app/shell/SheetBar.h"
#include "app/shell/SheetViewController.h"
#include "framework/ui/Appearance.h"
#include "framework/ui/Color.h"
#include "framework/ui/NavigationController.h"

#include <QApplication>
#include <QAbstractScrollArea>
#include <QResizeEvent>
#include <QStackedWidget>

namespace nimo {

namespace {

// The keyboard follows the user to another page: back to the list or text it was in there, else
// to the page itself. Never into a text field, which would open a list's search or start editing
// the browser's address, nor onto a bar button, which the page's bar may replace as it shows and
// which hands the keyboard on to the next field as it goes.
void focusPage(QWidget* page)
{
    QWidget* last = page->focusWidget();
    if (qobject_cast<QAbstractScrollArea*>(last) && last->isVisibleTo(page) && last->isEnabled())
        last->setFocus(Qt::OtherFocusReason);
    else
        page->setFocus(Qt::OtherFocusReason);
}

} // namespace

RootViewControllerCompactViewController::RootViewControllerCompactViewController(QWidget* parent)
    : QWidget(parent), stack_(new QStackedWidget(this))
{
    setAutoFillBackground(true);
    pantry::setPaletteColor(this, QPalette::Window, pantry::Color::background());
    sheetBar_ = new SheetBar(this);
}

void RootViewControllerCompactViewController::loadSections()
{
    if (!pages_.isEmpty())
        return;
    QList<QWidget*> pages;
    for (Content* section : Source::contents()) {
        sections_.append(section);
        pages.append(section->compactViewController());
    }
    setViewControllers(pages);
    showContent(Content::current());
}

RootViewControllerCompactViewController::~RootViewControllerCompactViewController()
{
    // The pages are the sections' screens: they outlive the layout.
    for (QWidget* page : std::as_const(pages_)) {
        if (!page)
            continue;
        stack_->removeWidget(page);
        page->hide();
        page->setParent(nullptr);
    }
}

Content* RootViewControllerCompactViewController::representedContent(QWidget* page)
{
    const pantry::ViewControlling* controlling = pantry::viewControlling(page);
    return controlling ? qobject_cast<Content*>(controlling->representedContent().value<QObject*>()) : nullptr;
}

void RootViewControllerCompactViewController::setViewControllers(const QList<QWidget*>& pages)
{
    pages_ = pages;
    QList<TabItem> items;
    for (int i = 0; i < pages.size(); ++i) {
        stack_->addWidget(pages[i]);
        const Source::Section& section = sections_[i]->sourceRegular();
        items.append({section.label, section.image});
    }
    sheetBar_->setItems(items);
}

void RootViewControllerCompactViewController::setSelectedIndex(int index)
{
    if (index < 0 || index >= pages_.size())
        return;
    // Taken from the page it leaves, so that the stack does not hand it to the first field of
    // the next.
    QWidget* focused = QApplication::focusWidget();
    const bool hadFocus = focused && stack_->isAncestorOf(focused);
    if (hadFocus)
        focused->clearFocus();
    selected_ = index;
    stack_->setCurrentIndex(index);
    if (hadFocus)
        focusPage(pages_[index]);
    selectionDidChange();
}

void RootViewControllerCompactViewController::focusSelectedPage()
{
    if (QWidget* page = selectedViewController())
        focusPage(page);
}

void RootViewControllerCompactViewController::showContent(Content&)
{
    isSettingContent_ = true;
    int index = pages_.isEmpty() ? -1 : 0;
    for (int i = 0; i < pages_.size(); ++i)
        if (representedContent(pages_[i]) == &Content::current()) {
            index = i;
            break;
        }
    setSelectedIndex(index);
    placeSidebarButton(selectedViewController(), !pantry::Appearance::prefersCompactAppearance());
    isSettingContent_ = false;
}

void RootViewControllerCompactViewController::selectionDidChange()
{
    sheetBar_->setSelectedIndex(selected_);
    Content* section = representedContent(selectedViewController());
    if (!section)
        return;
    if (section != &Content::current()) {
        if (!isSettingContent_)
            sheetBar_->close();
        Content::setCurrent(*section);
    } else if (!isSettingContent_) {
        if (sheetBar_->isExpanded())
            sheetBar_->close();
        else
            sheetBar_->expand();
    }
}

void RootViewControllerCompactViewController::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    stack_->setGeometry(0, 0, width(), height() - SheetBar::tabBarHeight);
    // The sheet's list may take more or less of a new height: an open sheet follows it.
    if (sheetBar_->isExpanded()) {
        sheetBar_->contentController()->applySnapshot();
        sheetBar_->expand();
    } else
        sheetBar_->place();
}

} // namespace nimo
