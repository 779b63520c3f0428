#pragma once

#include "framework/ui/Button.h"

#include <QList>
#include <QWidget>
#include <functional>
#include <memory>

class QAbstractButton;

namespace nimo {

struct SearchScope;
class SearchScopes;

// The row of fields a search looks in: one pill per scope, in display order, each showing and
// changing whether its scope is searched. Pills that do not fit beside each other go on to a
// further line, so that every scope can be seen and reached however narrow the list.
class SearchScopeBar : public QWidget {
    Q_OBJECT
public:
    // One scope's pill: tinted while the scope is searched, grey while it is not.
    class Button : public pantry::Button {
    public:
        Button(SearchScope* scope, QWidget* parent);
        SearchScope* scope() const { return scope_; }
        static constexpr int cornerRadius = 7;

    protected:
        void paintBackground(QPainter& painter) override;
        void checkStateSet() override;
        void nextCheckState() override;

    private:
        void recolour();
        SearchScope* scope_;
    };

    SearchScopeBar(std::shared_ptr<SearchScopes> scopes, QWidget* parent = nullptr);

    QList<QAbstractButton*> buttons() const;
    // Every search starts in the default scopes.
    void reset();
    // Told after the user turned a scope on or off.
    std::function<void()> scopesDidChange;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // Places the pills in lines as wide as the bar; answers the height they take.
    int layOut(int width, bool place) const;

    std::shared_ptr<SearchScopes> scopes_;
    QList<Button*> buttons_;
};

} // namespace nimo
