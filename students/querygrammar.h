#pragma once
// What a query built from typed conditions may say, checked before any
// engine sees it. The condition builder lets staff type field names,
// operators and values (quotes included), so the statement is an expression
// in the engine's own language; on a server that language can take locks,
// change the session, write large objects or end other desks' sessions. A
// statement is run only when it is
//   select * | column, column, … from 学员基本信息 [where condition]
// and its condition is made of the table's columns, literals (texts,
// numbers, null, true, false), comparison, arithmetic and text operators,
// like, in (a list), between, is [not] null, and, or, not, parentheses, and
// calls of a few functions that only compute a value. No widgets.
#include <QString>
#include <QStringList>

namespace QueryGrammar {

// Throws EUserError naming what is not allowed; `columns` are the names the
// statement may use.
void check(const QString &statement, const QStringList &columns);

// The functions a condition may call (lower case).
const QStringList &functions();

} // namespace QueryGrammar
