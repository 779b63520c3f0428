#include "framework/ui/Alert.h"

#include "framework/ui/Localized.h"
#include "framework/ui/RecipeEditing.h"
#include "platform/ui/AlertPresenter.h"

#include <QPointer>
#include <QWidget>

namespace pantry::Alert {

namespace {

using platform::AlertSpec;

void show(QObject* presenter, const AlertSpec& alert, platform::AlertPresenter::Answer answer)
{
    auto* widget = qobject_cast<QWidget*>(presenter);
    platform::AlertPresenter::shared().present(alert, widget, std::move(answer));
}

QString format(const QString& key, const std::optional<QString>& argument)
{
    QString text = localized::text(key);
    text.replace(QStringLiteral("%@"), argument.value_or(QString()));
    return text;
}

// Save, Don't Save and Cancel, in that order.
AlertSpec saveSpec(const QString& title, const QString& message, const QString& cancelButtonTitle,
                   const QString& confirmButtonTitle, const QString& alternateButtonTitle)
{
    return AlertSpec{title,
                     message,
                     {{confirmButtonTitle, AlertSpec::Role::normal},
                      {alternateButtonTitle, AlertSpec::Role::normal},
                      {cancelButtonTitle, AlertSpec::Role::cancel}},
                     0};
}

SaveResponse saveResponse(int index)
{
    return index == 0 ? SaveResponse::save : index == 1 ? SaveResponse::discard : SaveResponse::cancel;
}

void confirmDelete(QObject* presenter, const QString& title, const QString& message, std::function<void(bool)> handler)
{
    confirm(presenter, title, message, localized::Cancel(), localized::text(QStringLiteral(".Delete")), true,
            std::move(handler));
}

// A delete's message, followed by the word that it throws away what the editor holds unsaved.
QString withUnsavedEdit(const QString& message, bool unsavedEdit)
{
    if (!unsavedEdit)
        return message;
    const QString edit = localized::text(QStringLiteral("alert.cancelediting.Title"));
    return message.isEmpty() ? edit : message + QStringLiteral("\n\n") + edit;
}

} // namespace

void inform(QObject* presenter, const QString& title, const QString& message, const QString& buttonTitle)
{
    AlertSpec alert{title, message, {{buttonTitle, AlertSpec::Role::normal}}, 0};
    show(presenter, alert, {});
}

void confirm(QObject* presenter, const QString& title, const QString& message, const QString& cancelButtonTitle,
             const QString& confirmButtonTitle, bool destructive, std::function<void(bool)> handler)
{
    AlertSpec alert{title,
                    message,
                    {{confirmButtonTitle, destructive ? AlertSpec::Role::destructive : AlertSpec::Role::normal},
                     {cancelButtonTitle, AlertSpec::Role::cancel}},
                    -1};
    show(presenter, alert, [handler = std::move(handler)](int index) {
        if (handler)
            handler(index == 0);
    });
}

void save(QObject* presenter, const QString& title, const QString& message, const QString& cancelButtonTitle,
          const QString& confirmButtonTitle, const QString& alternateButtonTitle,
          std::function<void(SaveResponse)> handler)
{
    show(presenter, saveSpec(title, message, cancelButtonTitle, confirmButtonTitle, alternateButtonTitle),
         [handler = std::move(handler)](int index) {
             if (handler)
                 handler(saveResponse(index));
         });
}

void confirmRecipeDelete(QObject* presenter, const std::optional<QString>& title, std::function<void(bool)> handler,
                         bool unsavedEdit)
{
    confirmDelete(presenter, localized::text(QStringLiteral("alert.deleterecipe.Title")),
                  withUnsavedEdit(title.value_or(QString()), unsavedEdit), std::move(handler));
}

void confirmBatchRecipeDelete(QObject* presenter, std::function<void(bool)> handler, bool unsavedEdit)
{
    confirmDelete(presenter, localized::text(QStringLiteral("alert.deleterecipes.Title")),
                  withUnsavedEdit(localized::text(QStringLiteral("alert.deleterecipes.Text")), unsavedEdit),
                  std::move(handler));
}

void confirmFeedDelete(QObject* presenter, const std::optional<QString>& title, std::function<void(bool)> handler)
{
    confirmDelete(presenter, format(QStringLiteral("alert.deletefeed.Title"), title),
                  localized::text(QStringLiteral("alert.deletefeed.Text")), std::move(handler));
}

void confirmCategoryDelete(QObject* presenter, const std::optional<QString>& name, std::function<void(bool)> handler)
{
    confirmDelete(presenter, format(QStringLiteral("alert.deletecategory.Title"), name),
                  localized::text(QStringLiteral("alert.deletecategory.Text")), std::move(handler));
}

void confirmCancelEditingIfNeeded(QObject* presenter, RecipeEditing* screen, std::function<void(bool)> handler)
{
    auto answer = [handler = std::move(handler)](bool proceed) {
        if (handler)
            handler(proceed);
    };
    // The screen may go while the question is up or while its save runs; a screen that is
    // gone lets nothing proceed that was meant to follow it.
    QPointer<QWidget> alive(screen ? screen->screenWidget() : nullptr);
    // A Save under way is waited for rather than asked about: once it stored the recipe nothing
    // is left to lose, and one that failed has told why and keeps the edit.
    if (screen && screen->isSaving()) {
        QPointer<QObject> shownBy(presenter);
        screen->afterSave([shownBy, screen, alive, answer](bool saved) {
            if (saved && alive)
                confirmCancelEditingIfNeeded(shownBy, screen, answer);
            else
                answer(false);
        });
        return;
    }
    if (!screen || !screen->hasUnsavedEdit()) {
        answer(true);
        return;
    }
    AlertSpec alert = saveSpec(localized::text(QStringLiteral("alert.cancelediting.Title")),
                               localized::text(QStringLiteral("alert.cancelediting.Text")), localized::Cancel(),
                               localized::Save(), localized::DontSave());
    show(presenter, alert, [screen, alive, answer](int index) {
        if (!alive) {
            answer(false);
            return;
        }
        switch (saveResponse(index)) {
        case SaveResponse::save:
            screen->saveEditing([alive, answer](bool saved) { answer(saved && alive); });
            return;
        case SaveResponse::discard:
            screen->cancel();
            answer(true);
            return;
        case SaveResponse::cancel:
            answer(false);
            return;
        }
    });
}

} // namespace pantry::Alert
