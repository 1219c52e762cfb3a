#pragma once
// A reader of files from outside runs in a process of its own, with limits on
// memory and time: a C library that was not written for hostile input can
// then take down only that process, never the desk. What it sends back comes
// through ChildStream; how it ended is told here in Chinese.
#include "childstream.h"

#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>

namespace ChildProcess {

struct Limits {
  qint64 memoryBytes = qint64(500) << 20; // address space of the reader; 0: none (a sanitizer's build)
  int cpuSeconds = 120;                   // processor time
  int wallSeconds = 300;                  // time on the clock, waiting included
  qint64 maxOutput = qint64(4) << 30;     // bytes it may send in all
};

enum class Outcome {
  Finished,   // ended with status 0 after its End frame
  Failed,     // it sent an Error frame (a file it understood to be wrong)
  Crashed,    // killed by a signal, or ended without its End frame
  OutOfMemory,
  TimedOut,
  Cancelled,
  Garbled,    // it sent a stream the desk cannot read
  NotStarted, // the reader program is missing or cannot run
};

struct Result {
  Outcome outcome = Outcome::NotStarted;
  int exitStatus = -1;
  int signal = 0;
  QString errorCode;     // of its Error frame
  QString sentence;      // Chinese, for the user: what went wrong
  QString detail;        // for the details button: the reader's own words
  bool ok() const { return outcome == Outcome::Finished; }
};

// Where the reader `name` is: beside the program, in ../libexec/tessaly, or
// in the folder TESSALY_LIBEXEC names (tests and benchmarks).
QString locate(const QString &name);

// Runs `program` with `args` (stdin from /dev/null) and hands every frame to
// `onFrame` on the calling thread. `cancel` is looked at between reads.
// `what` names the file for the sentences ("文件“…”").
Result run(const QString &program, const QStringList &args, const Limits &limits,
           const std::function<void(ChildStream::Frame, const QByteArray &)> &onFrame,
           const std::atomic<bool> *cancel = nullptr, const QString &what = {});

// Inside a reader: applies the limits to itself (for readers started by hand).
void limitSelf(const Limits &limits);

} // namespace ChildProcess
