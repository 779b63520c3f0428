#pragma once

#include "app/scanner/Region.h"
#include "app/scanner/TextExtractor.h"

#include <QString>
#include <functional>

namespace nimo::RegionClassifier {

// The text classifier's label of a text ("ingredient", "instruction", "ignore", ...). An
// empty function means no classifier is available, and the word test decides instead.
using Labeler = std::function<QString(const QString&)>;

// The framework's classifier.
Labeler defaultLabeler();

// The recipe field a newly marked region most likely holds, from its text and where it lies
// on the page (page units); `none` when nothing fits. Never `image`.
Region::TextType classify(const TextExtractor::Group& group, double medianWordHeight, const Labeler& labeler);

// Whether the words of a text look like ingredient lines: unit words and numbers make up at
// least 5% of them, with at least one of each.
bool looksLikeIngredients(const QString& text);

} // namespace nimo::RegionClassifier
