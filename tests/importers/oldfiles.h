#pragma once
// What the tests of reading the old Windows version's database share: files
// of the old program written in a folder of the test's own (each read back
// by mdb-export first), the values today's program should get from them, and
// the bytes of a file changed the ways files get damaged.
#include "importers/mdb/oldfile.h"
#include "kit/oldschool.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <QVariant>
#include <random>

namespace OldFiles {

// The value today's program should get for a written value, by the rules of
// the mapping (text as it stands, the day of a date, money in whole fen
// rounded half away from zero, -1 and any other number 是 ...).
QVariant expected(const JetWriter::Value &v, OldFile::Conversion c);

// Every row of the seven tables as read, against what was written: the first
// difference, or empty.
QString compare(const QVector<JetWriter::Table> &written, const OldFile::Contents &read);

QByteArray bytesOf(const QString &path);
void writeBytes(const QString &path, const QByteArray &bytes);
// The pages (4096 bytes) holding rows of the table whose definition has the
// most of them: the students' data pages.
QVector<int> biggestTablePages(const QByteArray &file);
// A memo's twelve bytes in a row, whose text lies on long-value pages: in
// one row of them (`chained` false) or over several.
struct MemoField {
  qsizetype at = 0;     // the field's first byte in the file: the length and its flags
  quint32 length = 0;   // bytes
  quint32 pointer = 0;  // page << 8 | row of its (first) piece
};
// Every such field of the file, in the order of the file's bytes.
QVector<MemoField> memoFields(const QByteArray &file, bool chained);

// Zeroes page `page`.
QByteArray zeroPage(QByteArray file, int page);

// A good file changed the ways files get damaged: bits flipped (half of
// them where the structure is: header, definitions, catalog, usage maps),
// cut short, a page zeroed, bytes of the structure overwritten.
enum class Mutation { Flip, Cut, Zero, Overwrite };
class Mutator {
public:
  explicit Mutator(const QByteArray &good);
  // `what`: where, for a failure's message.
  QByteArray mutate(Mutation kind, std::mt19937 &rng, QString *what) const;

private:
  QByteArray m_good;
  int m_pages;
  QVector<int> m_structural;
};

// The reader's options for the tests: its limits, but none on its address
// space in a build with AddressSanitizer, which reserves terabytes of it.
OldFile::Options options();

// True when `s` holds Chinese characters (a sentence for the user).
bool isChinese(const QString &s);

// Where the Access files made by Access itself are; empty when this machine
// has none (a fresh clone).
QString accessFiles();

} // namespace OldFiles
