#pragma once

#include <cstddef>

namespace pantry::detail {

// The HTML named character references that stand for one code point, by bare name.
struct NamedReference {
    const char* name;
    char32_t codePoint;
};

extern const NamedReference kNamedReferences[];
extern const std::size_t kNamedReferenceCount;

} // namespace pantry::detail
