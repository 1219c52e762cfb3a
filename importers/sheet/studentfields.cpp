/*
 * Holds the fixed table of student fields and the lookups over it. Each entry ties a Field to its
 * 学员基本信息 column, its window label, the titles that name it and the words a longer title may
 * contain. The table is built once on first use and returned by reference, so every caller shares
 * one list in window order. normalizedTitle puts sheet titles into the form in which they are
 * compared with these aliases.
 */
#include "studentfields.h"

#include <QRegularExpression>

namespace SheetImport {

const QList<FieldInfo> &studentFields() {
  static const QList<FieldInfo> fields = [] {
    // Aliases and words are each given as one space-separated string and split on single spaces,
    // so no single alias can itself hold a space.
    auto f = [](Field field, const char *column, const char *label, const char *aliases, const char *words) {
      return FieldInfo{field, QString::fromUtf8(column), QString::fromUtf8(label), QString::fromUtf8(aliases).split(u' '),
                       QString::fromUtf8(words).split(u' ')};
    };
    return QList<FieldInfo>{
        f(Field::Name, "姓名", "姓名", "姓名 名字 学员姓名 学生姓名 学员 学生 姓名全称", "姓名"),
        f(Field::Sex, "性别", "性别", "性别 男女", "性别"),
        f(Field::Birth, "出生年月", "出生年月", "出生年月 出生日期 出生年月日 生日 出生 出生时间", "出生 生日"),
        f(Field::Education, "教育程度", "教育程度", "教育程度 学历 文化程度 最高学历 文化", "学历 教育程度 文化程度"),
        f(Field::School, "毕业院校", "毕业院校", "毕业院校 学校 毕业学校 院校 就读学校 所在学校 毕业院校名称", "院校 学校"),
        f(Field::Identity, "身份证号", "身份证号", "身份证号 身份证 身份证号码 证件号码 证件号 公民身份号码 身份号码 身份证件号码", "身份证 证件号 身份号码"),
        f(Field::Address, "住址", "家庭住址", "住址 家庭住址 地址 家庭地址 联系地址 通讯地址 居住地址 现住址", "住址 地址"),
        f(Field::Postcode, "邮编", "邮编", "邮编 邮政编码", "邮编 邮政编码"),
        f(Field::Phone, "电话", "联系电话", "电话 联系电话 电话号码 联系方式 固定电话 家庭电话 座机", "电话"),
        f(Field::Mobile, "手机", "手机", "手机 手机号码 手机号 移动电话", "手机"),
        f(Field::Remark, "备注", "备注", "备注 说明 附注 备考", "备注"),
        f(Field::OwnMaterials, "是否自备资料", "自备资料", "是否自备资料 自备资料 自购培训资料 自备教材 自带资料 是否自备教材", "自备 自购 自带"),
        f(Field::ClassName, "参加班次", "班次", "参加班次 班次 班次名称 班级 报名班次 所在班级 班别", "班次 班级"),
        f(Field::Subject, "培训科目", "培训科目", "培训科目 科目 培训项目", "科目"),
    };
  }();
  return fields;
}

const FieldInfo &fieldInfo(Field f) {
  for (const FieldInfo &i : studentFields())
    if (i.field == f) return i;
  // Field::None has no entry in the table; it gets one shared static entry whose label is the
  // left-out choice, so callers always get a reference back.
  static const FieldInfo none{Field::None, {}, QStringLiteral("不导入"), {}, {}};
  return none;
}

Field fieldOfColumn(const QString &column) {
  for (const FieldInfo &i : studentFields())
    if (i.column == column) return i.field;
  return Field::None;
}

QString normalizedTitle(const QString &title) {
  QString t = title.normalized(QString::NormalizationForm_KC); // full-width to plain
  // NFKC runs first, so full-width brackets become ASCII and fewer bracket forms need matching.
  // Brackets are removed before the noise, so "（必填）" leaves nothing behind. Example:
  // "*身份证号码（18位）:" becomes "身份证号码(18位):", then "*身份证号码:", then "身份证号码".
  static const QRegularExpression brackets(QStringLiteral("[(\\[【<《{][^)\\]】>》}]*[)\\]】>》}]"));
  static const QRegularExpression noise(QStringLiteral("[\\s*※★☆:：_\\-—.。、/\\\\#＃]|必填|必添|选填"));
  t.remove(brackets);
  t.remove(noise);
  return t.toLower();
}

} // namespace SheetImport
