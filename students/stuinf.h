#pragma once
// The student records window: the class tree with the students of each
// class, and the edit, browse and query pages over the current student.
#include "platform/formbase.h"

#include <functional>

class ConditionGroup;
class DBCheckBox;
class DBComboBox;
class DBDateTimePicker;
class DBEdit;
class DBGrid;
class DBMasterDetailTree;
class DBNavigator;
class PhotoPanel;
class QPushButton;
class QStackedWidget;
class QToolBar;
class QToolButton;

class Tstuinf_form : public FormBase {
  Q_OBJECT
public:
  explicit Tstuinf_form(QWidget *parent = nullptr);
  ~Tstuinf_form() override;

  QToolBar *ToolBar1;
  DBNavigator *dbn1;
  QToolButton *SpeedButton3, *SpeedButton1, *SpeedButton2, *SpeedButton5, *SpeedButton4;
  QToolButton *SpeedButton7; // 缴费: the 收款 window for the current student
  QToolButton *SpeedButton8; // 导入: 从表格导入学员…
  // What SpeedButton8 opens (the window arrives later at start-up).
  std::function<void()> importSheet;
  DBMasterDetailTree *fcDBTreeView1;
  QStackedWidget *PageControl1;
  QWidget *edit_sheet, *liulan_sheet, *find_sheet;
  // edit page
  DBEdit *DBEdit1, *DBEdit2, *DBEdit3, *DBEdit4, *DBEdit5, *DBEdit6, *DBEdit7, *DBEdit8;
  DBDateTimePicker *DBDateTimePicker1;
  DBComboBox *DBComboBox1, *DBComboBox2, *DBComboBox3;
  DBComboBox *DBComboBox4; // 培训科目: the class's subjects offered, any text taken
  QToolButton *SpeedButton6;
  DBCheckBox *DBCheckBox1;
  // what the edit page notices as the user types: a wrong identity number,
  // another student who looks the same (both without a modal box)
  QLabel *idcheck_label, *duplicate_label;
  QToolButton *idbirth_button, *duplicate_button;
  // browse page
  DBGrid *wwDBGrid1;
  // query page
  ConditionGroup *conditions;
  QStackedWidget *PageControl2;
  QWidget *findsheet_sheet, *editzhiduan_sheet;
  DBGrid *DBGrid3;
  QLabel *count_label; // under the result: what the last query found
  DBGrid *DBGrid1, *DBGrid2;
  QPushButton *Button1, *BitBtn4, *BitBtn5, *BitBtn6;
  // the student's photo, beside the pages (photos/photopanel.h)
  PhotoPanel *photo_panel;
  // bottom strip
  QWidget *Panel1;
  DBNavigator *dbn2edit;
  QLabel *banji_label, *full_label, *time_label;
  QTimer *Timer1;

  // Said on opening while 开班计划 has no class at all.
  static QString noClassText();
  // What SpeedButton8 says where the pointer rests.
  static QString importTip();
  // Shows a page as the tool bar does, running its show and hide handlers.
  void showPage(QWidget *page);

  void SpeedButton1Click();
  void SpeedButton2Click();
  void SpeedButton3Click();
  void SpeedButton4Click();
  void SpeedButton5Click();
  void SpeedButton6Click();
  void SpeedButton7Click();
  void SpeedButton8Click();
  void edit_sheetShow();
  // The 培训科目 box offers the current class's subjects.
  void reloadSubjectBox();
  void find_sheetHide();
  void fcDBTreeView1Change();
  void BitBtn3Click();
  void Button2Click();
  void DBGrid1DblClick();
  void DBGrid2DblClick();
  void BitBtn7Click();
  void BitBtn6Click();
  // The checks as typed, and what their buttons do.
  void updateIdCheck();
  void updateDuplicates();
  void updateFullClass();
  void takeBirthDateFromId();
  void jumpToDuplicate();
  // Makes the student of row `key` current (its class in the tree, then the
  // student); false, after saying why, when its class is not in 开班计划.
  bool goToStudent(qint64 key);

signals:
  void statusTextChanged(const QString &panel0, const QString &panel1);

protected:
  void showEvent(QShowEvent *e) override;
  void hideEvent(QHideEvent *e) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  QWidget *buildEditPage();
  void buildChecks(QWidget *page);
  QDate m_idBirth;
  qint64 m_duplicateKey = -1;
  QTimer *m_duplicateTimer = nullptr;
  QWidget *buildBrowsePage();
  QWidget *buildQueryPage();
};

extern Tstuinf_form *stuinf_form;
