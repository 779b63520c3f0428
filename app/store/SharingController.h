#pragma once

#include "platform/cloud/CloudTypes.h"

#include <QString>

namespace nimo {

// What the sharing screen tells the one who opened it (the store) about the share.
class SharingControllerDelegate {
public:
    virtual ~SharingControllerDelegate() = default;
    virtual void cloudSharingControllerFailedToSaveShare(const platform::CloudError& error) = 0;
    // The title the screen shows for what is shared.
    virtual QString itemTitle() const = 0;
    virtual void cloudSharingControllerDidSaveShare() = 0;
    virtual void cloudSharingControllerDidStopSharing() = 0;
};

// The view the user tapped to manage the share (usually a settings row), as the store sees
// it while it looks the share up; the sharing screen is then anchored to it.
class ShareSourceView {
public:
    virtual ~ShareSourceView() = default;
    // Rows of a list are dimmed while the share is looked up.
    virtual bool isListCell() const = 0;
    virtual void setContentAlpha(double alpha) = 0;
    virtual void setUserInteractionEnabled(bool enabled) = 0;
};

// The permissions the sharing screen may offer to set for a participant.
enum SharingPermission : int {
    AllowPublic = 1 << 0,
    AllowPrivate = 1 << 1,
    AllowReadOnly = 1 << 2,
    AllowReadWrite = 1 << 3,
};

} // namespace nimo
