#pragma once

#include "app/planning/SectionScreens.h"
#include "app/shell/Content.h"

namespace nimo {

class CalendarController;
class PlannedRecipeScreen;

// The Plan section: the meal plan beside the recipe screen (one tab in the compact layout);
// it opens calendar links by selecting their meal.
class CalendarContent : public Content {
    Q_OBJECT
public:
    CalendarContent();

    QString identifier() const override { return Content::Id::calendar; }
    std::optional<Source::Item> item(const std::optional<QString>& id) const override;
    std::optional<QString> title() const override;
    Source::Section makeSourceRegular() const override;
    void loadControllers() override;
    QWidget* supplementaryViewController() override;
    QWidget* secondaryViewController() override;
    QWidget* compactViewController() override;
    RecipeScreen* recipeController() const override;
    std::shared_ptr<platform::Event> selectedEvent() const override;
    void makeCurrent() override;
    // Shows the section, then selects and opens the linked meal once the plan is loaded.
    void openLink(const QUrl& url) override;

    CalendarController* calendar() const;
    PlannedRecipeScreen* recipe() const;

private:
    Source::Item entryMain_;
    QPointer<CalendarController> calendar_;
    QPointer<PlannedRecipeScreen> recipe_;
    SectionScreens screens_;
};

} // namespace nimo
