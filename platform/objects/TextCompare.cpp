/*
 * Turns texts into forms that plain comparison can handle: a folded string for matching, and a
 * byte key for sorting by language. The two paths are independent. Sort keys come from a collator
 * that each thread opens on first use and keeps until it ends.
 */
#include "platform/objects/TextCompare.h"

#include "platform/objects/Predicate.h"

#include <QLocale>
#include <memory>
#include <unicode/ucol.h>

namespace platform::TextCompare {

QString fold(const QString& text, int options)
{
    // Canonically equivalent texts compare equal: a letter and its accent written as a
    // combining mark are the precomposed letter.
    QString result = text.normalized(QString::NormalizationForm_C);
    if (options & Predicate::DiacriticInsensitive) {
        const QString decomposed = text.normalized(QString::NormalizationForm_D);
        result.clear();
        result.reserve(decomposed.size());
        // Decomposed, "é" is "e" plus U+0301, so dropping the mark leaves "e"; spacing combining
        // marks stay.
        for (const QChar c : decomposed)
            if (c.category() != QChar::Mark_NonSpacing && c.category() != QChar::Mark_Enclosing)
                result.append(c);
        result = result.normalized(QString::NormalizationForm_C);
    }
    if (options & Predicate::CaseInsensitive)
        result = result.toCaseFolded();
    return result;
}

namespace {

struct CollatorDeleter {
    void operator()(UCollator* c) const { ucol_close(c); }
};

// ICU collators must not be shared between threads, so each thread keeps its own.
UCollator* collator()
{
    // The locale is read once per thread, so a later change of the default locale does not reach a
    // collator already open.
    thread_local std::unique_ptr<UCollator, CollatorDeleter> instance = [] {
        UErrorCode status = U_ZERO_ERROR;
        const QByteArray locale = QLocale().name().toUtf8();
        UCollator* c = ucol_open(locale.constData(), &status);
        if (U_FAILURE(status)) {
            // ICU calls return at once when handed a failed status, so it is reset before the
            // second try.
            status = U_ZERO_ERROR;
            c = ucol_open("", &status);
        }
        // Secondary strength tells base letters and accents apart but not case.
        if (c)
            ucol_setStrength(c, UCOL_SECONDARY);
        return std::unique_ptr<UCollator, CollatorDeleter>(c);
    }();
    return instance.get();
}

} // namespace

QByteArray localizedSortKey(const QString& text)
{
    UCollator* c = collator();
    if (!c)
        return text.toCaseFolded().toUtf8();
    const auto* chars = reinterpret_cast<const UChar*>(text.utf16());
    // A first guess at the size: 10 UTF-16 units get 38 bytes, 5 get the minimum of 32.
    QByteArray key(qMax<qsizetype>(32, text.size() * 3 + 8), Qt::Uninitialized);
    int length = ucol_getSortKey(c, chars, int(text.size()), reinterpret_cast<uint8_t*>(key.data()), int(key.size()));
    // ICU returns the full length needed even when the buffer is too small, so one retry is
    // enough.
    if (length > key.size()) {
        key.resize(length);
        length = ucol_getSortKey(c, chars, int(text.size()), reinterpret_cast<uint8_t*>(key.data()), int(key.size()));
    }
    key.resize(qMax(0, length - 1)); // drop the terminating zero
    return key;
}

} // namespace platform::TextCompare
