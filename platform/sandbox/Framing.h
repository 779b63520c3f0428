#pragma once

#include <QByteArray>
#include <QImage>
#include <optional>

// Pictures as the programs the platform runs in processes of their own write them back: size
// and format, then each line's pixels packed.
namespace platform::Sandbox {

QByteArray pictureBytes(const QImage& image);
// One such picture at `at` in the bytes, `at` moved past it; none when it does not parse or
// claims more bytes than there are. Where its lines lie as an image's must (on four-byte
// boundaries), the picture keeps the bytes rather than a copy of them: a photo's pixels are
// tens of megabytes.
std::optional<QImage> readPicture(const QByteArray& bytes, qsizetype& at);

} // namespace platform::Sandbox
