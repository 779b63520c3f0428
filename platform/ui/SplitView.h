#pragma once

#include <QPointer>
#include <QWidget>

class QSplitter;

namespace platform {

// Three columns side by side: a sidebar that can be collapsed, a supplementary column (a
// list) and the content. Any column may be left empty.
class SplitView : public QWidget {
    Q_OBJECT
public:
    enum class Column { sidebar, supplementary, secondary };

    explicit SplitView(QWidget* parent = nullptr);

    void setWidget(Column column, QWidget* widget);
    QWidget* widget(Column column) const;
    void setSidebarVisible(bool visible);
    bool isSidebarVisible() const;
    void toggleSidebar();
    void setPreferredWidths(int sidebar, int supplementary);
    QSplitter* splitter() const { return splitter_; }

signals:
    void sidebarVisibilityChanged(bool visible);

private:
    QWidget* holder(Column column) const;
    void applyWidths();

    QSplitter* splitter_;
    QWidget* holders_[3];
    int sidebarWidth_ = 260;
    int supplementaryWidth_ = 320;
};

} // namespace platform
