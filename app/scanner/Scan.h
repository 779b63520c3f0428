#pragma once

#include "app/scanner/Region.h"
#include "app/scanner/TextExtractor.h"

#include <QString>
#include <optional>

namespace nimo {

// The recipe fields read from the regions marked on one page.
class TextExtractor::Scan {
public:
    // The recipe picture, from the last image region.
    std::optional<pantry::Image> image;
    std::optional<QString> title;
    std::optional<QString> description;
    // One ingredient per line.
    std::optional<QString> ingredients;
    // One step per line.
    std::optional<QString> instructions;
    std::optional<QString> notes;
    // No region type feeds it.
    std::optional<QString> nutrition;

    // White space, line ends and the bullets "·", "□", "▢" and "•", trimmed from both ends of
    // what a region gives.
    static QString trimmed(const QString& text);

    // Adds what was read for a region of the type: text goes after what the field holds, on
    // a line of its own; a picture replaces the one before, and a region of type image read
    // as no picture clears it. Nothing for no group.
    void add(const std::shared_ptr<Group>& group, Region::TextType type);
};

} // namespace nimo
