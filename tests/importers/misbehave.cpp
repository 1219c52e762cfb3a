// A reading process that misbehaves on purpose, for the tests of the limits
// the desk puts on its readers: argv[1] says how.
#include "importers/common/childstream.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

using namespace ChildStream;

// Mode comes from argv[1]; with no argument or an unknown one it writes only the source frame,
// flushes and exits 0.
int main(int argc, char **argv) {
  const std::string how = argc > 1 ? argv[1] : "";
  Writer w(stdout);
  // The prefix test keeps the "sheet-" modes from announcing "test", so their stream carries only
  // the source they write themselves.
  if (how.rfind("sheet-", 0) != 0) w.source(QStringLiteral("test"));
  if (how == "rows") {
    // The row count comes from argv[2] and defaults to 3; atoi makes a non-number 0, which gives a
    // table with no rows.
    const int n = argc > 2 ? std::atoi(argv[2]) : 3;
    w.frame(Frame::Table, Cells{Cell::ofText(QStringLiteral("表一")), Cell::ofInt(0), Cell::ofInt(n)});
    for (int i = 0; i < n; ++i)
      w.frame(Frame::Row, Cells{Cell::ofInt(i), Cell::ofText(QStringLiteral("学员%1").arg(i)), Cell::ofMoney(12345678),
                                Cell::ofDate(QDate(1900, 1, 1).addDays(i)), Cell(), Cell::ofBool(i % 2)});
    w.end();
  } else if (how == "error") {
    w.error(QStringLiteral("not-ours"), QStringLiteral("这不是本程序的数据库。"), QStringLiteral("detail"));
  } else if (how == "crash") {
    // Flushing first lets the reader get the source frame before the process dies, hangs, spins or
    // eats memory.
    w.flush();
    std::raise(SIGSEGV);
  } else if (how == "hang") {
    w.flush();
    for (;;) pause();
  } else if (how == "spin") {
    w.flush();
    volatile unsigned long i = 0;
    for (;;) i = i + 1;
  } else if (how == "eat") {
    w.flush();
    std::vector<char *> blocks;
    for (;;) {
      // The memset touches every byte, so each 1 MiB block is really used; a failed allocation
      // exits with status 3 and a message on stderr.
      char *p = static_cast<char *>(std::malloc(1 << 20));
      if (!p) { std::fputs("failed to allocate 1048576 bytes\n", stderr); std::_Exit(3); }
      std::memset(p, 1, 1 << 20);
      blocks.push_back(p);
    }
  } else if (how == "garbage") {
    w.flush();
    std::fputs("\x52\xff\xff\xff\x7f garbage", stdout);
  } else if (how == "noend") {
    // A table frame with no end frame, then a normal exit 0.
    w.frame(Frame::Table, Cells{Cell::ofText(QStringLiteral("t"))});
  } else if (how == "sheet-disorder") {
    // A sheet reader's stream whose rows go backwards.
    w.source(QStringLiteral("xlsx"));
    w.frame(Frame::Table, Cells{Cell::ofText(QStringLiteral("学员")), Cell::ofInt(2), Cell::ofInt(9), Cell::ofInt(1),
                                Cell::ofText({}), Cell::ofBool(true)});
    // Row 5 comes before row 3.
    w.frame(Frame::Row, Cells{Cell::ofInt(5), Cell::ofText(QStringLiteral("张三"))});
    w.frame(Frame::Row, Cells{Cell::ofInt(3), Cell::ofText(QStringLiteral("李四"))});
    w.end();
  } else if (how == "flood") {
    w.frame(Frame::Table, Cells{Cell::ofText(QStringLiteral("t"))});
    const Cells row{Cell::ofText(QString(1000, QChar('x')))};
    // Never returns: rows of 1000 characters keep coming until the process is stopped.
    for (;;) w.frame(Frame::Row, row);
  }
  w.flush();
  return 0;
}
