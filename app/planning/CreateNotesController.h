#pragma once

#include "app/library/EditViewController.h"

#include <QDateTime>

namespace nimo {

// The sheet in which the user writes a note for one meal of one day; Save plans the note at
// that meal's time.
class CreateNotesController : public EditViewController {
    Q_OBJECT
public:
    CreateNotesController(const QDateTime& date, const QString& title, QWidget* parent = nullptr);

    const QDateTime& date() const { return date_; }

protected:
    // Plans the note, trimmed, when its text is not blank.
    void save() override;

private:
    QDateTime date_;
};

} // namespace nimo
