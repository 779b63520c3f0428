#pragma once

class QUrl;

namespace nimo {

// Routes the app's own links to the section that shows them: "nimo://calendar" the meal
// plan, "nimo://groceries" the grocery list, links of planned meals to the meal plan and
// recipe links ("nimo://recipe/", "recipe:") to the recipes; "nimo://preferences/<page>"
// presents the settings on that page. Other links change nothing.
class URLHandler {
public:
    static URLHandler& shared();
    void handle(const QUrl& url);
};

} // namespace nimo
