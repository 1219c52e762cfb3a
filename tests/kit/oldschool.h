#pragma once
// The old Windows version's database as the tests make it: its seven tables
// with the column types the old program gave them, filled like a school's
// file after some years (Chinese in every text column, remarks from a word
// to several pages, dates from 1900 to 2099, money with fractions of a fen,
// 是否自备资料 as -1, 0 and NULL, the counter row), and the ways a real
// file differs from the one the old program made (a table missing, a column
// added, renamed or of another type). Written with JetWriter::writeChecked,
// so every file is read back by mdb-export before a test reads it.
#include "kit/jetwriter.h"

namespace OldSchool {

// The old program's database password.
inline const QString kPassword = QStringLiteral("705918");

// The seven tables, empty, with the types the old program made them with.
// 是否自备资料 is an Integer column holding Access's -1 for 是 (what a check
// box bound to a number column stores); `yesNoColumn` makes it Yes/No.
QVector<JetWriter::Table> schema(bool yesNoColumn = false);

// A school's file: `students` students over a class per 40 of them, with
// expenses, schools, the counter and the field lists. The first rows of
// each table are the edge cases the tests look at (listed in oldschool.cpp);
// the rest are made from `seed`.
QVector<JetWriter::Table> school(int students, quint32 seed = 1, bool yesNoColumn = false);

JetWriter::Table &table(QVector<JetWriter::Table> &tables, const QString &name);
int columnIndex(const JetWriter::Table &t, const QString &name);

// The variants of a real file.
void dropTable(QVector<JetWriter::Table> &tables, const QString &name);
void addColumn(JetWriter::Table &t, const JetWriter::Column &c, const JetWriter::Value &fill);
void renameColumn(JetWriter::Table &t, const QString &from, const QString &to);
// The column made as `type`, each value written as its text.
void retypeAsText(JetWriter::Table &t, const QString &column);

// How the old program's files were made: its database password, a day in 2003.
JetWriter::Options fileOptions();

// Writes the tables and checks them with mdb-export; throws
// std::runtime_error when they do not read back as written.
void write(const QString &path, const QVector<JetWriter::Table> &tables, const JetWriter::Options &options = fileOptions());

} // namespace OldSchool
