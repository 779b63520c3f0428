#include "platform/ml/LanguageRecognizer.h"

#include <cld2/public/compact_lang_det.h>

#include <limits>

namespace CLD2 {
// Declared in cld2's internal headers, exported by the library.
const char* LanguageCode(Language lang);
} // namespace CLD2

namespace platform::LanguageRecognizer {

std::optional<QString> dominantLanguage(const QString& text, const QStringList& allowed)
{
    const QByteArray utf8 = text.toUtf8();
    if (utf8.isEmpty() || utf8.size() > std::numeric_limits<int>::max())
        return std::nullopt;
    CLD2::Language languages[3];
    int percents[3] = {0, 0, 0};
    int textBytes = 0;
    bool reliable = false;
    CLD2::DetectLanguageSummary(utf8.constData(), int(utf8.size()), true, languages, percents, &textBytes, &reliable);
    // The recogniser ranks its three best guesses; the first of them that is allowed wins.
    for (int i = 0; i < 3; ++i) {
        if (percents[i] == 0 || languages[i] == CLD2::UNKNOWN_LANGUAGE)
            continue;
        const QString code = QString::fromLatin1(CLD2::LanguageCode(languages[i]));
        if (allowed.contains(code))
            return code;
    }
    return std::nullopt;
}

} // namespace platform::LanguageRecognizer
