#pragma once

namespace nimo {

// Gives the app its browser and feeds sections and the services they own: refreshing the
// feeds, the feed editor and subscription screens, and opening addresses in the browser.
void installBrowser();

} // namespace nimo
