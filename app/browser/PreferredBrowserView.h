#pragma once

#include <QWidget>
#include <functional>

namespace nimo {

// The first-use chooser of the search engine: a heading and one button per engine. A tap
// stores the engine's title as the setting, then runs the handler.
class PreferredBrowserView : public QWidget {
    Q_OBJECT
public:
    explicit PreferredBrowserView(std::function<void()> handler, QWidget* parent = nullptr);

    std::function<void()> handler;
};

} // namespace nimo
