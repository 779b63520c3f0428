#pragma once

#include <QByteArray>
#include <QDataStream>
#include <QImage>
#include <optional>

// Pictures as the programs the platform runs in processes of their own write them back: size
// and format, then each line's pixels packed.
namespace platform::Sandbox {

QByteArray pictureBytes(const QImage& image);
// One such picture read from `in`, whose device holds `size` bytes; none when it does not
// parse or claims more bytes than there are.
std::optional<QImage> readPicture(QDataStream& in, qint64 size);

} // namespace platform::Sandbox
