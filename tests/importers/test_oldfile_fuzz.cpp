// Damaged and hostile files through the reader: a good file of the old
// program changed a few hundred ways (bits flipped, cut short, a page
// zeroed, bytes of its structure overwritten), each read whole as for the preview. Whatever the reading process
// does with it (libmdb may crash or loop on such bytes), the desk ends with
// a whole read or a refusal in Chinese, and a read is never silently short:
// a file cut or with a page zeroed reads as the original or is refused.
//
// TESSALY_FUZZ_RUNS and TESSALY_FUZZ_SEED change the number of files and
// the seed; a build with -fsanitize=address,undefined runs the reader under
// the sanitizers (without the memory limit they cannot live with) and lists
// what they found in the reader.
#include "oldfiles.h"

#include <QElapsedTimer>
#include <QHash>
#include <gtest/gtest.h>
#include <random>

using namespace OldFiles;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

struct Tally {
  int runs = 0, identical = 0, different = 0, refused = 0;
  QHash<QString, int> why; // refusals by verdict (and how the reader ended)
};

QString verdictName(const OldFile::ReadResult &r) {
  static const char *const names[] = {"SchoolFile", "OtherAccess", "AccessJet3", "Accdb", "OtherEngine", "TodaysFile",
                                      "OtherSqlite", "Empty", "Text", "Zip", "NotAccess", "Truncated", "Damaged",
                                      "Unreadable", "ReaderFailed", "Cancelled"};
  QString s = QString::fromLatin1(names[int(r.inspection.verdict)]);
  if (r.inspection.verdict == OldFile::Verdict::ReaderFailed || (r.inspection.verdict == OldFile::Verdict::SchoolFile && !r.complete))
    s += QStringLiteral("/outcome %1").arg(int(r.inspection.outcome));
  return s;
}

TEST(OldFileFuzz, MutatedFilesEndInAWholeReadOrAChineseRefusal) {
  const int runs = qEnvironmentVariableIsSet("TESSALY_FUZZ_RUNS") ? qEnvironmentVariableIntValue("TESSALY_FUZZ_RUNS") : 300;
  const quint32 seed = qEnvironmentVariableIsSet("TESSALY_FUZZ_SEED") ? quint32(qEnvironmentVariableIntValue("TESSALY_FUZZ_SEED"))
                                                                      : 20031205u;
  if (kSanitized) {
    qputenv("ASAN_OPTIONS", "detect_leaks=0:abort_on_error=0:exitcode=86");
    qputenv("UBSAN_OPTIONS", "halt_on_error=1:print_stacktrace=1:exitcode=86");
  }
  QTemporaryDir dir;
  // A small file with every kind of page: rows over several data pages,
  // memos in the row, on one long-value page and chained, a deleted row.
  const QVector<JetWriter::Table> tables = OldSchool::school(120, 7);
  const QString goodPath = dir.filePath(u"good.mdb"_qs);
  OldSchool::write(goodPath, tables);
  const QByteArray good = bytesOf(goodPath);
  OldFile::Options tight = options();
  tight.limits.wallSeconds = 20;
  tight.limits.cpuSeconds = 10;
  if (!kSanitized)
    tight.limits.memoryBytes = qint64(512) << 20;
  {
    const OldFile::Contents reference = OldFile::readAll(goodPath, tight);
    ASSERT_TRUE(reference.result.ok()) << reference.result.sentence.toStdString();
    ASSERT_EQ(compare(tables, reference), QString());
  }
  const Mutator mutator(good);
  std::mt19937 rng(seed);
  QHash<int, Tally> tally;
  QStringList findings;
  QElapsedTimer clock;
  clock.start();
  for (int i = 0; i < runs; ++i) {
    const auto kind = Mutation(i % 4);
    QString what;
    const QByteArray bytes = mutator.mutate(kind, rng, &what);
    const QString file = dir.filePath(QStringLiteral("m%1.mdb").arg(i));
    writeBytes(file, bytes);
    const OldFile::Contents read = OldFile::readAll(file, tight);
    SCOPED_TRACE(QStringLiteral("run %1 (%2%3)").arg(i).arg(int(kind)).arg(what).toStdString());
    Tally &t = tally[int(kind)];
    ++t.runs;
    if (read.result.ok()) {
      const QString difference = compare(tables, read);
      if (difference.isEmpty()) {
        ++t.identical;
      } else {
        // Jet keeps no checksums: a changed byte inside a value is a value.
        // Cut or zeroed, nothing may go missing without a word.
        EXPECT_TRUE(kind == Mutation::Flip || kind == Mutation::Overwrite) << difference.toStdString();
        ++t.different;
      }
      for (int k = 0; k < OldFile::kTables; ++k)
        for (const OldFile::Row &r : read.rows[k])
          ASSERT_EQ(r.values.size(), OldFile::todaysColumns(OldFile::OldTable(k)).size());
    } else {
      ++t.refused;
      ++t.why[verdictName(read.result)];
      EXPECT_TRUE(isChinese(read.result.sentence)) << read.result.sentence.toStdString();
      const QString detail = read.result.inspection.detail;
      if (detail.contains(u"Sanitizer"_qs) || detail.contains(u"runtime error"_qs))
        findings << QStringLiteral("run %1%2:\n%3").arg(i).arg(what, detail.left(1500));
    }
    QFile::remove(file);
  }
  const char *names[] = {"bits flipped", "cut short", "a page zeroed", "overwritten"};
  for (int k = 0; k < 4; ++k) {
    const Tally &t = tally[k];
    QStringList why;
    for (auto it = t.why.cbegin(); it != t.why.cend(); ++it)
      why << QStringLiteral("%1 %2").arg(it.key()).arg(it.value());
    std::printf("%-14s %3d files: %3d read as written, %3d read with other values, %3d refused (%s)\n", names[k], t.runs,
                t.identical, t.different, t.refused, qPrintable(why.join(u", ")));
  }
  std::printf("%d files in %.1f s%s\n", runs, clock.elapsed() / 1000.0, kSanitized ? " (reader under the sanitizers)" : "");
  for (const QString &f : findings.mid(0, 5))
    std::printf("sanitizer: %s\n", qPrintable(f));
  if (!findings.isEmpty())
    std::printf("%lld sanitizer findings in the reader process\n", qint64(findings.size()));
}

} // namespace
