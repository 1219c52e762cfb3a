#pragma once
// 学校信息 (系统设置): the school's name, address, telephone and the
// heading of its receipts, as the printouts carry them. Kept in the
// database, so every desk of a server prints the same.
#include "data/schoolinfo.h"
#include "platform/formbase.h"

class QLineEdit;
class QPushButton;

class Txuexiaoxinxi_form : public FormBase {
  Q_OBJECT
public:
  explicit Txuexiaoxinxi_form(QWidget *parent = nullptr);

  QLineEdit *name_edit, *address_edit, *phone_edit, *title_edit;
  QLineEdit *prefix_edit; // 证书编号前缀: what each certificate's number starts with
  QLabel *sample_label; // how a receipt's heading and foot will read
  QPushButton *save_button, *cancel_button;

  // Reads what is stored into the boxes.
  void load();
  // Stores the boxes and closes the window; a refusal leaves it open with
  // what was typed.
  void saveClick();
  SchoolInfo typed() const;

protected:
  void showEvent(QShowEvent *e) override;

private:
  void showSample();
};
