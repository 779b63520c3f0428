#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringView>
#include <functional>
#include <optional>

struct _HyphenDict;

namespace pantry {

// Where words of one language may be broken with a hyphen, from the hyphenation patterns
// the system's pattern packages install. Main thread only.
class Hyphenator {
public:
    // The hyphenator of a language code ("en", "de", "fr", "it"); null when the system has no
    // patterns for it, and while they load. Some pattern files take seconds to read, so the
    // first ask starts reading them in the background and HyphenationPatterns says when they
    // are in; they are kept from then on.
    static const Hyphenator* forLanguage(const QString& language);
    // The language whose patterns break a text's words: the one it is written in when there are
    // patterns for it, else the reader's, also when the text is too short to tell (a title);
    // none for text without letters.
    static std::optional<QString> languageOf(QStringView text);

    ~Hyphenator();
    Hyphenator(const Hyphenator&) = delete;
    Hyphenator& operator=(const Hyphenator&) = delete;

    // The positions inside a word before which a hyphen may stand, ascending. Words too short
    // or too long to hyphenate, and words the patterns cannot spell, give none.
    QList<qsizetype> points(QStringView word) const;
    // The same for every word of a text, as positions in the text.
    QList<qsizetype> textPoints(QStringView text) const;

private:
    Hyphenator(_HyphenDict* dictionary, bool utf8);
    QList<qsizetype> compute(QStringView word) const;

    _HyphenDict* dictionary_;
    bool utf8_;
    // Recipes repeat their words: each is worked out once.
    mutable QHash<QString, QList<qsizetype>> cache_;
};

// Where a text's words may break with a hyphen on lines `room` wide: at their syllables, and inside
// a stretch between them (a whole word, without syllables) only where that stretch alone is
// wider than the line, leaving at least two letters of the word before and three after, so that
// no break is made without a hyphen and none leaves a lone letter. `width` measures the
// stretch from one position to another with its hyphen. Ascending.
QList<qsizetype> linePoints(QStringView text, const QList<qsizetype>& syllables, qreal room,
                            const std::function<qreal(qsizetype from, qsizetype to)>& width);

// Tells text shown without hyphens, for want of patterns, that they have come in.
class HyphenationPatterns : public QObject {
    Q_OBJECT
public:
    static HyphenationPatterns& shared();

signals:
    // On the main thread, once per language, whether or not the patterns could be read.
    void loaded(const QString& language);
};

} // namespace pantry
