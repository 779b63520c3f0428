#pragma once

#include "app/library/EditViewController.h"

namespace nimo {

// Adds or renames the bookmark of a page: the field holds its title, the hint its address.
class EditBookmarkController : public EditViewController {
    Q_OBJECT
public:
    EditBookmarkController(const QString& url, const QString& title, bool existing, QWidget* parent = nullptr);

protected:
    void save() override;

private:
    QString url_;
    bool existing_;
};

} // namespace nimo
