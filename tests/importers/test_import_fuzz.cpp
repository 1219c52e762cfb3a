// Damaged and hostile files through tessaly-import as the shell runs it: a
// good file of the old program changed a few hundred ways (bits flipped, cut
// short, a page zeroed, bytes of its structure overwritten), each previewed
// with --dry-run and then imported for real into a throwaway database file.
// Nothing crashes: every run ends with 0 or with 1 and a sentence in
// Chinese; a dry run never changes the database, and a refused import leaves
// it as it was, byte for byte (nothing half-written); an import that goes
// through leaves a whole database.
//
// TESSALY_FUZZ_RUNS and TESSALY_FUZZ_SEED change the number of files and
// the seed.
#include "importtool.h"
#include "oldfiles.h"
#include "testsupport.h"

#include "importers/core/batch.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <random>

using namespace OldFiles;

namespace {

TEST(ImportFuzz, MutatedFilesAreImportedWholeOrRefusedInChineseWithNothingWritten) {
  const int runs = qEnvironmentVariableIsSet("TESSALY_FUZZ_RUNS") ? qEnvironmentVariableIntValue("TESSALY_FUZZ_RUNS") : 300;
  const quint32 seed = qEnvironmentVariableIsSet("TESSALY_FUZZ_SEED") ? quint32(qEnvironmentVariableIntValue("TESSALY_FUZZ_SEED"))
                                                                      : 20040301u;
  QTemporaryDir dir;
  const QString goodPath = dir.filePath(u"good.mdb"_qs);
  OldSchool::write(goodPath, OldSchool::school(120, 11));
  const Mutator mutator(bytesOf(goodPath));
  // The database every run starts from: one school's data already in it.
  const QString pristine = dir.filePath(u"pristine.mdb"_qs);
  Schema::createDatabase(pristine);
  ASSERT_EQ(runImportTool({goodPath, u"--into"_qs, pristine}).status, 0);
  const QByteArray start = bytesOf(pristine);
  const QString target = dir.filePath(u"target.mdb"_qs);

  std::mt19937 rng(seed);
  int imported = 0, refused = 0;
  QHash<QString, int> why;
  QElapsedTimer clock;
  clock.start();
  for (int i = 0; i < runs; ++i) {
    const auto kind = Mutation(i % 4);
    QString what;
    const QString file = dir.filePath(QStringLiteral("m%1.mdb").arg(i));
    writeBytes(file, mutator.mutate(kind, rng, &what));
    writeBytes(target, start);
    SCOPED_TRACE(QStringLiteral("run %1 (%2%3)").arg(i).arg(int(kind)).arg(what).toStdString());

    const ToolRun dry = runImportTool({file, u"--dry-run"_qs, u"--into"_qs, target});
    ASSERT_TRUE(dry.status == 0 || dry.status == 1) << dry.status << dry.text().toStdString();
    if (dry.status == 1) {
      EXPECT_TRUE(isChinese(QString::fromUtf8(dry.err))) << dry.text().toStdString();
    }
    ASSERT_EQ(bytesOf(target), start) << "a dry run changed the database";

    const ToolRun real = runImportTool({file, u"--conflicts=theirs"_qs, u"--into"_qs, target});
    ASSERT_TRUE(real.status == 0 || real.status == 1) << real.status << real.text().toStdString();
    if (real.status == 1) {
      ++refused;
      const QString err = QString::fromUtf8(real.err);
      EXPECT_TRUE(isChinese(err)) << real.text().toStdString();
      ++why[QString(err).remove(QRegularExpression(u"“[^”]*”"_qs)).left(24)];
      ASSERT_EQ(bytesOf(target), start) << "a refused import changed the database";
    } else {
      ++imported;
      Connection c;
      Schema::openAndCheck(c, target);
      Statement check(c, u"PRAGMA integrity_check"_qs);
      ASSERT_TRUE(check.step());
      EXPECT_EQ(check.column(0).toString(), u"ok"_qs);
      EXPECT_EQ(Import::batches(c).size(), 2);
    }
    QFile::remove(file);
  }
  std::printf("%d mutated files in %.1f s: %d imported, %d refused\n", runs, clock.elapsed() / 1000.0, imported, refused);
  for (auto it = why.cbegin(); it != why.cend(); ++it)
    std::printf("  %3d × %s\n", it.value(), qPrintable(it.key()));
}

} // namespace
