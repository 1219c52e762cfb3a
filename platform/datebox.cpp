#include "datebox.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTimer>

DateBox::DateBox(QWidget *parent) : QDateEdit(parent) {
  setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
  // A typed date counts once it is finished (Enter, or leaving the field).
  setKeyboardTracking(false);
  // The field is a line of text: the cursor moves in it as in any other,
  // never jumping to select the part it stands in.
  disconnect(lineEdit(), SIGNAL(cursorPositionChanged(int, int)), this, nullptr);
  lineEdit()->installEventFilter(this);
}

bool DateBox::eventFilter(QObject *watched, QEvent *e) {
  // The first click after the field got the focus (by Tab, the window
  // opening or the click itself) selects the whole date, so that what is
  // typed next replaces it; later clicks place the cursor as usual.
  if (watched == lineEdit() && e->type() == QEvent::MouseButtonRelease && m_freshFocus) {
    m_freshFocus = false;
    QTimer::singleShot(0, this, [this] {
      if (hasFocus())
        selectAll();
    });
  }
  return QDateEdit::eventFilter(watched, e);
}

QDate DateBox::parse(const QString &text) {
  static const QRegularExpression digits(QStringLiteral("^(\\d{4})(\\d{2})(\\d{2})$"));
  static const QRegularExpression parts(QStringLiteral("^(\\d{4})\\s*[-/.年]\\s*(\\d{1,2})\\s*[-/.月]\\s*(\\d{1,2})\\s*日?$"));
  const QString t = text.trimmed();
  QRegularExpressionMatch m = digits.match(t);
  if (!m.hasMatch())
    m = parts.match(t);
  if (!m.hasMatch())
    return {};
  return QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
}

QValidator::State DateBox::validate(QString &input, int &) const {
  const QDate d = parse(input);
  if (d.isValid() && d >= minimumDate() && d <= maximumDate())
    return QValidator::Acceptable;
  // On the way to a date: digits and the separators of one.
  static const QRegularExpression typing(QStringLiteral("^[\\d\\s\\-/.年月日]{0,16}$"));
  return typing.match(input).hasMatch() ? QValidator::Intermediate : QValidator::Invalid;
}

void DateBox::fixup(QString &) const {}

QDateTime DateBox::dateTimeFromText(const QString &text) const {
  const QDate d = parse(text);
  return d.isValid() ? QDateTime(d, QTime(0, 0)) : dateTime();
}

void DateBox::stepBy(int steps) { setDate(date().addDays(steps)); }

void DateBox::focusInEvent(QFocusEvent *e) {
  QAbstractSpinBox::focusInEvent(e);
  // What is typed replaces the date.
  selectAll();
  m_freshFocus = true;
}

void DateBox::keyPressEvent(QKeyEvent *e) {
  // Keys edit the line as they do in any field (the arrows Up and Down step
  // a day); only the calendar's keys (F4, Alt+Down) are the date edit's own.
  const bool calendar = e->key() == Qt::Key_F4 || (e->key() == Qt::Key_Down && (e->modifiers() & Qt::AltModifier));
  if (calendar)
    QDateEdit::keyPressEvent(e);
  else
    QAbstractSpinBox::keyPressEvent(e);
}
