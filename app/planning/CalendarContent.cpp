#include "app/planning/CalendarContent.h"

#include "app/planning/CalendarController.h"
#include "app/planning/PlannedRecipeScreen.h"
#include "app/shell/CancelEditingGuard.h"
#include "app/shell/RootViewController.h"
#include "framework/services/Planning.h"
#include "framework/ui/Appearance.h"
#include "framework/ui/Localized.h"

#include <QTimer>
#include <QUrl>

namespace nimo {

namespace {
// A link opened in the narrow window waits for the stack to settle on the plan.
constexpr int compactSelectionDelay = 300;
} // namespace

CalendarContent::CalendarContent()
    : entryMain_(SectionScreens::entry(this, Content::EntryId::plan, QStringLiteral(".Plan"),
                                       QStringLiteral("calendar")))
{
}

std::optional<Source::Item> CalendarContent::item(const std::optional<QString>&) const
{
    return entryMain_;
}

std::optional<QString> CalendarContent::title() const
{
    return pantry::localized::text(QStringLiteral(".Plan"));
}

Source::Section CalendarContent::makeSourceRegular() const
{
    return {pantry::localized::text(QStringLiteral(".Plan")),
            QStringLiteral("calendar"),
            {entryMain_},
            QList<Source::Item>(),
            {}};
}

void CalendarContent::loadControllers()
{
    calendar_ = new CalendarController;
    recipe_ = new PlannedRecipeScreen;
    screens_.own(calendar_);
    screens_.own(recipe_);
    calendar_->setRecipeController(recipe_);
}

QWidget* CalendarContent::supplementaryViewController()
{
    loadIfNeeded();
    return screens_.wrap(calendar_);
}

QWidget* CalendarContent::secondaryViewController()
{
    loadIfNeeded();
    return screens_.wrap(recipe_);
}

QWidget* CalendarContent::compactViewController()
{
    loadIfNeeded();
    QWidget* navigation = screens_.wrap(calendar_, this);
    // A meal open when the window turns narrow stays in front of the plan.
    if (calendar_->selectedEvent() && &Content::current() == this)
        calendar_->coverWithMeal(false);
    return navigation;
}

CalendarController* CalendarContent::calendar() const
{
    return calendar_;
}

PlannedRecipeScreen* CalendarContent::recipe() const
{
    return recipe_;
}

RecipeScreen* CalendarContent::recipeController() const
{
    return recipe_;
}

std::shared_ptr<platform::Event> CalendarContent::selectedEvent() const
{
    return calendar_ ? calendar_->selectedEvent() : nullptr;
}

void CalendarContent::makeCurrent()
{
    if (pantry::Appearance::prefersCompactAppearance())
        if (auto* root = RootViewController::shared())
            root->popCompactToRoot(false);
    Content::setCurrent(*this);
}

void CalendarContent::openLink(const QUrl& url)
{
    QPointer<CalendarContent> guard(this);
    const QString link = url.toString();
    CancelEditingGuard::run(RootViewController::shared(), [guard, link] {
        if (!guard)
            return;
        guard->makeCurrent();
        guard->loadIfNeeded();
        CalendarController* list = guard->calendar_;
        auto selectLinked = [list = QPointer<CalendarController>(list), link] {
            if (!list)
                return;
            for (const auto& event : pantry::Planning::shared().events())
                if (event->url && *event->url == link) {
                    list->select(event);
                    return;
                }
        };
        auto selectWhenReady = [list, selectLinked] {
            if (list->isReady())
                selectLinked();
            else
                list->readyHandler = selectLinked;
        };
        if (!pantry::Appearance::prefersCompactAppearance()) {
            selectWhenReady();
            return;
        }
        // The plan takes no click while the narrow window's stack settles on it.
        list->setEnabled(false);
        QTimer::singleShot(compactSelectionDelay, list, [list, selectWhenReady] {
            list->setEnabled(true);
            selectWhenReady();
        });
    });
}

} // namespace nimo
