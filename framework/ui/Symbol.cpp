#include "framework/ui/Symbol.h"

namespace pantry::Symbol {

std::function<QIcon(const QString&)>& lookup()
{
    static std::function<QIcon(const QString&)> table = [](const QString&) { return QIcon(); };
    return table;
}

QIcon image(const QString& name)
{
    return lookup()(name);
}

} // namespace pantry::Symbol
