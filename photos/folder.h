#pragma once
// Many photos at once, from a folder whose files are named by the students'
// 编号 or 身份证号 ("20260301001.jpg", "110101199001011234.png"; a name may
// follow: "20260301001 张三.jpg", and must then be the student's). First a
// plan, nothing stored: which file goes to whom, and which match nobody,
// match two people, are a second file for one student, or are refused and
// why. Then the plan is stored in one transaction. No widgets.
#include "photo.h"

#include <QList>
#include <QString>
#include <functional>

class Connection;

namespace Photos {

enum class Verdict {
  Store,     // goes to its student(s)
  Replace,   // goes to its student(s), in place of the photo they have
  NoMatch,   // no student has that 编号 or 身份证号
  Ambiguous, // it names two different people
  Mismatch,  // the name in the file's name is not the student's
  Twice,     // a student named by two files
  Refused,   // the file is no photo the program takes (why in `reason`)
  Skipped,   // no .jpg, .jpeg or .png file
};

struct Student {
  QString number, name, className, idNumber;
};

struct FolderEntry {
  QString file;             // its name in the folder
  QString key;              // what its name says: a 编号 or 身份证号
  enum class By { None, Number, IdNumber } by = By::None;
  QList<Student> students;  // whom it goes to (several: one person's enrolments in several classes)
  Verdict verdict = Verdict::NoMatch;
  QString reason;           // what the preview says of it
  Photo photo;              // what is stored (when it goes to someone)
  bool stored() const { return verdict == Verdict::Store || verdict == Verdict::Replace; }
};

struct FolderPlan {
  QString folder;
  QList<FolderEntry> entries; // in the order of the files' names
  bool cancelled = false;
  int count(Verdict v) const;
  int storedFiles() const;    // files that go to someone
  int storedStudents() const; // students who get a photo
  // "共 12 个文件：8 张照片将存入（其中 2 张替换原有照片）；4 个不存入：……"
  QString summary() const;
};

// After each file, with how many were looked at of how many; false stops
// (the plan is then marked cancelled and nothing may be stored from it).
using Progress = std::function<bool(int done, int total)>;
// Looks at every file of `folder` (not its sub-folders nor hidden files).
// Throws EUserError when the folder cannot be read.
FolderPlan planFolder(Connection &c, const QString &folder, const Progress &progress = {});
// Stores every photo the plan gives a student, in one transaction, as the
// operator at the desk now; returns how many students got one. A student
// who is no longer there fails the whole (EUserError, nothing stored).
int storePlan(Connection &c, const FolderPlan &plan);

// The verdict in a word or two, for the preview's list ("将存入", "替换原照片",
// "对应不到学员" …).
QString verdictText(Verdict v);

} // namespace Photos
