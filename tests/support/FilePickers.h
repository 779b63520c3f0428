#pragma once

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QStringList>
#include <QTest>
#include <gtest/gtest.h>

namespace nimo::test {

// Types into Qt's own file dialog's name field and presses Enter, as a user does.
inline void typeIntoPicker(QFileDialog* picker, const QString& text)
{
    auto* field = picker->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_TRUE(field);
    // The dialog has the keyboard, and the field while typing: a field without it is written
    // over by the file the dialog finds for the typed name.
    QApplication::setActiveWindow(picker);
    ASSERT_TRUE(QTest::qWaitForWindowActive(picker));
    field->setFocus();
    ASSERT_TRUE(field->hasFocus());
    field->selectAll();
    QTest::keyClicks(field, text);
    QTest::keyClick(field, Qt::Key_Return);
}

// Chooses files of one folder in the dialog by typing: one file by its path; several by going
// to their folder first and typing their names, each in quotes.
inline void chooseFiles(QFileDialog* picker, const QStringList& paths)
{
    ASSERT_FALSE(paths.isEmpty());
    if (paths.size() == 1) {
        typeIntoPicker(picker, paths.first());
        return;
    }
    typeIntoPicker(picker, QFileInfo(paths.first()).absolutePath());
    QStringList names;
    for (const QString& path : paths)
        names << QLatin1Char('"') + QFileInfo(path).fileName() + QLatin1Char('"');
    typeIntoPicker(picker, names.join(QLatin1Char(' ')));
}

} // namespace nimo::test
