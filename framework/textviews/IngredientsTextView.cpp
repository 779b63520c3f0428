/*
 * Links the ingredient storage to the view's settings, keyboard and unit converters. Layout
 * settings are written to the storage first and the text is restyled after, while the ranges the
 * storage found while styling feed converters() and the keyboard choice. With automatic adjustment
 * on, focus and selection changes choose the keyboard from the text and the amount ranges, and a
 * key press chooses it from the typed text. Both ways end in setKeyboardType(), which keeps the
 * type and turns it into input method hints.
 */
#include "framework/textviews/IngredientsTextView.h"

#include "framework/ingredients/UnitConverter.h"
#include "framework/ui/Appearance.h"

#include <QGuiApplication>
#include <QInputMethod>
#include <QKeyEvent>
#include <QPointer>
#include <QTimer>

namespace pantry {

IngredientsTextView::IngredientsTextView(QWidget* parent) : TextView(std::make_unique<IngredientsTextStorage>(), parent)
{
}

void IngredientsTextView::setAutomaticallyAdjustsKeyboardType(bool value)
{
    automaticallyAdjustsKeyboardType_ = value && !Appearance::isOnPad();
}

void IngredientsTextView::setAlignAmounts(bool value)
{
    ingredientsStorage().alignAmounts = value;
    storage().applyStyles();
}

void IngredientsTextView::setMaxAmountWidthWhenAligned(std::optional<double> value)
{
    ingredientsStorage().maxAmountWidthWhenAligned = value;
    storage().applyStyles();
}

void IngredientsTextView::setAlwaysTintsAmountsAndUnits(bool value)
{
    ingredientsStorage().setAlwaysTintsAmountsAndUnits(value);
    viewport()->update();
}

QList<const Parser::UnitConverter*> IngredientsTextView::converters() const
{
    // A set of lower-cased words, so "Cup" on one line and "cup" on another are looked up once, as
    // "cup".
    QSet<QString> words;
    for (const NSRange& range : ingredientsStorage().currentUnitRanges())
        words.insert(string().mid(range.location, range.length).toLower());
    QList<const Parser::UnitConverter*> result;
    for (const Parser::UnitConverter* converter :
         {static_cast<const Parser::UnitConverter*>(&Parser::UnitConverter::usMetric()),
          static_cast<const Parser::UnitConverter*>(&Parser::UnitConverter::metricUS())}) {
        if (converter->convertable(words))
            result.append(converter);
    }
    return result;
}

void IngredientsTextView::switchToTextKeyboard()
{
    setKeyboardType(KeyboardType::text);
}

void IngredientsTextView::switchToAmountKeyboard()
{
    setKeyboardType(KeyboardType::amount);
}

void IngredientsTextView::setKeyboardType(KeyboardType type)
{
    keyboardType_ = type;
    setInputMethodHints(type == KeyboardType::amount ? Qt::ImhFormattedNumbersOnly : Qt::ImhNone);
    // The input method serves the focused widget, so it is told to read the hints again only while
    // that is this view.
    if (hasFocus())
        QGuiApplication::inputMethod()->update(Qt::ImHints);
}

void IngredientsTextView::updateKeyboardType()
{
    if (!automaticallyAdjustsKeyboardType_)
        return;
    setKeyboardType(
        KeyboardDecisions::keyboardType(string(), selectedRange(), ingredientsStorage().currentAmountRanges()));
}

void IngredientsTextView::didBecomeFirstResponder()
{
    TextView::didBecomeFirstResponder();
    if (!automaticallyAdjustsKeyboardType_)
        return;
    // Zero delay runs this once control is back in the event loop, after the focus change has been
    // handled. With the view as context, the call is dropped if the view is destroyed first.
    QTimer::singleShot(0, this, [this] { updateKeyboardType(); });
}

void IngredientsTextView::selectionDidChange()
{
    updateKeyboardType();
}

void IngredientsTextView::keyPressEvent(QKeyEvent* event)
{
    if (automaticallyAdjustsKeyboardType_ && isShowingStoredText()) {
        // Qt reports Return as a carriage return in text(), so the key is mapped to the newline it
        // stands for in the list.
        const QString typed =
            event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ? QStringLiteral("\n") : event->text();
        if (const auto type = KeyboardDecisions::keyboardTypeForInsertion(typed);
            type && event->modifiers() == Qt::NoModifier)
            setKeyboardType(*type);
    }
    TextView::keyPressEvent(event);
}

} // namespace pantry
