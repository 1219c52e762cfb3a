/*
 * Matches a folder of photos to students before anything is stored. Each .jpg, .jpeg or .png file
 * name is split into a key (编号 or 身份证号) and an optional written name, the key is looked up in
 * 学员基本信息, the image is read, and the entry gets a verdict with a reason. planFolder builds the
 * FolderPlan file by file, reporting progress and stopping on cancel. It then marks as Twice every
 * entry whose student is named by more than one stored() entry. summary and the counts read that
 * plan, and storePlan writes it in a single saveAll call, refusing a cancelled plan.
 */
#include "folder.h"

#include "photostore.h"

#include "data/connection.h"
#include "platform/usererror.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>

namespace Photos {

namespace {

// What a file's name says: the 编号 or 身份证号 it starts with, and the name
// written after it, if any ("20260301001 张三", "20260301001-张三",
// "110101199001011234（张三）").
struct NameParts {
  QString key, person;
};
// The key is everything before the first separator, or the whole trimmed stem if there is none;
// then the person is empty. The rest loses leading separators and spaces and trailing closing
// brackets and spaces, so "20260301001-张三" gives key "20260301001" and person "张三". An empty stem
// gives an empty key, which match turns into NoMatch.
NameParts partsOf(const QString &stem) {
  static const QString separators = QStringLiteral(" _-－—（(　");
  const QString s = stem.trimmed();
  qsizetype cut = -1;
  for (qsizetype i = 0; i < s.size(); ++i)
    if (separators.contains(s[i])) {
      cut = i;
      break;
    }
  NameParts p;
  p.key = cut < 0 ? s : s.left(cut);
  if (cut >= 0) {
    QString rest = s.mid(cut);
    while (!rest.isEmpty() && (separators.contains(rest.front()) || rest.front().isSpace()))
      rest.remove(0, 1);
    while (!rest.isEmpty() && (rest.back() == u')' || rest.back() == u'）' || rest.back().isSpace()))
      rest.chop(1);
    p.person = rest;
  }
  // An identity number's check character is an upper-case X, as the
  // student window takes it.
  if (p.key.size() == 18 && p.key.back() == u'x')
    p.key.back() = u'X';
  return p;
}

QString who(const Student &s) { return QStringLiteral("%1（%2，%3）").arg(s.name, s.number, s.className); }

// The verdict is decided in this order: no key, no row, the key hitting both a 编号 and a 身份证号, one
// 身份证号 with different names, then a written name that differs. The first of these that applies
// sets the verdict and returns; if none applies the entry is Store.
void match(Connection &c, FolderEntry &e, const QString &person) {
  if (e.key.isEmpty()) {
    e.verdict = Verdict::NoMatch;
    e.reason = QStringLiteral("文件名里没有编号或身份证号");
    return;
  }
  Statement s(c, QStringLiteral("SELECT 编号, 姓名, 参加班次, 身份证号 FROM %1 WHERE 编号=? OR 身份证号 IN (?, ?) ORDER BY %2")
                     .arg(c.baseTable(QStringLiteral("学员基本信息")), c.keyColumn()));
  s.bind(1, e.key);
  s.bind(2, e.key);
  // The third slot holds the key with a trailing X turned to x, so an identity number stored with
  // a lower-case check character still matches. Without an X, both identity slots hold the same
  // key.
  s.bind(3, e.key.endsWith(u'X') ? e.key.chopped(1) + u'x' : e.key);
  QList<Student> byNumber, byId;
  while (s.step()) {
    const Student st{s.column(0).toString(), s.column(1).toString(), s.column(2).toString(), s.column(3).toString()};
    // Keeps at most one row per 编号 in each list.
    auto add = [&st](QList<Student> &l) {
      for (const Student &o : l)
        if (o.number == st.number)
          return;
      l << st;
    };
    // A row whose 编号 equals the key counts as a match by number, even if its 身份证号 also equals the
    // key.
    if (st.number == e.key)
      add(byNumber);
    else
      add(byId);
  }
  if (byNumber.isEmpty() && byId.isEmpty()) {
    e.verdict = Verdict::NoMatch;
    e.reason = QStringLiteral("没有编号或身份证号为“%1”的学员").arg(e.key);
    return;
  }
  if (!byNumber.isEmpty() && !byId.isEmpty()) {
    e.verdict = Verdict::Ambiguous;
    e.reason = QStringLiteral("“%1”既是%2的编号，又是%3的身份证号，不知道是谁的").arg(e.key, who(byNumber[0]), who(byId[0]));
    e.students = byNumber + byId;
    return;
  }
  e.by = byNumber.isEmpty() ? FolderEntry::By::IdNumber : FolderEntry::By::Number;
  e.students = byNumber.isEmpty() ? byId : byNumber;
  // One person enrolled in several classes has one identity number and one
  // name: the photo goes to each enrolment. Two people with one identity
  // number (a typing mistake somewhere) get nothing.
  for (const Student &st : e.students)
    if (st.name != e.students[0].name) {
      QStringList names;
      for (const Student &o : e.students)
        names << who(o);
      e.verdict = Verdict::Ambiguous;
      e.reason = QStringLiteral("身份证号“%1”属于 %2 名学员：%3，不知道是谁的").arg(e.key).arg(e.students.size()).arg(names.join(u'、'));
      return;
    }
  // Comparing the written name with the first student alone is enough, because the loop above
  // already returned unless all names are equal.
  if (!person.isEmpty() && person != e.students[0].name) {
    e.verdict = Verdict::Mismatch;
    e.reason = QStringLiteral("文件名写的是“%1”，而%2 %3 的学员是%4")
                   .arg(person, e.by == FolderEntry::By::Number ? QStringLiteral("编号") : QStringLiteral("身份证号"), e.key,
                        who(e.students[0]));
    return;
  }
  e.verdict = Verdict::Store;
}

} // namespace

QString verdictText(Verdict v) {
  switch (v) {
  case Verdict::Store: return QStringLiteral("将存入");
  case Verdict::Replace: return QStringLiteral("将替换原照片");
  case Verdict::NoMatch: return QStringLiteral("对应不到学员");
  case Verdict::Ambiguous: return QStringLiteral("对应多名学员");
  case Verdict::Mismatch: return QStringLiteral("姓名不符");
  case Verdict::Twice: return QStringLiteral("同一学员有多个文件");
  case Verdict::Refused: return QStringLiteral("照片有问题");
  case Verdict::Skipped: return QStringLiteral("不是照片文件");
  }
  return {};
}

int FolderPlan::count(Verdict v) const {
  return int(std::count_if(entries.begin(), entries.end(), [v](const FolderEntry &e) { return e.verdict == v; }));
}

int FolderPlan::storedFiles() const {
  return int(std::count_if(entries.begin(), entries.end(), [](const FolderEntry &e) { return e.stored(); }));
}

// Counts enrolments, not files. One stored file for a person enrolled in 3 classes makes
// storedFiles 1 and storedStudents 3, and summary then adds （给 3 名学员）.
int FolderPlan::storedStudents() const {
  int n = 0;
  for (const FolderEntry &e : entries)
    if (e.stored())
      n += int(e.students.size());
  return n;
}

// A cancelled plan is reported before an empty one. Entries that are not stored are counted as
// entries.size() minus stored, and the other verdicts that occur are listed with their counts.
QString FolderPlan::summary() const {
  if (cancelled)
    return QStringLiteral("预览已取消，没有存入任何照片。");
  if (entries.isEmpty())
    return QStringLiteral("文件夹里没有文件。");
  QString text = QStringLiteral("共 %1 个文件：").arg(entries.size());
  const int stored = storedFiles();
  if (stored == 0)
    text += QStringLiteral("没有可以存入的照片");
  else {
    text += QStringLiteral("%1 张照片将存入").arg(stored);
    if (storedStudents() != stored)
      text += QStringLiteral("（给 %1 名学员）").arg(storedStudents());
    if (const int r = count(Verdict::Replace))
      text += QStringLiteral("，其中 %1 张替换原有照片").arg(r);
  }
  QStringList others;
  for (Verdict v : {Verdict::NoMatch, Verdict::Ambiguous, Verdict::Mismatch, Verdict::Twice, Verdict::Refused, Verdict::Skipped})
    if (const int n = count(v))
      others << QStringLiteral("%1 %2 个").arg(verdictText(v)).arg(n);
  if (!others.isEmpty())
    text += QStringLiteral("；%1 个不存入（%2）").arg(entries.size() - stored).arg(others.join(u'，'));
  return text + u'。';
}

// Throws EUserError for an empty, missing or unreadable folder. Files are visited in name order,
// ignoring case, and the database is read only for image files.
FolderPlan planFolder(Connection &c, const QString &folder, const Progress &progress) {
  const QDir dir(folder);
  if (folder.isEmpty() || !dir.exists())
    throw EUserError(QStringLiteral("找不到文件夹“%1”。").arg(QDir::toNativeSeparators(folder)));
  if (!dir.isReadable())
    throw EUserError(QStringLiteral("无法读取文件夹“%1”：没有权限。").arg(QDir::toNativeSeparators(folder)));
  FolderPlan plan;
  plan.folder = dir.absolutePath();
  const QFileInfoList files = dir.entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
  const int total = int(files.size());
  int done = 0;
  for (const QFileInfo &fi : files) {
    FolderEntry e;
    e.file = fi.fileName();
    const QString suffix = fi.suffix().toLower();
    if (suffix != u"jpg" && suffix != u"jpeg" && suffix != u"png") {
      e.verdict = Verdict::Skipped;
      e.reason = QStringLiteral("只收 .jpg、.jpeg 和 .png 文件");
    } else {
      const NameParts parts = partsOf(fi.completeBaseName());
      e.key = parts.key;
      match(c, e, parts.person);
      if (e.stored()) {
        const Reading r = read(fi.absoluteFilePath());
        if (!r.ok()) {
          e.verdict = Verdict::Refused;
          e.reason = r.refusal;
        } else {
          e.photo = r.photo;
          // If any one of the entry's enrolments already has a photo, the whole entry becomes
          // Replace.
          for (const Student &st : e.students)
            if (has(c, st.number))
              e.verdict = Verdict::Replace;
          e.reason = e.verdict == Verdict::Replace ? QStringLiteral("替换原有照片") : QString();
        }
      }
    }
    plan.entries << e;
    // When progress returns false, the plan keeps the entries made so far and is marked cancelled;
    // the Twice pass below is not run.
    if (progress && !progress(++done, total)) {
      plan.cancelled = true;
      return plan;
    }
  }
  // A student named by two files gets neither: which one is meant is for
  // a person to say (by leaving one in the folder).
  QHash<QString, QList<int>> byStudent;
  for (int i = 0; i < plan.entries.size(); ++i)
    if (plan.entries[i].stored())
      for (const Student &st : plan.entries[i].students)
        byStudent[st.number] << i;
  QSet<int> twice;
  for (auto it = byStudent.cbegin(); it != byStudent.cend(); ++it)
    if (it.value().size() > 1) {
      QStringList names;
      for (int i : it.value())
        names << plan.entries[i].file;
      // The student is always found, because this index was added to the list for exactly this 编号.
      const Student &st = *std::find_if(plan.entries[it.value()[0]].students.begin(),
                                        plan.entries[it.value()[0]].students.end(),
                                        [&](const Student &s) { return s.number == it.key(); });
      for (int i : it.value()) {
        // An entry reached through several of its students is marked once. It keeps the reason of
        // the first student met, and QHash order decides which student that is.
        if (twice.contains(i))
          continue;
        twice.insert(i);
        plan.entries[i].verdict = Verdict::Twice;
        plan.entries[i].reason = QStringLiteral("%1有 %2 个文件：%3，请只留下一个").arg(who(st)).arg(names.size()).arg(names.join(u'、'));
        plan.entries[i].photo = {};
      }
    }
  return plan;
}

// Builds one (编号, photo) pair for each enrolment of each stored() entry and returns the number of
// pairs, which equals storedStudents().
int storePlan(Connection &c, const FolderPlan &plan) {
  if (plan.cancelled)
    throw EUserError(QStringLiteral("预览没有做完，没有存入任何照片。"));
  QList<QPair<QString, Photo>> photos;
  for (const FolderEntry &e : plan.entries)
    if (e.stored())
      for (const Student &st : e.students)
        photos << qMakePair(st.number, e.photo);
  saveAll(c, photos);
  return int(photos.size());
}

} // namespace Photos
