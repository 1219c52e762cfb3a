// The find box's lookup on both engines: what a name's initials are, that
// the engine itself keeps them for students written by any program, and
// what each kind of typed text finds.
#include "data/pinyin.h"
#include "data/schema.h"
#include "data/studentfind.h"
#include "testsupport.h"

#include <gtest/gtest.h>

namespace {

TEST(Pinyin, KeysOfNames) {
  const struct {
    const char16_t *name, *key, *asSurname;
  } cases[] = {
      {u"张三", u"zs", u"zs"},
      {u"曾小明", u"cxm", u"zxm"}, // 曾 reads zeng as a surname
      {u"单田芳", u"dtf", u"stf"},
      {u"解晓东", u"jxd", u"xxd"},
      {u"Tom李", u"toml", u"toml"},
      {u"阿卜杜拉·艾合买提", u"abdlahmt", u"abdlahmt"},
      {u"李1号", u"l1h", u"l1h"},
      {u"𠀀", u"h", u"h"}, // beyond the first plane
      {u"", u"", u""},
      {u"欧阳一二三四五六七八九十百千", u"oyyesswlqbjsb", u"oyyesswlqbjsb"},
  };
  for (const auto &c : cases) {
    const QString name = QString::fromUtf16(c.name);
    EXPECT_EQ(Pinyin::key(name), QString::fromUtf16(c.key).left(Pinyin::kKeyChars)) << name.toStdString();
    EXPECT_EQ(Pinyin::key(name, true), QString::fromUtf16(c.asSurname).left(Pinyin::kKeyChars)) << name.toStdString();
  }
  EXPECT_EQ(Pinyin::initial(U'曾'), 'c');
  EXPECT_EQ(Pinyin::initial(U'曾', true), 'z');
  EXPECT_EQ(Pinyin::initial(U'A'), 0);
  // The table covers the common characters and far more.
  EXPECT_GT(Pinyin::size(), 20000);
}

TEST(StudentFind, KindsAndPrefixEnds) {
  using K = StudentFind::Kind;
  EXPECT_EQ(StudentFind::kindOf(u"  "_qs), K::Nothing);
  EXPECT_EQ(StudentFind::kindOf(u"2026"_qs), K::Digits);
  EXPECT_EQ(StudentFind::kindOf(u" 13800 "_qs), K::Digits);
  EXPECT_EQ(StudentFind::kindOf(u"11010519491231002x"_qs), K::IdNumber);
  EXPECT_EQ(StudentFind::kindOf(u"zs"_qs), K::Letters);
  EXPECT_EQ(StudentFind::kindOf(u"x"_qs), K::Letters);
  EXPECT_EQ(StudentFind::kindOf(u"张"_qs), K::Name);
  EXPECT_EQ(StudentFind::kindOf(u"张s"_qs), K::Name);
  EXPECT_EQ(StudentFind::prefixEnd(u"zs"_qs), u"zt"_qs);
  EXPECT_EQ(StudentFind::prefixEnd(u"2026"_qs), u"2027"_qs);
  EXPECT_EQ(StudentFind::prefixEnd(u"张"_qs), u"弡"_qs);
  EXPECT_EQ(StudentFind::prefixEnd(u"a\uD7FF"_qs), u"a\uE000"_qs);
  EXPECT_EQ(StudentFind::prefixEnd(QString::fromUcs4(U"𠀀")), QString::fromUcs4(U"𠀁"));
}

class StudentFindTest : public ::testing::TestWithParam<Engine> {
protected:
  void SetUp() override {
    // Written by another program's connection, as another desk or an
    // earlier version writes them: the engine keeps the keys itself.
    db.exec(u"INSERT INTO 学员基本信息(姓名,编号,参加班次,电话,手机,身份证号) VALUES"
            "('张三','20261201001','电脑班','88881234','13800000001','110105199001010011'),"
            "('张松','20261202001','会计班','88885678','13900000002','11010519491231002X'),"
            "('曾小明','20261203001','电脑班',null,'13800000003',null),"
            "('Tom','20251203001','英语班','13811111111',null,null),"
            "('李四','20251203002','英语班','','',''),"
            "('张三','20261203002','会计班',null,null,null)"_qs);
    db.open(c);
  }
  QStringList found(const QString &typed, int limit = 50, bool *more = nullptr) {
    const StudentFind::Result r = StudentFind::find(c, typed, limit);
    if (more)
      *more = r.more;
    QStringList l;
    for (const auto &m : r.rows)
      l << m.number + u':' + m.matchedBy;
    return l;
  }
  QStringList keys() { return db.list(u"SELECT 姓名 || '=' || 首字母 FROM %1 ORDER BY 姓名, 首字母"_qs.arg(db.table(u"姓名首字母"_qs))); }
  TempDb db{GetParam()};
  Connection c;
};

TEST_P(StudentFindTest, TheEngineKeepsEveryNamesInitials) {
  // Every character's initials, as the program has them.
  QStringList table;
  Pinyin::forEach([&table](char32_t ch, char initial, char surname) {
    table << QString::fromUcs4(&ch, 1) + u'|' + QLatin1Char(initial) + u'|' + (surname ? QString(QLatin1Char(surname)) : QString());
  });
  EXPECT_EQ(db.list(u"SELECT 字 || '|' || 母 || '|' || coalesce(姓母, '') FROM %1 ORDER BY 字"_qs.arg(db.table(u"拼音首字母"_qs))),
            table);
  // Each name once, with the engine's key the program's own.
  for (const QString &name : {u"张三"_qs, u"张松"_qs, u"Tom"_qs, u"李四"_qs}) {
    const QStringList k = db.list(u"SELECT 首字母 FROM %1 WHERE 姓名='%2'"_qs.arg(db.table(u"姓名首字母"_qs), name));
    EXPECT_EQ(k, QStringList{Pinyin::key(name)}) << name.toStdString();
  }
  // A surname read otherwise: both keys.
  EXPECT_EQ(db.list(u"SELECT 首字母 FROM %1 WHERE 姓名='曾小明' ORDER BY 首字母"_qs.arg(db.table(u"姓名首字母"_qs))),
            (QStringList{u"cxm"_qs, u"zxm"_qs}));
  // A changed name gets its key; a long one is keyed by its first characters.
  db.exec(u"UPDATE 学员基本信息 SET 姓名='单田芳一二三四五六七八九十' WHERE 编号='20251203002'"_qs);
  EXPECT_EQ(db.list(u"SELECT 首字母 FROM %1 WHERE 姓名='单田芳一二三四五六七八九十' ORDER BY 首字母"_qs.arg(
                db.table(u"姓名首字母"_qs))),
            (QStringList{Pinyin::key(u"单田芳一二三四五六七八九十"_qs), Pinyin::key(u"单田芳一二三四五六七八九十"_qs, true)}));
  EXPECT_EQ(found(u"stf"_qs), QStringList{u"20251203002:拼音"_qs});
  // Many students in one statement (a copy, an import): every name keyed.
  db.exec(u"INSERT INTO 学员基本信息(姓名,编号) SELECT 姓名 || '二', 编号 || '2' FROM 学员基本信息"_qs);
  EXPECT_EQ(found(u"zse"_qs), (QStringList{u"202612010012:拼音"_qs, u"202612030022:拼音"_qs, u"202612020012:拼音"_qs}));
}

TEST_P(StudentFindTest, WhatEachTypedTextFinds) {
  const struct {
    const char16_t *typed;
    QStringList found;
  } cases[] = {
      // Digits: 编号 (newest first), 手机, 电话, 身份证号.
      {u"2026120", {u"20261203002:编号"_qs, u"20261203001:编号"_qs, u"20261202001:编号"_qs, u"20261201001:编号"_qs}},
      {u"20261201001", {u"20261201001:编号"_qs}},
      {u"138", {u"20261201001:手机"_qs, u"20261203001:手机"_qs, u"20251203001:电话"_qs}},
      {u"8888", {u"20261201001:电话"_qs, u"20261202001:电话"_qs}},
      {u"110105", {u"20261202001:身份证号"_qs, u"20261201001:身份证号"_qs}},
      {u"11010519491231002x", {u"20261202001:身份证号"_qs}},
      // Letters: the name's initials (a surname read both ways), a Latin name.
      {u"zs", {u"20261201001:拼音"_qs, u"20261203002:拼音"_qs, u"20261202001:拼音"_qs}},
      {u"ZS", {u"20261201001:拼音"_qs, u"20261203002:拼音"_qs, u"20261202001:拼音"_qs}},
      {u"zx", {u"20261203001:拼音"_qs}},
      {u"cx", {u"20261203001:拼音"_qs}},
      {u"To", {u"20251203001:拼音"_qs}},
      {u"t", {u"20251203001:拼音"_qs}},
      // Characters: the name as it begins.
      {u"张", {u"20261201001:姓名"_qs, u"20261203002:姓名"_qs, u"20261202001:姓名"_qs}},
      {u" 张三 ", {u"20261201001:姓名"_qs, u"20261203002:姓名"_qs}},
      {u"王", {}},
      {u"999", {}},
      {u"", {}},
      {u"'; DROP TABLE 学员基本信息; --", {}},
  };
  for (const auto &k : cases)
    EXPECT_EQ(found(QString::fromUtf16(k.typed)), k.found) << QString::fromUtf16(k.typed).toStdString();
  // The limit, and whether there are more.
  bool more = false;
  EXPECT_EQ(found(u"2026"_qs, 2, &more).size(), 2);
  EXPECT_TRUE(more);
  EXPECT_EQ(found(u"2026"_qs, 4, &more).size(), 4);
  EXPECT_FALSE(more);
  // One student found by two of its values is listed once.
  db.exec(u"UPDATE 学员基本信息 SET 手机='20261201001' WHERE 编号='20261201001'"_qs);
  EXPECT_EQ(found(u"20261201001"_qs), QStringList{u"20261201001:编号"_qs});
  EXPECT_EQ(found(u"20261201001"_qs, 1, &more), QStringList{u"20261201001:编号"_qs});
  EXPECT_FALSE(more);
  EXPECT_EQ(db.scalar(u"SELECT count(*) FROM 学员基本信息"_qs).toInt(), 6);
}

TEST_P(StudentFindTest, ADatabaseOfAnEarlierVersionGetsTheKeysOfItsStudents) {
  c.close();
  // As an earlier version left it: no keys, no triggers, no characters.
  if (GetParam() == Engine::SQLite)
    db.exec(u"DROP TRIGGER 首字母_增; DROP TRIGGER 首字母_改; DROP TABLE 姓名首字母; DROP TABLE 拼音首字母"_qs);
  else
    db.exec(u"DROP TABLE tessaly.\"姓名首字母\"; DROP TRIGGER keep_name_keys_ins ON tessaly.\"学员基本信息\"; "
            "DROP TRIGGER keep_name_keys_upd ON tessaly.\"学员基本信息\"; DROP FUNCTION tessaly.keep_name_keys(); "
            "DROP FUNCTION tessaly.name_keys(text); DROP TABLE tessaly.\"拼音首字母\""_qs);
  db.exec(u"INSERT INTO 学员基本信息(姓名,编号) VALUES('王五','20240101001')"_qs);
  if (GetParam() == Engine::SQLite)
    Schema::openAndCheck(c, db.path);
  else
    Schema::openServerAndCheck(c, db.conninfo);
  EXPECT_EQ(found(u"ww"_qs), QStringList{u"20240101001:拼音"_qs});
  EXPECT_EQ(found(u"zs"_qs).size(), 3);
  // And keeps them from then on.
  db.exec(u"INSERT INTO 学员基本信息(姓名,编号) VALUES('赵六','20240101002')"_qs);
  EXPECT_EQ(found(u"zl"_qs), QStringList{u"20240101002:拼音"_qs});
}

INSTANTIATE_TEST_SUITE_P(Engines, StudentFindTest, ::testing::Values(Engine::SQLite, Engine::PostgreSQL),
                         [](const auto &info) { return std::string(info.param == Engine::SQLite ? "File" : "Server"); });

} // namespace
