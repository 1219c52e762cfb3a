#pragma once
// Moving a school's data between the single file and a server: every row of
// every table (the seven and the payments), table by table in table order, read as one consistent
// state and written in one transaction, so a copy that fails leaves the
// target as it was. No widgets.
#include <QString>
#include <QList>
#include <QStringList>
#include <functional>

class Connection;

namespace Transfer {

// After every batch of rows, with the rows copied so far; false stops (the
// target is then left as it was).
using Progress = std::function<bool(qint64 rows)>;

// Replaces the rows of every table of `to` (both databases are ours)
// with those of `from`. Returns the rows copied. Throws EDatabaseError.
// Rows `to` keeps as they are: those of `table` for which `where` holds (an
// SQL condition; empty: the whole table), which are then not copied either.
struct Keep {
  QString table, where;
};
// Into a server, no operator's password hash is copied: there the server
// keeps passwords.
qint64 copyAll(Connection &from, Connection &to, const Progress &progress = {}, const QList<Keep> &keep = {});

// A server's data as a new database file at `path` (the delivered file, then
// every row): the snapshot a backup archives in server mode, and the way
// back to one computer.
qint64 serverToFile(Connection &server, const QString &path, const Progress &progress = {});

// The data of the database file at `path` into the server's database (ours,
// opened and checked). With `onlyIfEmpty` it refuses a server that already
// holds students, class plans, expenses or schools.
qint64 fileToServer(const QString &path, Connection &server, bool onlyIfEmpty, const Progress &progress = {},
                    const QList<Keep> &keep = {});

} // namespace Transfer
