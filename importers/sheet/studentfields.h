#pragma once
// The student fields a sheet's columns can go to: the columns of
// 学员基本信息 that staff fill in (编号 comes from the daily counter), with
// the titles sheets give them.
#include <QList>
#include <QString>
#include <QStringList>

namespace SheetImport {

enum class Field {
  None = -1, // the column is left out
  Name,
  Sex,
  Birth,
  Education,
  School,
  Identity,
  Address,
  Postcode,
  Phone,
  Mobile,
  Remark,
  OwnMaterials,
  ClassName,
  Subject,
};
constexpr int kFieldCount = int(Field::Subject) + 1;

struct FieldInfo {
  Field field;
  QString column;      // of 学员基本信息
  QString label;       // as the student window names it
  QStringList aliases; // titles that mean it, the column's own name and label first
  QStringList words;   // a longer title that holds one of these means it too ("学员姓名")
};

// In the order of the student window.
const QList<FieldInfo> &studentFields();
const FieldInfo &fieldInfo(Field f);
// The field whose column (of 学员基本信息) is `column`; None for none.
Field fieldOfColumn(const QString &column);

// A title as compared: full-width letters and digits folded, spaces, marks
// of a required column ("*", "（必填）") and what stands in brackets
// ("身份证号码（18位）") left out, letters in lower case.
QString normalizedTitle(const QString &title);

} // namespace SheetImport
