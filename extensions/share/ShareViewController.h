#pragma once

#include "extensions/share/Dishview.h"

#include <QPointer>
#include <QWidget>
#include <memory>

class QLabel;
class QProgressBar;

namespace pantry {
class FullScreenButton;
class RecipeViewController;
} // namespace pantry

namespace nimo {

// What the share window says when there is no recipe: the tinted symbol over the text, in the
// heading's rounded small capitals.
class NotFoundView : public QWidget {
    Q_OBJECT
public:
    explicit NotFoundView(QWidget* parent = nullptr);

    QString text() const;
    QLabel* symbolLabel() const { return symbol_; }
    QLabel* textLabel() const { return text_; }

protected:
    bool event(QEvent* event) override;

private:
    void drawSymbol();
    QLabel* symbol_;
    QLabel* text_;
};

// The share program's window: it reads what was shared, shows the recipe found on the
// recipe screen with an "Add to Nimo" button over it, and saves the recipe into the
// collection the app keeps. Without a recipe it says so. Closing it cancels the request.
class ShareViewController : public QWidget {
    Q_OBJECT
public:
    enum class State { reading, notFound, found, alreadyAdded, saving, completed, cancelled };

    explicit ShareViewController(QWidget* parent = nullptr);
    ~ShareViewController() override;

    // Starts reading what was shared; the window shows a busy indicator until it knows.
    void beginRequest(const QList<ShareItem>& items);

    void recipeNotFound();
    void recipeFound(const pantry::Pantry& result);
    // Adds the shown recipe to the collection; for a recipe that is there already, or
    // without one, the request ends at once.
    void save();
    void cancel();

    State state() const { return state_; }
    pantry::RecipeViewController* recipeController() const;
    pantry::FullScreenButton* saveButton() const;
    pantry::FullScreenButton* closeButton() const { return closeButton_; }
    NotFoundView* label() const { return label_; }
    QProgressBar* loading() const { return loading_; }

signals:
    void stateChanged();
    // The recipe is in the collection (or was before); the window can go.
    void completed();
    void cancelled();
    // The save did not happen; the window says why and offers the button again.
    void saveFailed(const QString& reason);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class Handler;
    void placeButtons();
    // How far the recipe's scroll bars reach in from the window's right edge beside the buttons.
    int scrollBarInset() const;
    void setState(State state);
    void complete();
    void failSave(const QString& reason);

    QProgressBar* loading_;
    NotFoundView* label_;
    pantry::FullScreenButton* closeButton_;
    QPointer<pantry::FullScreenButton> saveButton_;
    QPointer<pantry::RecipeViewController> recipeController_;
    std::shared_ptr<Handler> handler_;
    std::shared_ptr<Dishview> dishview_;
    State state_ = State::reading;
};

} // namespace nimo
