#pragma once

class QByteArray;

namespace pantry::Svg {

// Whether an SVG picture draws from its own bytes alone. Qt's SVG reader opens whatever an
// <image> or a style sheet names (a local file, a FIFO that never answers) while it parses,
// so a picture from outside is read only when nothing in it points elsewhere: no document
// type (entities), no processing instruction, every href a data address whose payload, read
// as that reader reads it, is a picture other than SVG, or else a fragment of the picture
// outside an <image>, and no style that imports or fetches. Malformed XML is not
// self-contained.
bool isSelfContained(const QByteArray& svg);

} // namespace pantry::Svg
