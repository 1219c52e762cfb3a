/*
 * Fixes how the student search builds its SQL text, and which typed statements the grammar check
 * accepts. Conditions::line turns one field, operator and value into one line.
 * Conditions::statement joins a select list, those lines and a fallback into the full query.
 * QueryGrammar::check must either accept that text or throw EUserError, given the schema's student
 * column names.
 */
#include "students/conditions.h"
#include "students/querygrammar.h"
#include "data/schema.h"
#include "platform/usererror.h"

#include <gtest/gtest.h>

namespace {
using Conditions::Relation;

// The table covers the connector rule and renamed fields: 家庭住址 becomes 住址 and 联系电话 becomes 电话. A
// single quote in the value is doubled, so O'Brien becomes 'O''Brien'. 出生年月 wraps its value in
// date(). An empty value still gives a quoted empty literal.
TEST(Conditions, LinesAsTheyGoIntoTheStatement) {
  struct Case {
    bool first;
    Relation rel;
    const char16_t *field, *op, *value, *line;
  };
  const Case cases[] = {
      {true, Relation::Or, u"姓名", u"=", u"张三", u"姓名='张三'"}, // the first line never has a connector
      {false, Relation::And, u"性别", u"=", u"男", u"and 性别='男'"},
      {false, Relation::Or, u"性别", u"<>", u"男", u"or 性别<>'男'"},
      {true, Relation::And, u"家庭住址", u"=", u"张三", u"住址='张三'"},
      {true, Relation::And, u"联系电话", u">", u"5", u"电话>'5'"},
      {true, Relation::And, u"姓名", u"=", u"", u"姓名=''"},
      {true, Relation::And, u"姓名", u"=", u"O'Brien", u"姓名='O''Brien'"},
      {true, Relation::And, u"出生年月", u"<=", u"1980-01-01", u"出生年月<=date('1980-01-01')"},
      {true, Relation::And, u"年龄", u"like", u"3%", u"年龄like'3%'"}, // typed field and operator as they are
  };
  // Comparison is exact, so it also fixes that no spaces surround the operator.
  for (const Case &c : cases)
    EXPECT_EQ(Conditions::line(c.first, c.rel, QString::fromUtf16(c.field), QString::fromUtf16(c.op),
                               QString::fromUtf16(c.value)),
              QString::fromUtf16(c.line));
}

TEST(Conditions, TheWorkedStatements) {
  // The select list is "select " followed by the names joined with bare commas.
  const QString names = Conditions::selectList({u"编号"_qs, u"姓名"_qs});
  EXPECT_EQ(names, u"select 编号,姓名"_qs);
  EXPECT_EQ(Conditions::selectList({u"姓名"_qs}), u"select 姓名"_qs);
  struct Case {
    QString select;
    QStringList lines;
    QString fallback;
    QString statement;
  };
  // The fallback becomes the where clause only when there are no lines, and an empty fallback
  // drops the where entirely. Once any line exists the fallback is ignored. Every line, the last
  // included, is followed by CRLF.
  const Case cases[] = {
      {names, {}, u"姓名='张三'"_qs, u"select 编号,姓名 from 学员基本信息 where 姓名='张三'"_qs},
      {names, {}, {}, u"select 编号,姓名 from 学员基本信息"_qs},
      {names, {u"姓名='张三'"_qs, u"and 性别='男'"_qs}, u"ignored='x'"_qs,
       u"select 编号,姓名 from 学员基本信息 where 姓名='张三'\r\nand 性别='男'\r\n"_qs},
      {names, {u"姓名='张三'"_qs, u"or 性别='男'"_qs}, {},
       u"select 编号,姓名 from 学员基本信息 where 姓名='张三'\r\nor 性别='男'\r\n"_qs},
      {u"select *"_qs, {u"姓名='张三'"_qs, u"or 性别='男'"_qs}, {},
       u"select * from 学员基本信息 where 姓名='张三'\r\nor 性别='男'\r\n"_qs},
  };
  for (const Case &c : cases)
    EXPECT_EQ(Conditions::statement(c.select, c.lines, c.fallback), c.statement);
}

// operators() holds only these four, so the "like" in the first table comes from a typed operator,
// not from this list.
TEST(Conditions, CaptionsAndOperators) {
  EXPECT_EQ(Conditions::captions().size(), 12);
  EXPECT_EQ(Conditions::captions().first(), u"编号"_qs);
  EXPECT_EQ(Conditions::captions().last(), u"参加班次"_qs);
  EXPECT_EQ(Conditions::operators(), (QStringList{u"="_qs, u"<="_qs, u">"_qs, u"<>"_qs}));
}
} // namespace

// What a typed condition may say, the same for both engines: columns,
// literals, operators and harmless functions; nothing that reaches the
// session, the server or another table.
TEST(QueryGrammar, TypedConditionsAreCheckedBeforeAnyEngineSeesThem) {
  // The permitted names are passed in on every check, taken from the schema's student columns.
  const QStringList cols = Schema::studentColumns();
  // Accepted forms include double-quoted identifiers, in-lists, between, is null and is not null,
  // || concatenation, negative and exponent numbers, and the functions date, lower, length and
  // coalesce.
  const char16_t *allowed[] = {
      u"select * from 学员基本信息",
      u"select 编号,姓名 from 学员基本信息 where 姓名='张三'\r\n",
      u"select * from 学员基本信息 where 姓名='x' or 1=1 or 'a'='b'", // a quote typed into the value
      u"select * from 学员基本信息 where 出生年月<=date('1990-05-06') and 性别<>'男'",
      u"select * from 学员基本信息 where lower(姓名) like '%a%' and length(电话)>=7",
      u"select * from 学员基本信息 where 参加班次 in ('电脑班','会计班') and not 手机 is null",
      u"select * from 学员基本信息 where 邮编 between '100000' and '200000' or (住址 is not null)",
      u"select * from 学员基本信息 where \"姓名\"='it''s'",
      u"select * from 学员基本信息 where coalesce(备注,'')||姓名 = '-' and -1 < 2.5e3",
  };
  // Streaming the SQL after the expectation names the case that failed.
  for (const char16_t *sql : allowed)
    EXPECT_NO_THROW(QueryGrammar::check(QString::fromUtf16(sql), cols)) << QString::fromUtf16(sql).toStdString();
  // Refused are functions outside the accepted set, subqueries, a second statement after a
  // semicolon, both comment styles, :: casts, another table after from, 金额 in the select list, an
  // unterminated string, an empty or and-led where, and a $1 parameter.
  const char16_t *refused[] = {
      u"select * from 学员基本信息 where set_config('search_path','pg_catalog',false)='x'",
      u"select * from 学员基本信息 where pg_advisory_lock(4242) is null",
      u"select * from 学员基本信息 where lo_from_bytea(0,'x')>0",
      u"select * from 学员基本信息 where 1 in (select pg_terminate_backend(pid) from pg_stat_activity)",
      u"select * from 学员基本信息 where (select count(*) from 支出)>0",
      u"select * from 学员基本信息 where 姓名='x'; delete from 支出",
      u"select * from 学员基本信息 where 姓名='x' -- comment",
      u"select * from 学员基本信息 where 姓名='x' /* comment */",
      u"select * from 学员基本信息 where 姓名::text='x'",
      u"select * from 学员基本信息 where 年龄>3",
      u"select * from 支出",
      u"select 金额 from 学员基本信息",
      u"select * from 学员基本信息 where 姓名='unterminated",
      u"select * from 学员基本信息 where",
      u"select * from 学员基本信息 where and 性别='男'",
      u"select * from 学员基本信息 where printf('%.*c', 999999999, 'x')='x'",
      u"select * from 学员基本信息 where 姓名 = $1",
      u"select * from 学员基本信息 where current_setting('search_path')='x'",
  };
  // Only EUserError counts; any other exception type, or none, fails the case.
  for (const char16_t *sql : refused)
    EXPECT_THROW(QueryGrammar::check(QString::fromUtf16(sql), cols), EUserError) << QString::fromUtf16(sql).toStdString();
  // Deep nesting is refused, not recursed into without end.
  EXPECT_THROW(QueryGrammar::check(u"select * from 学员基本信息 where "_qs + QString(5000, u'(') + u"1"_qs + QString(5000, u')'), cols),
               EUserError);
}
