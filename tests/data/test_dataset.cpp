// The dataset operations and their event order, on small tables of their own.
#include "data/datasource.h"
#include "testsupport.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

// Fixture for each engine: every test gets a new TempDb holding 人 with five people (甲 to 戊, ages 1
// to 5, groups 一, 一, 二, NULL and '') and 组表 with groups 一, 二 and 三. It also gets `people`, a
// TableDataSet over 人 whose events are logged.
class DataSetTest : public ::testing::TestWithParam<Engine> {
protected:
  void SetUp() override {
    db.createTable(u"人"_qs, {u"名 TEXT"_qs, u"岁 INTEGER"_qs, u"生日 DATE"_qs, u"组 TEXT"_qs});
    db.createTable(u"组表"_qs, {u"组名 TEXT"_qs});
    db.exec(u"INSERT INTO 人 VALUES('甲',1,NULL,'一'),('乙',2,NULL,'一'),('丙',3,NULL,'二'),('丁',4,NULL,NULL),"
            "('戊',5,NULL,'');"
            "INSERT INTO 组表 VALUES('一'),('二'),('三')"_qs);
    // The tables are filled through db before conn is opened and the dataset is built, so every
    // test starts from the same five rows in the same key order.
    db.open(conn);
    people = std::make_unique<TableDataSet>(conn, u"people"_qs);
    people->setTableName(u"人"_qs);
    record(*people);
  }

  // Each handler appends one label to events, so a test compares the whole ordered list.
  // AfterInsert logs the row's 组 and BeforePost its 名, which shows what the row held at that
  // moment, e.g. "AfterInsert:二" once a master link was copied in.
  void record(DataSet &ds) {
    ds.beforeInsert = [this](DataSet &) { events << u"BeforeInsert"_qs; };
    ds.afterInsert = [this](DataSet &d) { events << u"AfterInsert:"_qs + d.asString(u"组"_qs); };
    ds.beforePost = [this](DataSet &d) { events << u"BeforePost:"_qs + d.asString(u"名"_qs); };
    ds.afterPost = [this](DataSet &) { events << u"AfterPost"_qs; };
    ds.afterCancel = [this](DataSet &) { events << u"AfterCancel"_qs; };
    ds.afterDelete = [this](DataSet &) { events << u"AfterDelete"_qs; };
  }

  // Leaves the cursor at the end. The loop relies on next() from the last row setting eof(), while
  // moving onto the last row with next() does not set it.
  QStringList names(DataSet &ds) {
    QStringList l;
    for (ds.first(); !ds.eof(); ds.next())
      l << ds.asString(u"名"_qs);
    return l;
  }

  TempDb db{GetParam()};
  Connection conn;
  std::unique_ptr<TableDataSet> people;
  QStringList events;
};

// Texts bound to a statement go in as their UTF-8, whatever they hold and
// however many one statement binds (past the blocks they are written into),
// each statement run again with new texts: read back byte for byte, as the
// engine's own hex() has them.
TEST_P(DataSetTest, BoundTextsGoInAsTheirUtf8) {
  // With the 3000 numbered names below these make 3007 texts, so one INSERT binds 3007 parameters;
  // the longest text has 70000 characters.
  QStringList texts{QString(), u"甲"_qs, u"Zhang Wei"_qs, u"刘䶮𠀀"_qs, QString(300, u'字'), QString(70000, u'长'),
                    QString(QChar(0xD800)) + u"x"_qs};
  for (int i = 0; i < 3000; ++i)
    texts << u"学员%1"_qs.arg(i);
  QStringList values;
  for (int i = 0; i < texts.size(); ++i)
    values << u"(?)"_qs;
  // One "(?)" group per text, so parameter i+1 belongs to texts[i].
  Statement add(conn, u"INSERT INTO 人(名) VALUES %1"_qs.arg(values.join(u',')));
  // The second round reuses the prepared statement after reset() with each text plus "再", so every
  // binding must be replaced. DELETE runs first so read sees only this round's rows.
  for (int round = 0; round < 2; ++round) {
    conn.exec(u"DELETE FROM 人"_qs);
    add.reset();
    for (int i = 0; i < texts.size(); ++i)
      add.bind(i + 1, round == 0 ? texts[i] : texts[i] + u"再"_qs);
    add.step();
    // Both queries give each stored value as upper-case hex of its UTF-8 bytes; on the server the
    // text is converted to UTF8 before encode().
    Statement read(conn, db.engine == Engine::SQLite ? u"SELECT hex(名) FROM 人"_qs
                                                      : u"SELECT upper(encode(convert_to(名, 'UTF8'), 'hex')) FROM 人"_qs);
    QStringList stored, sent;
    while (read.step())
      stored << read.column(0).toString();
    for (const QString &t : std::as_const(texts))
      sent << QString::fromLatin1((round == 0 ? t : t + u"再"_qs).toUtf8().toHex().toUpper());
    // Sorted on both sides because a SELECT without ORDER BY fixes no row order.
    stored.sort();
    sent.sort();
    EXPECT_EQ(stored, sent);
  }
}

TEST_P(DataSetTest, NavigationAndEndOfData) {
  people->open();
  people->open(); // opening an open dataset does nothing
  EXPECT_EQ(people->recordCount(), 5);
  // bof() already holds on the first row after open, and after last() eof() holds while 戊 is still
  // readable.
  EXPECT_TRUE(people->bof());
  EXPECT_EQ(people->asString(u"名"_qs), u"甲"_qs);
  people->last();
  EXPECT_EQ(people->asString(u"名"_qs), u"戊"_qs);
  EXPECT_TRUE(people->eof());
  people->prior();
  EXPECT_EQ(people->asString(u"名"_qs), u"丁"_qs);
  EXPECT_EQ(names(*people), (QStringList{u"甲"_qs, u"乙"_qs, u"丙"_qs, u"丁"_qs, u"戊"_qs}));
  // An unknown column name throws rather than giving a null value.
  EXPECT_THROW(people->value(u"无此列"_qs), EDatabaseError);
  // names() above left the cursor on 戊, whose age is 5.
  EXPECT_EQ(people->asInteger(u"岁"_qs), 5);

  TableDataSet empty(conn, u"empty"_qs);
  empty.setTableName(u"组表"_qs);
  // The rows are deleted after the dataset is built but before it opens, so open() reads an empty
  // table.
  db.exec(u"DELETE FROM 组表"_qs);
  empty.open();
  EXPECT_TRUE(empty.isEmpty());
  EXPECT_TRUE(empty.eof());
  EXPECT_TRUE(empty.bof());
  // On an empty dataset value(0) gives a null QVariant instead of throwing.
  EXPECT_TRUE(empty.value(0).isNull());
}

TEST_P(DataSetTest, InsertAndPostRunTheirEventsInOrder) {
  people->open();
  QSignalSpy updates(people.get(), &DataSet::updateRecord);
  people->append();
  EXPECT_EQ(people->state(), DataSetState::Insert);
  people->setValue(u"名"_qs, u"己"_qs);
  people->setValue(u"岁"_qs, u"6"_qs);      // text into an integer column
  people->setValue(u"生日"_qs, u"2020-05-06"_qs); // "yyyy-mm-dd" into a date column
  people->post();
  // AfterInsert logs an empty 组 because nothing was set yet, and BeforePost already sees 名 as 己.
  EXPECT_EQ(events, (QStringList{u"BeforeInsert"_qs, u"AfterInsert:"_qs, u"BeforePost:己"_qs, u"AfterPost"_qs}));
  EXPECT_EQ(updates.count(), 1); // bound controls were asked to write before BeforePost
  EXPECT_EQ(people->state(), DataSetState::Browse);
  EXPECT_EQ(people->asString(u"名"_qs), u"己"_qs);
  // The date reads back as a QDate, is stored as the text "2020-05-06", and the age "6" is stored
  // with the engine's integer type.
  EXPECT_EQ(people->value(u"生日"_qs), QVariant(QDate(2020, 5, 6)));
  EXPECT_EQ(db.scalar(u"SELECT 生日 FROM 人 WHERE 名='己'"_qs).toString(), u"2020-05-06"_qs);
  EXPECT_EQ(db.scalar(db.engine == Engine::SQLite ? u"SELECT typeof(岁) FROM 人 WHERE 名='己'"_qs
                                                   : u"SELECT pg_typeof(岁)::text FROM 人 WHERE 名='己'"_qs)
                .toString(),
            u"integer"_qs);
}

TEST_P(DataSetTest, MovingOffAPendingRow) {
  struct Case {
    const char *what;
    bool insert;
    bool change;
    int rowsAfter;
  };
  // Only a changed new row adds a row (6), and only a changed edit alters the row with key 1.
  const Case cases[] = {
      {"changed new row is posted", true, true, 6},
      {"unchanged new row is dropped", true, false, 5},
      {"changed edit is posted", false, true, 5},
      {"unchanged edit is dropped", false, false, 5},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Each case first undoes the one before: it removes a posted 新 row, restores key 1's name to 甲
    // and reopens, so the cursor is back on the first row.
    db.exec(u"DELETE FROM 人 WHERE 名='新'"_qs);
    db.exec(u"UPDATE %1 SET 名='甲' WHERE %2=1"_qs.arg(db.table(u"人"_qs), db.key()));
    people->close();
    people->open();
    if (c.insert)
      people->insert();
    else
      people->edit();
    if (c.change)
      people->setValue(u"名"_qs, c.insert ? u"新"_qs : u"改"_qs);
    // Moving off posts the pending row if a value was set and drops it otherwise; either way the
    // state returns to Browse.
    people->next();
    EXPECT_EQ(people->state(), DataSetState::Browse);
    EXPECT_EQ(db.scalar(u"SELECT count(*) FROM 人"_qs).toInt(), c.rowsAfter);
    if (!c.insert) {
      EXPECT_EQ(db.scalar(u"SELECT 名 FROM %1 WHERE %2=1"_qs.arg(db.table(u"人"_qs), db.key())).toString(),
                c.change ? u"改"_qs : u"甲"_qs);
    }
  }
}

TEST_P(DataSetTest, EditOnEmptyStartsAnInsertAndCancelDrops) {
  db.exec(u"DELETE FROM 人"_qs);
  people->open();
  // edit() on an empty dataset starts an insert instead, so the row to cancel is a new one.
  people->edit();
  EXPECT_EQ(people->state(), DataSetState::Insert);
  people->setValue(u"名"_qs, u"甲"_qs);
  people->cancel();
  EXPECT_TRUE(people->isEmpty());
  EXPECT_EQ(db.scalar(u"SELECT count(*) FROM 人"_qs).toInt(), 0);
  EXPECT_TRUE(events.contains(u"AfterCancel"_qs));
  // remove() on an empty dataset throws.
  EXPECT_THROW(people->remove(), EDatabaseError);
}

TEST_P(DataSetTest, RefreshKeepsTheSameRowWhateverOthersChanged) {
  people->open();
  // moveTo counts from 0, so 2 is the third row.
  people->moveTo(2); // 丙
  // Another program deletes a row before it and adds one after it.
  db.exec(u"DELETE FROM 人 WHERE 名='甲'; INSERT INTO 人 VALUES('己',6,NULL,'一')"_qs);
  people->refresh();
  EXPECT_EQ(people->asString(u"名"_qs), u"丙"_qs);
  // The row is found again by identity: with 甲 gone 丙 moves from index 2 to 1, and the count stays
  // 5 − 1 + 1 = 5.
  EXPECT_EQ(people->recNo(), 1);
  EXPECT_EQ(people->recordCount(), 5);
  // And when that row itself is gone, the row now at its place.
  db.exec(u"DELETE FROM 人 WHERE 名='丙'"_qs);
  people->refresh();
  // With 丙 itself gone the cursor stays at index 1, which now holds 丁.
  EXPECT_EQ(people->asString(u"名"_qs), u"丁"_qs);
}

TEST_P(DataSetTest, DeleteMovesToTheNextRowUntilEmpty) {
  people->open();
  // Index 1 is 乙; after its removal the following row 丙 becomes current.
  people->moveTo(1);
  people->remove();
  EXPECT_EQ(people->asString(u"名"_qs), u"丙"_qs);
  people->last();
  people->remove(); // the last row: the new last becomes current
  EXPECT_EQ(people->asString(u"名"_qs), u"丁"_qs);
  people->first();
  int n = 0;
  // 甲, 丙 and 丁 are left, so three removes empty the table. The n < 10 bound ends the loop even if
  // remove() never empties the dataset.
  while (!people->eof() && n < 10) {
    people->remove();
    ++n;
    if (people->isEmpty())
      break;
  }
  EXPECT_EQ(n, 3);
  EXPECT_TRUE(people->isEmpty());
  EXPECT_TRUE(people->eof());
  EXPECT_EQ(db.scalar(u"SELECT count(*) FROM 人"_qs).toInt(), 0);
}

TEST_P(DataSetTest, RefusedValueLeavesTheRowInEdit) {
  people->open();
  people->edit();
  people->setValue(u"名"_qs, u"甲乙"_qs);
  // The refused text throws, but the row stays in Edit and keeps the 名 set before it.
  EXPECT_THROW(people->setValue(u"岁"_qs, u"很老"_qs), EDatabaseError);
  EXPECT_EQ(people->state(), DataSetState::Edit);
  EXPECT_EQ(people->asString(u"名"_qs), u"甲乙"_qs);
  // setValue on a dataset that was never opened throws.
  EXPECT_THROW(TableDataSet(conn, u"x"_qs).setValue(0, 1), EDatabaseError);
}

TEST_P(DataSetTest, EngineRefusalOfAPostKeepsTheRowInEdit) {
  db.createTable(u"唯一"_qs, {u"码 TEXT UNIQUE"_qs});
  db.exec(u"INSERT INTO 唯一 VALUES('A')"_qs);
  TableDataSet t(conn, u"unique"_qs);
  t.setTableName(u"唯一"_qs);
  t.open();
  t.append();
  t.setValue(u"码"_qs, u"A"_qs);
  // The engine refuses the duplicate on post(); the row stays in Insert with its value, so it can
  // be corrected and posted again.
  EXPECT_THROW(t.post(), EDatabaseError);
  EXPECT_EQ(t.state(), DataSetState::Insert);
  EXPECT_EQ(t.asString(u"码"_qs), u"A"_qs);
  t.setValue(u"码"_qs, u"B"_qs);
  t.post();
  EXPECT_EQ(t.recordCount(), 2);
}

// Links people to groups: the detail shows the rows whose 组 equals the master's 组名. groups opens
// before people, so people opens filtered by the first group, 一.
class MasterDetailTest : public DataSetTest {
protected:
  void SetUp() override {
    DataSetTest::SetUp();
    groups = std::make_unique<TableDataSet>(conn, u"groups"_qs);
    groups->setTableName(u"组表"_qs);
    groupsDs = std::make_unique<DataSource>(groups.get(), u"groups_ds"_qs);
    people->setMaster(groupsDs.get(), u"组名"_qs, u"组"_qs);
    groups->open();
    people->open();
  }
  std::unique_ptr<TableDataSet> groups;
  std::unique_ptr<DataSource> groupsDs;
};

// Group 一 holds 甲 and 乙, 二 holds 丙, 三 holds nobody, and going back to 一 gives two rows again.
TEST_P(MasterDetailTest, DetailFollowsEveryMoveOfTheMaster) {
  EXPECT_EQ(names(*people), (QStringList{u"甲"_qs, u"乙"_qs}));
  groups->next();
  EXPECT_EQ(names(*people), (QStringList{u"丙"_qs}));
  groups->next();
  EXPECT_TRUE(people->isEmpty());
  EXPECT_EQ(people->recordCount(), 0);
  groups->first();
  EXPECT_EQ(people->recordCount(), 2);
}

TEST_P(MasterDetailTest, NewDetailRowGetsTheLinkBeforeAfterInsert) {
  // Index 1 of 组表 is 二.
  groups->moveTo(1);
  people->append();
  // The link value is copied into the new row before AfterInsert runs, so the handler logs 二.
  EXPECT_EQ(events.last(), u"AfterInsert:二"_qs);
  people->setValue(u"名"_qs, u"庚"_qs);
  people->post();
  EXPECT_EQ(names(*people), (QStringList{u"丙"_qs, u"庚"_qs}));
  EXPECT_EQ(db.scalar(u"SELECT 组 FROM 人 WHERE 名='庚'"_qs).toString(), u"二"_qs);
}

TEST_P(MasterDetailTest, EmptyMasterSelectsRowsWithAnEmptyLink) {
  db.exec(u"DELETE FROM 组表"_qs);
  groups->refresh();
  EXPECT_TRUE(groups->isEmpty());
  // With no current master row the detail selects rows whose 组 is NULL or '', here 丁 and 戊.
  EXPECT_EQ(names(*people), (QStringList{u"丁"_qs, u"戊"_qs})); // null and ''
  people->append();
  people->setValue(u"名"_qs, u"辛"_qs);
  people->post();
  // A row posted while the master is empty stores NULL in 组, not ''.
  EXPECT_TRUE(db.scalar(u"SELECT 组 FROM 人 WHERE 名='辛'"_qs).isNull());
}

TEST_P(MasterDetailTest, MasterMovePostsAPendingDetailRow) {
  people->edit();
  people->setValue(u"名"_qs, u"甲改"_qs);
  // Before moving, the master posts the pending detail edit to the row with key 1 (甲).
  groups->next();
  EXPECT_EQ(db.scalar(u"SELECT 名 FROM %1 WHERE %2=1"_qs.arg(db.table(u"人"_qs), db.key())).toString(), u"甲改"_qs);
}

TEST_P(MasterDetailTest, RefusedDetailPostStopsTheMasterMoveAndKeepsTheRow) {
  // The unique index makes the engine refuse a second 乙.
  db.exec(u"CREATE UNIQUE INDEX 人_名 ON %1(名)"_qs.arg(db.table(u"人"_qs)));
  people->edit();
  people->setValue(u"名"_qs, u"乙"_qs); // the name of another row: the engine refuses it
  // The failed detail post comes out of the master's next().
  EXPECT_THROW(groups->next(), EDatabaseError);
  EXPECT_EQ(people->state(), DataSetState::Edit);
  EXPECT_EQ(people->asString(u"名"_qs), u"乙"_qs);
  people->cancel();
  // This next() lands on 二 and shows 丙, which proves the refused move left the master on 一;
  // otherwise it would reach 三 and show nobody.
  groups->next();
  EXPECT_EQ(names(*people), (QStringList{u"丙"_qs}));
}

TEST_P(DataSetTest, QueryStatementIsReplacedOnlyWhileClosed) {
  QueryDataSet q(conn, u"q"_qs);
  q.addSql(u"select 名 from 人 where 岁>2"_qs);
  // addSql appends the text as a line ending in "\r\n".
  EXPECT_EQ(q.sqlText(), u"select 名 from 人 where 岁>2\r\n"_qs);
  q.execSql();
  q.open();
  // Three people are older than 2 (丙, 丁, 戊), and the first is 丙.
  EXPECT_EQ(q.recordCount(), 3);
  EXPECT_EQ(q.value(0).toString(), u"丙"_qs);
  // The statement cannot be cleared, nor the row edited, while the query is open.
  EXPECT_THROW(q.clearSql(), EDatabaseError);
  EXPECT_THROW(q.edit(), EDatabaseError);
  q.close();
  q.clearSql();
  q.addSql(u"select count(*) from 人"_qs);
  q.open();
  EXPECT_EQ(q.value(0).toInt(), 5);
}

TEST_P(DataSetTest, QueryRefusesStatementsThatWriteOrCarryAnother) {
  const char16_t *refused[] = {
      u"delete from 人",
      u"select * from 人; delete from 人",
      u"update 人 set 名='x'",
      u"select * from 无此表",
  };
  for (const char16_t *sql : refused) {
    QueryDataSet q(conn, u"q"_qs);
    q.addSql(QString::fromUtf16(sql));
    EXPECT_THROW(q.execSql(), EDatabaseError) << QString::fromUtf16(sql).toStdString();
    EXPECT_THROW(q.open(), EDatabaseError);
    // Each refused statement fails on execSql() and again on open(), and leaves the dataset
    // inactive.
    EXPECT_FALSE(q.active());
  }
  // Still 5 rows, so neither the DELETE nor the UPDATE ran, not even the DELETE after the ';'.
  EXPECT_EQ(db.scalar(u"SELECT count(*) FROM 人"_qs).toInt(), 5);
}

TEST_P(DataSetTest, LargeResultsAreReadInWindows) {
  // Adds p1 to p5000 with ages 1 to 5000, so 5005 rows have an age above 0, ordered by key with
  // the original five first.
  db.exec(u"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<5000) "
          "INSERT INTO 人(名,岁) SELECT 'p'||i, i FROM n"_qs);
  QueryDataSet q(conn, u"q"_qs);
  q.addSql(u"select 名, 岁 from %1 where 岁 > 0 order by %2"_qs.arg(db.table(u"人"_qs), db.key()));
  q.open();
  // After open() fewer than 1000 rows are fetched and more remain; last() must fetch up to p5000
  // before recordCount() gives 5005.
  EXPECT_LT(q.fetchedCount(), 1000); // the first rows, not the whole result
  EXPECT_TRUE(q.canFetchMore());
  q.last();
  EXPECT_EQ(q.asString(u"名"_qs), u"p5000"_qs);
  EXPECT_EQ(q.recordCount(), 5005);
  // Going back to index 2 after reading to the end still gives 丙, the third original row.
  q.moveTo(2);
  EXPECT_EQ(q.asString(u"名"_qs), u"丙"_qs);

  people->open();
  // A TableDataSet also fetches in windows: fewer than all 5005 rows after open().
  EXPECT_LT(people->fetchedCount(), 5005);
  people->last();
  EXPECT_EQ(people->asString(u"名"_qs), u"p5000"_qs);
}

TEST_P(DataSetTest, DataSourceStartsAnEditWhenTypedInto) {
  people->open();
  DataSource ds(people.get(), u"ds"_qs);
  QSignalSpy state(&ds, &DataSource::stateChanged);
  // beginEdit() on a browsing dataset starts Edit and returns true; with autoEdit off it returns
  // false and starts nothing.
  EXPECT_TRUE(ds.beginEdit());
  EXPECT_EQ(people->state(), DataSetState::Edit);
  EXPECT_GE(state.count(), 1);
  ds.setAutoEdit(false);
  people->cancel();
  EXPECT_FALSE(ds.beginEdit());
}

// What a statement inside a transaction changes again is copied, so that
// the statement alone can be undone; past what the engine keeps in memory
// the copy goes to a file. Here 20 MB of it: the statement goes through, and
// one refused after it is undone alone. (With that limit raised to a few MB
// the file's engine refused such a statement as "database or disk is full".)
TEST(FileEngineTest, AStatementThatChangesMuchAgainInsideATransaction) {
  TempDb db(Engine::SQLite);
  db.createTable(u"大"_qs, {u"键 TEXT"_qs, u"文 TEXT"_qs});
  db.exec(u"CREATE UNIQUE INDEX 大_键 ON 大(键)"_qs);
  Connection c;
  db.open(c);
  // 60000 rows of 300 characters each, inserted in one transaction with one prepared statement
  // reset and rebound per row.
  const int rows = 60000;
  {
    Transaction t(c);
    Statement add(c, u"INSERT INTO 大(键, 文) VALUES(?, ?)"_qs);
    for (int i = 0; i < rows; ++i) {
      add.reset();
      add.bind(1, u"k%1"_qs.arg(i));
      add.bind(2, QString(300, QChar(u'a' + i % 26)));
      add.step();
    }
    t.commit();
  }
  {
    Transaction t(c);
    c.exec(u"UPDATE 大 SET 文 = upper(文)"_qs);
    c.exec(u"UPDATE 大 SET 键 = 键 || 'x'"_qs); // every page of the table and its index again
    // Every key becomes key + 'y' except k59999x, which becomes k1xy; k1x also becomes k1xy, so
    // the unique index refuses the statement.
    EXPECT_THROW(c.exec(u"UPDATE 大 SET 键 = CASE WHEN 键 = 'k59999x' THEN 'k1xy' ELSE 键 || 'y' END"_qs),
                 EDatabaseError);
    t.commit();
  }
  // The row is expected as count|ends-in-xy|ends-in-x|uppercased: all 60000 rows keep both
  // committed updates, and none keeps the refused one.
  EXPECT_EQ(db.row(u"SELECT count(*), sum(键 LIKE '%xy'), sum(键 LIKE '%x'), sum(文 = upper(文)) FROM 大"_qs),
            u"%1|0|%1|%1"_qs.arg(rows));
  EXPECT_EQ(db.scalar(u"PRAGMA integrity_check"_qs).toString(), u"ok"_qs);
}

// Names each instance "File" for SQLite and "Server" otherwise; both suites run on both engines.
auto engineName = [](const ::testing::TestParamInfo<Engine> &i) {
  return std::string(i.param == Engine::SQLite ? "File" : "Server");
};
INSTANTIATE_TEST_SUITE_P(Engines, DataSetTest, ::testing::Values(Engine::SQLite, Engine::PostgreSQL), engineName);
INSTANTIATE_TEST_SUITE_P(Engines, MasterDetailTest, ::testing::Values(Engine::SQLite, Engine::PostgreSQL), engineName);

} // namespace
