// Students' photos in the database, on the file and on a server: stored,
// replaced and removed, each recorded in 操作日志 by its student's 编号 with
// the picture's size and SHA-256 but never its bytes; gone with their
// student; a folder matched by 编号 and by 身份证号 with a plan of who gets
// which file (and which files get nobody, and why) stored in one
// transaction; the server's rights (前台 and 管理员 set, 财务 reads); and
// the bytes unchanged through a move to a server and back, and through
// tessaly-archive to-server. A database made before photos gets the table.
#include "photofiles.h"
#include "photos/folder.h"
#include "photos/photostore.h"

#include "data/audit.h"
#include "data/operators.h"
#include "data/transfer.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace {

const char *kStudents =
    "INSERT INTO 开班计划(班次名称,开始时间,结束日期,总人数) VALUES('电脑班','2026-03-01','2026-06-30',30),"
    "('会计班','2026-03-01','2026-06-30',30);"
    "INSERT INTO 学员基本信息(姓名,编号,参加班次,电话,身份证号) VALUES"
    "('张三','20260301001','电脑班','111','110101199001011234'),"
    "('李四','20260301002','电脑班','222','110101199202021235'),"
    "('王五','20260301003','电脑班','333','11010119930303567X'),"
    "('赵六','20260301004','会计班','444',NULL),"
    "('孙七','20260301005','会计班','555','110101199505051236'),"
    "('孙七','20260302001','电脑班','555','110101199505051236'),"
    "('周八','20260301006','会计班','666','110101199606061237'),"
    "('吴九','20260301007','会计班','777','110101199606061237'),"
    "('郑十','20260301008','会计班','888',NULL),"
    "('钱一','20260301009','会计班','999',NULL)";

Photos::Photo photoOf(const QString &file) {
  const Photos::Reading r = Photos::read(photoFile(file));
  EXPECT_TRUE(r.ok()) << r.refusal.toStdString();
  return r.photo;
}

class PhotoStoreTest : public ::testing::TestWithParam<Engine> {
protected:
  void SetUp() override {
    db.exec(QString::fromUtf8(kStudents));
    db.open(c);
    Audit::watch(c, u"tester"_qs, u"测试员"_qs);
  }
  QStringList record() const {
    return db.list(u"SELECT 操作 || '|' || 键 || '|' || coalesce(修改前, '') || '|' || coalesce(修改后, '') FROM %1 "
                   "WHERE 表名='学员照片' ORDER BY 时间, %2"_qs.arg(db.table(u"操作日志"_qs), db.key()));
  }
  qint64 photos() const { return db.scalar(u"SELECT count(*) FROM %1"_qs.arg(db.table(u"学员照片"_qs))).toLongLong(); }

  TempDb db{GetParam()};
  FixedClock clock{QDateTime(QDate(2026, 3, 10), QTime(9, 0))};
  Connection c;
};

TEST_P(PhotoStoreTest, StoredReplacedAndRemovedEachRecordedWithoutTheBytes) {
  const Photos::Photo first = photoOf(u"im_portrait.jpg"_qs), second = photoOf(u"pil_small.jpg"_qs);
  EXPECT_FALSE(Photos::has(c, u"20260301001"_qs));
  Photos::save(c, u"20260301001"_qs, first);
  auto stored = Photos::load(c, u"20260301001"_qs);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->jpeg, first.jpeg); // byte for byte, on both engines
  EXPECT_EQ(stored->size, QSize(390, 520));
  EXPECT_EQ(stored->bytes, first.jpeg.size());
  EXPECT_EQ(stored->digest, first.digest);
  EXPECT_EQ(stored->source, u"im_portrait.jpg"_qs);
  EXPECT_EQ(stored->time, u"2026-03-10 09:00:00"_qs);
  // Replaced in place: still one row for the student.
  Photos::save(c, u"20260301001"_qs, second);
  EXPECT_EQ(Photos::load(c, u"20260301001"_qs)->jpeg, second.jpeg);
  EXPECT_EQ(photos(), 1);
  EXPECT_TRUE(Photos::remove(c, u"20260301001"_qs));
  EXPECT_FALSE(Photos::remove(c, u"20260301001"_qs));
  EXPECT_FALSE(Photos::load(c, u"20260301001"_qs));

  const QStringList log = record();
  ASSERT_EQ(log.size(), 3) << log.join(u'\n').toStdString();
  EXPECT_TRUE(log[0].startsWith(u"新增|20260301001||"_qs));
  EXPECT_TRUE(log[1].startsWith(u"修改|20260301001|"_qs));
  EXPECT_TRUE(log[2].startsWith(u"删除|20260301001|"_qs));
  for (const QString &entry : log) {
    EXPECT_FALSE(entry.contains(u"照片\""_qs)) << entry.toStdString(); // the bytes never
    EXPECT_LT(entry.size(), 2000);
  }
  const QJsonObject added = QJsonDocument::fromJson(log[0].section(u'|', 3).toUtf8()).object();
  EXPECT_EQ(added.value(u"摘要").toString(), first.digest);
  EXPECT_EQ(added.value(u"来源").toString(), u"im_portrait.jpg"_qs);
  EXPECT_EQ(qint64(added.value(u"字节").toDouble()), first.jpeg.size());
  const QJsonObject replaced = QJsonDocument::fromJson(log[1].section(u'|', 3).toUtf8()).object();
  EXPECT_EQ(replaced.value(u"摘要").toString(), second.digest);
  // The student's history shows the photo's changes beside their own.
  Audit::Filter f;
  f.key = u"20260301001"_qs;
  const QList<Audit::Entry> history = Audit::read(c, f);
  // (On a server the student's own enrolment is there too: the server records every client.)
  ASSERT_EQ(history.size(), GetParam() == Engine::SQLite ? 3 : 4);
  QStringList actions;
  for (const Audit::Entry &e : history) {
    if (e.table != u"学员照片")
      continue;
    actions << Audit::actionText(e);
    if (e.action == u"新增") {
      EXPECT_TRUE(Audit::changeLines(e).contains(u"来源：im_portrait.jpg"_qs)) << Audit::changeLines(e).join(u'|').toStdString();
    }
  }
  actions.sort();
  EXPECT_EQ(actions, QStringList({u"修改学员照片"_qs, u"删除学员照片"_qs, u"新增学员照片"_qs}));
}

TEST_P(PhotoStoreTest, NoPhotoForAStudentWhoIsNotThereAndThePhotoGoesWithItsStudent) {
  try {
    Photos::save(c, u"20269999999"_qs, photoOf(u"pil_small.jpg"_qs));
    FAIL() << "stored for nobody";
  } catch (const EUserError &e) {
    EXPECT_EQ(e.text(), u"没有编号为“20269999999”的学员（可能已被别的前台删除），照片没有存入。"_qs);
  }
  EXPECT_EQ(photos(), 0);
  Photos::save(c, u"20260301008"_qs, photoOf(u"pil_small.jpg"_qs));
  Photos::save(c, u"20260301009"_qs, photoOf(u"pil_small.jpg"_qs));
  c.exec(u"DELETE FROM %1 WHERE 编号='20260301008'"_qs.arg(db.table(u"学员基本信息"_qs)));
  EXPECT_FALSE(Photos::has(c, u"20260301008"_qs));
  EXPECT_TRUE(Photos::has(c, u"20260301009"_qs));
  EXPECT_TRUE(record().last().startsWith(u"删除|20260301008|"_qs)) << record().join(u'\n').toStdString();
}

// The folder of the brief: matches by 编号 and by 身份证号, and every way a
// file goes to nobody.
class PhotoFolderTest : public PhotoStoreTest {
protected:
  void SetUp() override {
    PhotoStoreTest::SetUp();
    const QList<std::pair<QString, QString>> files = {
        {u"20260301001.jpg"_qs, u"im_portrait.jpg"_qs},          // 张三 by 编号
        {u"110101199202021235.png"_qs, u"pil_alpha.png"_qs},      // 李四 by 身份证号
        {u"11010119930303567x.jpg"_qs, u"pil_small.jpg"_qs},      // 王五, a small x, replacing his photo
        {u"20260301004 赵六.jpg"_qs, u"im_cmyk.jpg"_qs},          // the name checked
        {u"20260301008 李四.jpg"_qs, u"pil_small.jpg"_qs},        // 20260301008 is 郑十
        {u"20260301099.jpg"_qs, u"pil_small.jpg"_qs},             // nobody
        {u"张三.jpg"_qs, u"pil_small.jpg"_qs},                    // a name is no key
        {u"110101199505051236.jpg"_qs, u"pil_rotated.jpg"_qs},    // 孙七, enrolled twice
        {u"110101199606061237.jpg"_qs, u"pil_small.jpg"_qs},      // 周八 and 吴九 (one identity number)
        {u"20260301006.jpg"_qs, u"pil_small.jpg"_qs},             // 周八 twice ...
        {u"20260301006.PNG"_qs, u"im_small.png"_qs},              // ... by two files
        {u"20260301007.jpg"_qs, u"not_image.jpg"_qs},             // 吴九: no picture
        {u"20260301009.png"_qs, u"bomb.png"_qs},                  // 钱一: a bomb
        {u"名单.txt"_qs, u"not_image.jpg"_qs},                    // no photo file
        {u".20260301002.jpg"_qs, u"pil_small.jpg"_qs},            // hidden: not looked at
    };
    folder = db.dir.filePath(u"照片"_qs);
    QDir().mkpath(folder + u"/子文件夹"_qs);
    for (const auto &[name, from] : files)
      ASSERT_TRUE(QFile::copy(photoFile(from), folder + u'/' + name)) << name.toStdString();
    ASSERT_TRUE(QFile::copy(photoFile(u"pil_small.jpg"_qs), folder + u"/子文件夹/20260301002.jpg"_qs));
    Photos::save(c, u"20260301003"_qs, photoOf(u"im_gray.jpg"_qs)); // 王五 has one
  }
  const Photos::FolderEntry &entry(const Photos::FolderPlan &plan, const QString &file) {
    for (const Photos::FolderEntry &e : plan.entries)
      if (e.file == file)
        return e;
    ADD_FAILURE() << "no entry for " << file.toStdString();
    static const Photos::FolderEntry none;
    return none;
  }
  static QStringList numbers(const Photos::FolderEntry &e) {
    QStringList l;
    for (const Photos::Student &s : e.students)
      l << s.number;
    return l;
  }
  QString folder;
};

TEST_P(PhotoFolderTest, ThePreviewSaysWhoGetsWhichFileAndStoresNothing) {
  using V = Photos::Verdict;
  int calls = 0;
  const Photos::FolderPlan plan = Photos::planFolder(c, folder, [&](int done, int total) {
    EXPECT_EQ(done, ++calls);
    EXPECT_EQ(total, 14);
    return true;
  });
  EXPECT_EQ(calls, 14);
  ASSERT_EQ(plan.entries.size(), 14);
  EXPECT_FALSE(plan.cancelled);
  // In the order of the names, the hidden file and the sub-folder left out.
  EXPECT_EQ(plan.entries.first().file, u"110101199202021235.png"_qs);

  const auto &zhang = entry(plan, u"20260301001.jpg"_qs);
  EXPECT_EQ(zhang.verdict, V::Store);
  EXPECT_EQ(zhang.by, Photos::FolderEntry::By::Number);
  EXPECT_EQ(numbers(zhang), QStringList{u"20260301001"_qs});
  EXPECT_EQ(zhang.students[0].name, u"张三"_qs);
  EXPECT_EQ(zhang.students[0].className, u"电脑班"_qs);
  EXPECT_EQ(zhang.photo.size, QSize(390, 520));

  const auto &li = entry(plan, u"110101199202021235.png"_qs);
  EXPECT_EQ(li.verdict, V::Store);
  EXPECT_EQ(li.by, Photos::FolderEntry::By::IdNumber);
  EXPECT_EQ(numbers(li), QStringList{u"20260301002"_qs});

  const auto &wang = entry(plan, u"11010119930303567x.jpg"_qs);
  EXPECT_EQ(wang.verdict, V::Replace);
  EXPECT_EQ(wang.key, u"11010119930303567X"_qs);
  EXPECT_EQ(numbers(wang), QStringList{u"20260301003"_qs});
  EXPECT_EQ(wang.reason, u"替换原有照片"_qs);

  EXPECT_EQ(entry(plan, u"20260301004 赵六.jpg"_qs).verdict, V::Store);
  const auto &mismatch = entry(plan, u"20260301008 李四.jpg"_qs);
  EXPECT_EQ(mismatch.verdict, V::Mismatch);
  EXPECT_EQ(mismatch.reason, u"文件名写的是“李四”，而编号 20260301008 的学员是郑十（20260301008，会计班）"_qs);
  EXPECT_EQ(entry(plan, u"20260301099.jpg"_qs).verdict, V::NoMatch);
  EXPECT_EQ(entry(plan, u"20260301099.jpg"_qs).reason, u"没有编号或身份证号为“20260301099”的学员"_qs);
  EXPECT_EQ(entry(plan, u"张三.jpg"_qs).verdict, V::NoMatch);

  // One person in two classes: the photo goes to both enrolments.
  const auto &sun = entry(plan, u"110101199505051236.jpg"_qs);
  EXPECT_EQ(sun.verdict, V::Store);
  EXPECT_EQ(numbers(sun), QStringList({u"20260301005"_qs, u"20260302001"_qs}));
  // Two people with one identity number: nobody.
  const auto &two = entry(plan, u"110101199606061237.jpg"_qs);
  EXPECT_EQ(two.verdict, V::Ambiguous);
  EXPECT_EQ(two.reason, u"身份证号“110101199606061237”属于 2 名学员：周八（20260301006，会计班）、吴九（20260301007，会计班），不知道是谁的"_qs);
  for (const QString &f : {u"20260301006.jpg"_qs, u"20260301006.PNG"_qs}) {
    EXPECT_EQ(entry(plan, f).verdict, V::Twice);
    EXPECT_EQ(entry(plan, f).reason, u"周八（20260301006，会计班）有 2 个文件：20260301006.jpg、20260301006.PNG，请只留下一个"_qs);
    EXPECT_FALSE(entry(plan, f).photo.valid());
  }
  EXPECT_EQ(entry(plan, u"20260301007.jpg"_qs).verdict, V::Refused);
  EXPECT_TRUE(entry(plan, u"20260301007.jpg"_qs).reason.contains(u"不是图片文件"_qs));
  EXPECT_EQ(entry(plan, u"20260301009.png"_qs).verdict, V::Refused);
  EXPECT_TRUE(entry(plan, u"20260301009.png"_qs).reason.contains(u"声称有 100000 × 100000 像素"_qs));
  EXPECT_EQ(entry(plan, u"名单.txt"_qs).verdict, V::Skipped);

  EXPECT_EQ(plan.storedFiles(), 5);
  EXPECT_EQ(plan.storedStudents(), 6);
  EXPECT_EQ(plan.summary(), u"共 14 个文件：5 张照片将存入（给 6 名学员），其中 1 张替换原有照片；9 个不存入（对应不到学员 2 个，"
                            "对应多名学员 1 个，姓名不符 1 个，同一学员有多个文件 2 个，照片有问题 2 个，不是照片文件 1 个）。"_qs);
  // Nothing stored by looking.
  EXPECT_EQ(photos(), 1);

  // Stored in one go: six students, 王五's photo replaced.
  EXPECT_EQ(Photos::storePlan(c, plan), 6);
  EXPECT_EQ(photos(), 6);
  EXPECT_EQ(Photos::load(c, u"20260301003"_qs)->digest, wang.photo.digest);
  EXPECT_EQ(Photos::load(c, u"20260302001"_qs)->jpeg, sun.photo.jpeg);
  EXPECT_EQ(Photos::load(c, u"20260301001"_qs)->source, u"20260301001.jpg"_qs);
  for (const QString &nobody : {u"20260301006"_qs, u"20260301007"_qs, u"20260301008"_qs, u"20260301009"_qs})
    EXPECT_FALSE(Photos::has(c, nobody)) << nobody.toStdString();
  const QStringList log = record();
  EXPECT_EQ(log.filter(u"新增|"_qs).size(), 6); // 王五's first, then five students' ...
  EXPECT_EQ(log.filter(u"修改|20260301003|"_qs).size(), 1); // ... and his replaced
}

TEST_P(PhotoFolderTest, AStudentGoneBeforeStoringStoresNothingAtAll) {
  const Photos::FolderPlan plan = Photos::planFolder(c, folder);
  ASSERT_EQ(plan.storedStudents(), 6);
  // Another desk deletes the second enrolment of 孙七 meanwhile.
  db.exec(u"DELETE FROM 学员基本信息 WHERE 编号='20260302001'"_qs);
  try {
    Photos::storePlan(c, plan);
    FAIL() << "stored without a student";
  } catch (const EUserError &e) {
    EXPECT_TRUE(e.text().contains(u"没有编号为“20260302001”的学员"_qs)) << e.text().toStdString();
  }
  EXPECT_EQ(photos(), 1); // 王五's own, as before
  EXPECT_EQ(Photos::load(c, u"20260301003"_qs)->source, u"im_gray.jpg"_qs);
}

TEST_P(PhotoFolderTest, ACancelledPreviewStoresNothingAndAMissingFolderIsSaid) {
  const Photos::FolderPlan plan = Photos::planFolder(c, folder, [](int done, int) { return done < 3; });
  EXPECT_TRUE(plan.cancelled);
  EXPECT_EQ(plan.entries.size(), 3);
  EXPECT_EQ(plan.summary(), u"预览已取消，没有存入任何照片。"_qs);
  EXPECT_THROW(Photos::storePlan(c, plan), EUserError);
  EXPECT_EQ(photos(), 1);
  try {
    Photos::planFolder(c, folder + u"/没有"_qs);
    FAIL();
  } catch (const EUserError &e) {
    EXPECT_TRUE(e.text().startsWith(u"找不到文件夹"_qs));
  }
}

const auto engineName = [](const auto &info) { return std::string(info.param == Engine::SQLite ? "File" : "Server"); };
INSTANTIATE_TEST_SUITE_P(Engines, PhotoStoreTest, ::testing::Values(Engine::SQLite, Engine::PostgreSQL), engineName);
INSTANTIATE_TEST_SUITE_P(Engines, PhotoFolderTest, ::testing::Values(Engine::SQLite, Engine::PostgreSQL), engineName);

// On a school's server the server holds the rights: 前台 and 管理员 set and
// remove photos, 财务 only reads them, the gate sees nothing; the record
// names who did it.
TEST(PhotoRights, TheServerLetsTheDeskAndTheAdministratorSetPhotosAndFinanceRead) {
  TempDb db{Engine::PostgreSQL, true};
  DialogScript dialogs;
  {
    Connection owner;
    owner.openServer(db.school.owner);
    Operators::setCurrent(std::nullopt);
    Operators::add(owner, {u"admin"_qs, u"王校长"_qs, Operators::Role::Admin, false, 0, {}}, u"admin-pass"_qs);
    Operators::add(owner, {u"cw"_qs, u"李会计"_qs, Operators::Role::Finance, false, 0, {}}, u"cw-pass1"_qs);
    Operators::add(owner, {u"qt"_qs, u"小张"_qs, Operators::Role::Desk, false, 0, {}}, u"qt-pass1"_qs);
    Operators::setEnabled(owner, true);
    owner.exec(QString::fromUtf8(kStudents));
  }
  const auto as = [&](const QString &login, const QString &password) {
    auto c = std::make_unique<Connection>();
    c->openServer(Operators::serverConninfo(db.school.superuser, login, password));
    return c;
  };
  const Photos::Photo photo = photoOf(u"pil_small.jpg"_qs), other = photoOf(u"im_small.png"_qs);
  auto desk = as(u"qt"_qs, u"qt-pass1"_qs);
  Photos::save(*desk, u"20260301001"_qs, photo);
  Photos::save(*desk, u"20260301002"_qs, photo);
  Photos::save(*desk, u"20260301002"_qs, other);
  EXPECT_TRUE(Photos::remove(*desk, u"20260301002"_qs));
  auto admin = as(u"admin"_qs, u"admin-pass"_qs);
  Photos::save(*admin, u"20260301003"_qs, photo);
  EXPECT_EQ(Photos::load(*admin, u"20260301001"_qs)->jpeg, photo.jpeg);

  auto finance = as(u"cw"_qs, u"cw-pass1"_qs);
  EXPECT_EQ(Photos::load(*finance, u"20260301001"_qs)->jpeg, photo.jpeg);
  for (const auto &attempt : std::initializer_list<std::function<void()>>{
           [&] { Photos::save(*finance, u"20260301004"_qs, photo); },
           [&] { Photos::save(*finance, u"20260301001"_qs, other); },
           [&] { Photos::remove(*finance, u"20260301001"_qs); }}) {
    try {
      attempt();
      ADD_FAILURE() << "财务 changed a photo";
    } catch (const EDatabaseError &e) {
      EXPECT_EQ(e.kind(), ErrorKind::Permission) << e.message().toStdString();
    }
  }
  EXPECT_FALSE(Photos::has(*admin, u"20260301004"_qs));
  EXPECT_EQ(Photos::load(*admin, u"20260301001"_qs)->jpeg, photo.jpeg);

  Connection gate;
  gate.openServer(db.school.gate);
  EXPECT_THROW(Photos::load(gate, u"20260301001"_qs), EDatabaseError);

  // The server's record: who, what, by 编号, without the bytes.
  const QStringList log = db.list(u"SELECT 操作员 || '|' || 操作 || '|' || 键 || '|' || coalesce(修改后, '') FROM tessaly.\"操作日志\" "
                                  "WHERE 表名='学员照片' ORDER BY tessaly_key"_qs);
  ASSERT_EQ(log.size(), 5) << log.join(u'\n').toStdString();
  EXPECT_TRUE(log[0].startsWith(u"qt|新增|20260301001|"_qs));
  EXPECT_TRUE(log[2].startsWith(u"qt|修改|20260301002|"_qs));
  EXPECT_TRUE(log[3].startsWith(u"qt|删除|20260301002|"_qs));
  EXPECT_TRUE(log[4].startsWith(u"admin|新增|20260301003|"_qs));
  EXPECT_TRUE(log[0].contains(photo.digest));
  for (const QString &entry : log)
    EXPECT_FALSE(entry.contains(u"\\\\x"_qs)) << entry.toStdString();
}

// A school's server whose groups were set up before photos: the owner's
// program makes the table and gives the groups their rights on it at once.
TEST(PhotoRights, AServerSetUpBeforePhotosGivesTheGroupsTheirRightsAsTheTableIsMade) {
  TempDb db{Engine::PostgreSQL, true};
  {
    Connection owner;
    owner.openServer(db.school.owner);
    Operators::setCurrent(std::nullopt);
    Operators::add(owner, {u"qt"_qs, u"小张"_qs, Operators::Role::Desk, false, 0, {}}, u"qt-pass1"_qs);
    Operators::add(owner, {u"cw"_qs, u"李会计"_qs, Operators::Role::Finance, false, 0, {}}, u"cw-pass1"_qs);
    owner.exec(QString::fromUtf8(kStudents));
    owner.exec(u"DROP TABLE tessaly.\"学员照片\" CASCADE; DROP TRIGGER photo_follows_student ON tessaly.\"学员基本信息\"; "
               "DROP FUNCTION tessaly.photo_follows_student()"_qs);
  }
  {
    Connection owner;
    Schema::openServerAndCheck(owner, db.school.owner);
  }
  Connection desk, finance;
  desk.openServer(Operators::serverConninfo(db.school.superuser, u"qt"_qs, u"qt-pass1"_qs));
  finance.openServer(Operators::serverConninfo(db.school.superuser, u"cw"_qs, u"cw-pass1"_qs));
  Photos::save(desk, u"20260301001"_qs, photoOf(u"pil_small.jpg"_qs));
  EXPECT_TRUE(Photos::has(finance, u"20260301001"_qs));
  EXPECT_THROW(Photos::remove(finance, u"20260301001"_qs), EDatabaseError);
  EXPECT_TRUE(Photos::remove(desk, u"20260301001"_qs));
  EXPECT_EQ(db.list(u"SELECT 操作员 || '|' || 操作 FROM tessaly.\"操作日志\" WHERE 表名='学员照片' ORDER BY tessaly_key"_qs),
            QStringList({u"qt|新增"_qs, u"qt|删除"_qs}));
}

// The bytes through a move to a server and back, and through tessaly-archive.
TEST(PhotoTransfer, PhotosMoveToAServerAndBackByteForByte) {
  TempDb file;
  file.exec(QString::fromUtf8(kStudents));
  QMap<QString, Photos::Photo> photos;
  {
    Connection c;
    file.open(c);
    photos[u"20260301001"_qs] = photoOf(u"im_portrait.jpg"_qs);
    photos[u"20260301002"_qs] = photoOf(u"pil_alpha.png"_qs);
    photos[u"20260302001"_qs] = photoOf(u"im_gray.jpg"_qs);
    for (auto it = photos.cbegin(); it != photos.cend(); ++it)
      Photos::save(c, it.key(), it.value());
  }
  const auto same = [&](Connection &c) {
    for (auto it = photos.cbegin(); it != photos.cend(); ++it) {
      const auto p = Photos::load(c, it.key());
      ASSERT_TRUE(p) << it.key().toStdString();
      EXPECT_EQ(p->jpeg, it.value().jpeg) << it.key().toStdString();
      EXPECT_EQ(p->digest, it.value().digest);
      EXPECT_EQ(p->size, it.value().size);
    }
  };
  const QString database = PgServer::instance().newDatabase();
  {
    Connection server;
    Schema::openServerAndCheck(server, database);
    Transfer::fileToServer(file.path, server, true);
    same(server);
    const QString back = file.dir.filePath(u"back.mdb"_qs);
    Transfer::serverToFile(server, back);
    Connection again;
    Schema::openAndCheck(again, back);
    same(again);
  }
  // The command line's move of a file into an empty server.
  const QString empty = PgServer::instance().newDatabase();
  QByteArray said;
  ASSERT_EQ(runArchiveTool({u"to-server"_qs, file.path, empty}, &said), 0) << said.toStdString();
  Connection server;
  server.openServer(empty);
  same(server);
}

// A database made before photos gets their table (and, on a server, the
// record's trigger on it) when it is opened.
TEST(PhotoUpgrade, AFileAndAServerMadeBeforePhotosGetTheTable) {
  TempDb file;
  file.exec(u"DROP TRIGGER 照片_随学员删; DROP TABLE 学员照片"_qs);
  file.exec(QString::fromUtf8(kStudents));
  {
    Connection c;
    Schema::openAndCheck(c, file.path);
    Photos::save(c, u"20260301001"_qs, photoOf(u"pil_small.jpg"_qs));
    EXPECT_TRUE(Photos::has(c, u"20260301001"_qs));
  }
  EXPECT_EQ(file.scalar(u"SELECT count(*) FROM sqlite_master WHERE name IN ('照片_随学员删', '照片_编号')"_qs).toInt(), 2);

  TempDb server{Engine::PostgreSQL};
  server.exec(u"DROP TABLE tessaly.\"学员照片\" CASCADE; DROP TRIGGER photo_follows_student ON tessaly.\"学员基本信息\"; "
              "DROP FUNCTION tessaly.photo_follows_student()"_qs);
  server.exec(QString::fromUtf8(kStudents));
  {
    Connection c;
    Schema::openServerAndCheck(c, server.conninfo);
    Photos::save(c, u"20260301001"_qs, photoOf(u"pil_small.jpg"_qs));
    c.exec(u"DELETE FROM tessaly.\"学员基本信息\" WHERE 编号='20260301001'"_qs);
    EXPECT_FALSE(Photos::has(c, u"20260301001"_qs));
  }
  EXPECT_EQ(server.list(u"SELECT 操作 FROM tessaly.\"操作日志\" WHERE 表名='学员照片' ORDER BY tessaly_key"_qs),
            QStringList({u"新增"_qs, u"删除"_qs}));
}

} // namespace
