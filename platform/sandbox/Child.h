#pragma once

#include "platform/result/Result.h"
#include "platform/sandbox/Sandbox.h"

class QProcess;

// How the platform's child programs are started and stopped (Sandbox.cpp): each of them
// through here, so that every one runs within its limits and inherits nothing else.
namespace platform::Sandbox {

// The decoder program, where it is.
QString decoder();
// The error of whatever ends a decoder early.
platform::Error couldNotBeRead();

// Starts the program within the limits' processor time and address space; false when it
// does not start.
bool start(QProcess& process, const QString& program, const QStringList& arguments, const Limits& limits);
void stop(QProcess& process);
// Makes room in the buffer for an answer of `size` bytes, on huge pages where the system gives
// them: a photo's pixels, tens of megabytes touched page by page, cost more in page faults than
// in copying.
void reserveAnswer(QByteArray& buffer, qsizetype size);
// Appends what the program has written so far, read straight into the buffer: each copy of a
// photo's pixels costs.
void readInto(QProcess& process, QByteArray& output);

} // namespace platform::Sandbox
