#pragma once

#include "platform/ui/AlertPresenter.h"

#include <QString>
#include <memory>
#include <vector>

namespace nimo::test {

// Keeps the alerts the code shows, so that a test answers them, drops them or looks at them.
class RecordingAlerts : public platform::AlertPresenter {
public:
    struct Shown {
        platform::AlertSpec alertSpec;
        Answer answer;
    };
    static RecordingAlerts& install()
    {
        auto made = std::make_unique<RecordingAlerts>();
        RecordingAlerts& alerts = *made;
        platform::AlertPresenter::replaceShared(std::move(made));
        return alerts;
    }
    static void uninstall() { platform::AlertPresenter::replaceShared(nullptr); }

    void present(const platform::AlertSpec& alert, QWidget*, Answer answer) override
    {
        shown.push_back({alert, std::move(answer)});
    }

    // Chooses the button with the title on the newest alert.
    void choose(const QString& title)
    {
        Shown last = std::move(shown.back());
        shown.pop_back();
        for (int i = 0; i < last.alertSpec.buttons.size(); ++i)
            if (last.alertSpec.buttons[i].title == title && last.answer)
                last.answer(i);
    }
    std::vector<Shown> shown;
};

} // namespace nimo::test
