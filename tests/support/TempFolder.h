#pragma once

#include <QString>
#include <memory>

class QTemporaryDir;

namespace nimo::test {

// A fresh folder removed with its owner.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    QString path() const;
    QString file(const QString& name) const { return path() + QLatin1Char('/') + name; }

private:
    std::unique_ptr<QTemporaryDir> dir_;
};

// The bytes of a file, or none when it cannot be read.
QByteArray fileContents(const QString& path);

// Points the XDG folders at a fresh folder for one test and puts them back after.
class ScopedXdgHome {
public:
    ScopedXdgHome();
    ~ScopedXdgHome();
    QString path() const { return folder_.path(); }

private:
    TempFolder folder_;
    QByteArray saved_[3];
};

} // namespace nimo::test
