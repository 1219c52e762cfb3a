// The limits the desk puts on a process that reads a file from outside: every
// way such a reader can go wrong ends with a Chinese sentence and the desk
// unharmed.
#include "importers/common/childprocess.h"

#include <gtest/gtest.h>

using namespace ChildStream;

namespace {
// Collects what one run of the misbehaving reader hands back: its result, a count of Table frames,
// and every Row frame decoded into cells, in the order they came.
struct FakeRun {
  ChildProcess::Result result;
  QList<Cells> rows;
  int tables = 0;
};

// Starts the misbehaving reader with the given arguments and limits, counting and decoding frames
// as the callback sees them; the final argument is the file name that the failure test expects to
// find in most sentences.
FakeRun runFake(const QStringList &args, ChildProcess::Limits limits = {}, const std::atomic<bool> *cancel = nullptr) {
  FakeRun r;
  r.result = ChildProcess::run(QStringLiteral(TESSALY_MISBEHAVE), args, limits,
                               [&](Frame kind, const QByteArray &payload) {
                                 if (kind == Frame::Table) ++r.tables;
                                 if (kind == Frame::Row) {
                                   Cells cells;
                                   // An ASSERT in the lambda fails the test but returns only from
                                   // the callback, so later frames still arrive and are counted.
                                   ASSERT_TRUE(decodeCells(payload, cells));
                                   r.rows << cells;
                                 }
                               },
                               cancel, QStringLiteral("旧数据.mdb"));
  return r;
}
} // namespace

TEST(ChildProcess, RowsComeThroughWithEveryCellType) {
  const FakeRun r = runFake({"rows", "2000"});
  ASSERT_TRUE(r.result.ok()) << r.result.sentence.toStdString() << r.result.detail.toStdString();
  EXPECT_EQ(r.tables, 1);
  ASSERT_EQ(r.rows.size(), 2000);
  const Cells &last = r.rows.last();
  ASSERT_EQ(last.size(), 6);
  EXPECT_EQ(last[0].i, 1999);
  EXPECT_EQ(last[1].text, QStringLiteral("学员1999"));
  EXPECT_EQ(last[2].type, CellType::Money);
  EXPECT_EQ(last[2].i, 12345678); // 1234.5678 kept to the ten-thousandth
  EXPECT_EQ(last[3].date(), QDate(1900, 1, 1).addDays(1999));
  EXPECT_TRUE(last[4].isNull());
  EXPECT_EQ(last[5].type, CellType::Bool);
  EXPECT_EQ(last[5].i, 1);
}

TEST(ChildProcess, EveryWayAReaderFailsIsToldInChinese) {
  struct Case {
    QStringList args;
    ChildProcess::Outcome outcome;
    const char *words;
  };
  ChildProcess::Limits tight;
  // qint64(200) << 20 is the 200 MB that the "eat" sentence is expected to name; 8 << 20 caps the
  // reader's output at 8 MiB.
  tight.memoryBytes = qint64(200) << 20;
  tight.cpuSeconds = 1;
  tight.wallSeconds = 2;
  tight.maxOutput = 8 << 20;
  const Case cases[] = {
      {{"error"}, ChildProcess::Outcome::Failed, "这不是本程序的数据库"},
      {{"crash"}, ChildProcess::Outcome::Crashed, "意外中止"},
      {{"noend"}, ChildProcess::Outcome::Crashed, "意外中止"},
      {{"hang"}, ChildProcess::Outcome::TimedOut, "超过了 2 秒"},
      {{"spin"}, ChildProcess::Outcome::TimedOut, "时间超过了限制"},
      {{"eat"}, ChildProcess::Outcome::OutOfMemory, "内存超过了 200 MB"},
      {{"garbage"}, ChildProcess::Outcome::Garbled, "无法识别"},
      {{"flood"}, ChildProcess::Outcome::Garbled, "无法识别"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.args.join(' ').toStdString());
    // A reader that spins must meet its limit of processor time before the
    // clock's, however busy the machine is with other work.
    ChildProcess::Limits limits = tight;
    if (c.args.value(0) == QLatin1String("spin")) limits.wallSeconds = 60;
    const FakeRun r = runFake(c.args, limits);
    EXPECT_EQ(int(r.result.outcome), int(c.outcome)) << r.result.detail.toStdString();
    EXPECT_TRUE(r.result.sentence.contains(QString::fromUtf8(c.words))) << r.result.sentence.toStdString();
    // A Failed outcome carries the reader's own sentence, so only the other outcomes are required
    // to name the file being read.
    EXPECT_TRUE(r.result.sentence.contains(QStringLiteral("旧数据.mdb")) || c.outcome == ChildProcess::Outcome::Failed);
  }
}

TEST(ChildProcess, CancelStopsAReaderAtOnceAndAMissingReaderIsSaid) {
  // The flag is already set before the run starts, so the hanging reader is expected to end as
  // Cancelled rather than wait out any limit.
  std::atomic<bool> cancel{true};
  const FakeRun r = runFake({"hang"}, {}, &cancel);
  EXPECT_EQ(r.result.outcome, ChildProcess::Outcome::Cancelled);
  EXPECT_TRUE(r.result.sentence.contains(QStringLiteral("已取消")));

  // A program path that cannot be started gives NotStarted; empty arguments and default limits are
  // enough here.
  const ChildProcess::Result missing =
      ChildProcess::run(QStringLiteral("/nonexistent/reader"), {}, {}, [](Frame, const QByteArray &) {});
  EXPECT_EQ(missing.outcome, ChildProcess::Outcome::NotStarted);
  EXPECT_TRUE(missing.sentence.contains(QStringLiteral("找不到读取程序")));
}

TEST(ChildStreamDecoder, HostileBytesStopTheDecoderWithoutReadingPastThem) {
  // A frame that claims more than the limit, an unknown kind, and cells cut short.
  int frames = 0;
  Decoder big([&](Frame, const QByteArray &) { ++frames; }, 1024);
  // A kind byte, then four length bytes: read in either byte order the length is 4096 or 1048576,
  // both past the 1024 this decoder allows.
  const char huge[] = {'R', '\x00', '\x10', '\x00', '\x00'};
  EXPECT_FALSE(big.feed(huge, 5));
  Decoder unknown([&](Frame, const QByteArray &) { ++frames; });
  // Neither decoder calls its callback before refusing, which is why frames stays 0.
  EXPECT_FALSE(unknown.feed("Q\0\0\0\0", 5));
  EXPECT_EQ(frames, 0);
  Cells cells;
  EXPECT_FALSE(decodeCells(QByteArray("\x01\xff\xff\xff\x7f", 5), cells)); // text longer than the payload
  EXPECT_FALSE(decodeCells(QByteArray("\x02\x01", 2), cells));             // int cut short
  EXPECT_FALSE(decodeCells(QByteArray("\x09", 1), cells));                 // unknown type
  // Split anywhere, a good stream still decodes.
  QByteArray good;
  // Builds three Row frames in the decoder's layout: 'R', then the payload size as four bytes in
  // the machine's own order, then one text cell.
  for (int i = 0; i < 3; ++i) {
    QByteArray payload;
    appendCell(payload, Cell::ofText(QStringLiteral("张三%1").arg(i)));
    good.append('R');
    const quint32 n = quint32(payload.size());
    good.append(reinterpret_cast<const char *>(&n), 4);
    good.append(payload);
  }
  QStringList seen;
  Decoder split([&](Frame, const QByteArray &p) {
    Cells c;
    ASSERT_TRUE(decodeCells(p, c));
    seen << c.value(0).text;
  });
  // Feeding one byte at a time splits every header and payload across calls, so the decoder must
  // keep partial frames between feeds and still deliver each row once, in order.
  for (char ch : good) ASSERT_TRUE(split.feed(&ch, 1));
  EXPECT_EQ(seen, (QStringList{"张三0", "张三1", "张三2"}));
}
