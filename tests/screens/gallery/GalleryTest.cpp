#include "screens/Gallery.h"
#include "tests/support/LogLines.h"

#include <QStringList>
#include <gtest/gtest.h>

using namespace nimo::screens;

// A symbol name that the table does not know draws as a blank, and the table logs it: no
// screen of the gallery, in any layout or appearance, may ask for one.
TEST(Gallery, EveryScreenDrawsEverySymbolItAsksFor)
{
    ASSERT_FALSE(entries().isEmpty());
    prepare();
    const nimo::test::LogLines unknown(QStringLiteral("unknown symbol"));
    QStringList asking;
    for (const Entry& entry : entries()) {
        for (const Variant& variant : variants()) {
            const int before = unknown.count();
            EXPECT_FALSE(draw(entry, variant).isNull()) << entry.name.toStdString();
            if (unknown.count() > before)
                asking.append(entry.name + u'-' + variant.name);
        }
    }
    EXPECT_TRUE(asking.isEmpty()) << "screens asking for unknown symbols (named in the log above): "
                                  << asking.join(QStringLiteral(", ")).toStdString();
}
