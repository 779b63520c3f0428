#include "app/planning/SectionScreens.h"

#include "app/shell/Content.h"
#include "framework/ui/Localized.h"
#include "framework/ui/NavigationController.h"

namespace nimo {

SectionScreens::~SectionScreens()
{
    // Navigation controllers first: they hold the screens that are on show.
    for (auto it = owned_.rbegin(); it != owned_.rend(); ++it)
        delete it->data();
}

QWidget* SectionScreens::wrap(QWidget* screen, Content* tabOf)
{
    QPointer<pantry::NavigationController>& navigation = navigations_[screen];
    if (navigation) {
        navigation->setViewControllers({screen});
    } else {
        navigation = new pantry::NavigationController(screen);
        owned_.append(navigation.data());
    }
    if (tabOf)
        navigation->setRepresentedContent(QVariant::fromValue<QObject*>(tabOf));
    return navigation;
}

Source::Item SectionScreens::entry(Content* content, const QString& id, const QString& titleKey, const QString& image)
{
    Source::Item item;
    item.id = id;
    item.type = Source::ItemType::entry;
    item.title = pantry::localized::text(titleKey);
    item.image = image;
    item.content = content;
    return item;
}

} // namespace nimo
