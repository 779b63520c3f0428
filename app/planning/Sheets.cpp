#include "app/planning/Sheets.h"

#include <QDialog>

namespace nimo {

void dismissSheet(QWidget* screen)
{
    if (auto* sheet = qobject_cast<QDialog*>(screen ? screen->window() : nullptr))
        sheet->close();
}

} // namespace nimo
