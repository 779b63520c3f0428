// A recipe's title written as the text of a link to it reads back as one link to that recipe,
// showing the title, in recipe text and in ingredient lines alike.
#include "framework/text/CharacterSet.h"
#include "framework/text/MarkdownParser.h"
#include "fuzz/FuzzInput.h"

#include <cstdlib>

namespace {
void check(bool condition)
{
    if (!condition)
        std::abort();
}

// The title as the link shows it: the invisible joiners the escaping adds taken out, line
// breaks as the spaces they became.
QString shown(QString text)
{
    text.remove(QChar(0x034F)).remove(QChar(0x2060));
    for (QChar& c : text)
        if (pantry::CharacterSet::newlines().containsAll(QStringView(&c, 1)))
            c = u' ';
    return text;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString title = fuzzText(data, size);
    if (title.trimmed().isEmpty() || !QStringView(title).isValidUtf16())
        return 0;
    const QString address = QStringLiteral("nimo://recipe/id-1");
    const QString text = u'[' + pantry::MarkdownParser::linkText(title) + QStringLiteral("](") + address + u')';
    for (bool linksOnly : {false, true}) {
        pantry::MarkdownParser parser(text, linksOnly, 0);
        parser.parse();
        const auto& pairs = parser.controlCharacterGroups();
        check(pairs.size() == 1);
        check(pairs[0]->link == address);
        const auto content = pairs[0]->contentRange();
        check(content.has_value());
        check(shown(text.mid(content->location, content->length)) == shown(title));
    }
    return 0;
}
