/*
 * Builds the data module: every table and query dataset with its data source, on two connections.
 * Tables use ADOConnection1, and the two query datasets use queryConnection. The constructor
 * creates the components and makes the student table a detail of the class plans. It then hooks
 * each table's record events to the operator checks in require and to the rules in Rules, and
 * calls openAll. closeDatabase, reopenDatabase and reconnect reuse that same open path, so a
 * restore or a new server login goes through it too. m_location is the state swapped between them,
 * guarded by m_locationLock.
 */
#include "datamodule.h"

#include "audit.h"
#include "operators.h"
#include "payments.h"
#include "rules.h"
#include "schema.h"

// Set by the first TDM whose constructor finishes opening, and cleared only by that same
// instance's destructor. Later instances leave it as it is.
TDM *DM = nullptr;

// The hooks below call this before a row changes. DataSet runs beforeInsert, beforeEdit and
// beforeDelete while still in Browse, so a refusal thrown here leaves the dataset untouched.
void TDM::require(Operators::Action a) {
  if (!Operators::allowed(a))
    throw EUserError(Operators::refusal(a));
}

// Delegates to the Location overload, so a plain file path and a server login share one
// construction path.
TDM::TDM(const QString &path, QObject *parent) : TDM(Location::file(path), parent) {}

TDM::TDM(const Location &where, QObject *parent) : QObject(parent), m_location(where) {
  setObjectName(QStringLiteral("DM"));

  // Each table dataset is parented to this module, so it is destroyed with it.
  auto table = [this](const char *name, const char16_t *tableName) {
    auto *t = new TableDataSet(ADOConnection1, QString::fromLatin1(name), this);
    t->setTableName(QString::fromUtf16(tableName));
    return t;
  };
  auto source = [this](DataSet *ds, const char *name) { return new DataSource(ds, QString::fromLatin1(name), this); };
  // Query datasets run on queryConnection and start with a default statement over the student
  // table. clearSql and addSql can change it only while the query is closed.
  auto query = [this](const char *name) {
    auto *q = new QueryDataSet(queryConnection, QString::fromLatin1(name), this);
    q->addSql(QStringLiteral("select * from 学员基本信息"));
    return q;
  };

  // The creation order here is also the order in which dataSets() lists them.
  stuinf_table = table("stuinf_table", u"学员基本信息");
  stuinf_ds = source(stuinf_table, "stuinf_ds");
  jishu_table = table("jishu_table", u"记数");
  xuexiaoliebiao_table = table("xuexiaoliebiao_table", u"学校列表");
  xuexiao_ds = source(xuexiaoliebiao_table, "xuexiao_ds");
  kexuanfield_table = table("kexuanfield_table", u"可选字段");
  xianshifield_table = table("xianshifield_table", u"显示字段");
  xianshifield_ds = source(xianshifield_table, "xianshifield_ds");
  kexuanfield_ds = source(kexuanfield_table, "kexuanfield_ds");
  stuinf_query = query("stuinf_query");
  stuinfquery_ds = source(stuinf_query, "stuinfquery_ds");
  jiaofeistuinf_query = query("jiaofeistuinf_query");
  jiaofeistuinf_ds = source(jiaofeistuinf_query, "jiaofeistuinf_ds");
  kaibanjihua_table = table("kaibanjihua_table", u"开班计划");
  kaibanjihua_ds = source(kaibanjihua_table, "kaibanjihua_ds");
  zhichu_table = table("zhichu_table", u"支出");
  zhichu_ds = source(zhichu_table, "zhichu_ds");
  teacher_table = table("teacher_table", u"教师");
  teacher_ds = source(teacher_table, "teacher_ds");
  room_table = table("room_table", u"教室");
  room_ds = source(room_table, "room_ds");
  closedday_table = table("closedday_table", u"停课日");
  closedday_ds = source(closedday_table, "closedday_ds");

  // Only students whose 参加班次 equals the current class plan's 班次名称 are listed. A new student gets
  // that name filled in through the detail link.
  stuinf_table->setMaster(kaibanjihua_ds, QStringLiteral("班次名称"), QStringLiteral("参加班次"));
  stuinf_table->afterInsert = [this](DataSet &d) { stuinf_tableAfterInsert(d); };
  stuinf_table->beforePost = [this](DataSet &d) { stuinf_tableBeforePost(d); };
  stuinf_table->afterPost = [this](DataSet &d) { stuinf_tableAfterPost(d); };
  // A student's payments are the school's accounts: such a student stays.
  stuinf_table->beforeDelete = [this](DataSet &d) {
    // The permission check comes first, so an operator without the right sees that refusal rather
    // than the payments message.
    require(Operators::Action::DeleteStudents);
    if (Payments::hasPayments(ADOConnection1, d.asString(QStringLiteral("编号"))))
      throw EUserError(Payments::keepsPaymentsText(d.asString(QStringLiteral("姓名"))));
  };
  // What a role may not do is refused here too, whatever window asks.
  stuinf_table->beforeInsert = [](DataSet &) { require(Operators::Action::EditStudents); };
  stuinf_table->beforeEdit = [](DataSet &) { require(Operators::Action::EditStudents); };
  for (DataSet *plan : {static_cast<DataSet *>(kaibanjihua_table)}) {
    plan->beforeInsert = [](DataSet &) { require(Operators::Action::EditClassPlans); };
    plan->beforeEdit = [](DataSet &) { require(Operators::Action::EditClassPlans); };
    plan->beforeDelete = [](DataSet &) { require(Operators::Action::EditClassPlans); };
  }
  zhichu_table->beforeInsert = [](DataSet &) { require(Operators::Action::Expenses); };
  zhichu_table->beforeEdit = [](DataSet &) { require(Operators::Action::Expenses); };
  // Deleting an expense needs its own right, separate from entering or changing one.
  zhichu_table->beforeDelete = [](DataSet &) { require(Operators::Action::DeleteExpenses); };
  // 经手人 of a new expense is whoever is at the desk (and may be changed).
  // Only a 管理员 arranges the teaching side; everyone reads it.
  for (DataSet *list : {static_cast<DataSet *>(teacher_table), static_cast<DataSet *>(room_table),
                        static_cast<DataSet *>(closedday_table)}) {
    list->beforeInsert = [](DataSet &) { require(Operators::Action::ArrangeLessons); };
    list->beforeEdit = [](DataSet &) { require(Operators::Action::ArrangeLessons); };
    list->beforeDelete = [](DataSet &) { require(Operators::Action::ArrangeLessons); };
  }
  // suggest fills 经手人 without counting it as entered, so a new expense with nothing else set is
  // still dropped at post. With no operator logged in, the field stays empty.
  zhichu_table->afterInsert = [](DataSet &d) {
    if (Operators::current())
      d.suggest(QStringLiteral("经手人"), Operators::actingName());
  };
  kaibanjihua_table->afterInsert = [this](DataSet &d) { kaibanjihua_tableAfterInsert(d); };
  kaibanjihua_table->beforePost = [this](DataSet &d) { kaibanjihua_tableBeforePost(d); };
  kaibanjihua_table->afterPost = [this](DataSet &d) { kaibanjihua_tableAfterPost(d); };

  // openAll may throw. The exception then leaves the constructor and DM is not set.
  openAll();
  if (!DM)
    DM = this;
}

void TDM::openAll() {
  // A server open reports whether the database was empty and received its tables, which
  // createdOnServer returns. A file open never changes m_created.
  if (m_location.server) {
    m_created = Schema::openServerAndCheck(ADOConnection1, m_location.conninfo);
    queryConnection.openServer(m_location.conninfo, true);
  } else {
    Schema::openAndCheck(ADOConnection1, m_location.path);
    queryConnection.openReadOnly(m_location.path);
  }
  // Every change made here is recorded, as made by whoever is at the desk.
  Audit::watch(ADOConnection1, Operators::actingLogin(), Operators::actingName());
  // The master opens before its detail, so the student table is read once,
  // for the first class plan.
  kaibanjihua_table->open();
  // kaibanjihua_table is already active by now, and open() returns at once for an active dataset,
  // so it is not opened twice.
  for (DataSet *ds : dataSets())
    ds->open();
}

// Only tables in Browse state are reread, so a row being edited or inserted is neither posted nor
// dropped by a refresh. The two query datasets are not refreshed here. The class plans come first,
// ahead of their detail.
void TDM::refreshTables() {
  for (TableDataSet *t : {kaibanjihua_table, stuinf_table, xuexiaoliebiao_table, kexuanfield_table, xianshifield_table,
                          zhichu_table, teacher_table, room_table, closedday_table})
    if (t->active() && t->state() == DataSetState::Browse)
      t->refresh();
}

// Every open dataset is first brought back to Browse, posting modified rows and cancelling
// untouched ones. If a post throws, the first loop stops before anything is closed.
void TDM::closeDatabase() {
  for (DataSet *ds : dataSets())
    if (ds->active())
      ds->checkBrowseMode();
  for (DataSet *ds : dataSets())
    ds->close();
  queryConnection.close();
  ADOConnection1.close();
}

// A failed open closes every dataset and both connections so nothing stays half open, then
// rethrows. reopened is emitted only after a complete open.
void TDM::reopenDatabase() {
  try {
    openAll();
  } catch (...) {
    for (DataSet *ds : dataSets())
      ds->close();
    queryConnection.close();
    ADOConnection1.close();
    throw;
  }
  emit reopened();
}

// If closeDatabase throws, the location stays unchanged. The swap happens under the lock, so
// locationNow on another thread reads either the old location or the new one whole.
void TDM::reconnect(const Location &where) {
  closeDatabase();
  {
    QMutexLocker lock(&m_locationLock);
    m_location = where;
  }
  reopenDatabase();
}

// Returns a copy taken under the lock, for readers on other threads.
Location TDM::locationNow() const {
  QMutexLocker lock(&m_locationLock);
  return m_location;
}

// Clears the global pointer only if it points at this instance.
TDM::~TDM() {
  if (DM == this)
    DM = nullptr;
}

// Builds a new list on each call. openAll and closeDatabase walk it in this order.
QList<DataSet *> TDM::dataSets() const {
  return {stuinf_table,  jishu_table, xuexiaoliebiao_table, kexuanfield_table, xianshifield_table,
          stuinf_query, jiaofeistuinf_query, kaibanjihua_table, zhichu_table, teacher_table, room_table, closedday_table};
}

// The numbering rule runs when the new row is created, and again before it is posted.
void TDM::stuinf_tableAfterInsert(DataSet &d) { Rules::numberNewStudent(*this, d); }
void TDM::stuinf_tableBeforePost(DataSet &d) {
  Rules::numberBeforePost(*this, d);
  Rules::postclick(d);
}
void TDM::stuinf_tableAfterPost(DataSet &) {}
void TDM::kaibanjihua_tableAfterInsert(DataSet &d) { Rules::classPlanDefaults(d); }
void TDM::kaibanjihua_tableBeforePost(DataSet &d) { Rules::postclick2(d); }
// The count text is recomputed from recordCount, which reads every key of the class plan table.
// Then the posted plan's name is announced.
void TDM::kaibanjihua_tableAfterPost(DataSet &d) {
  emit classCountChanged(classCountText());
  emit classPlanPosted(d.asString(QStringLiteral("班次名称")));
}

// With 12 class plans this gives "共开了12个班次". A closed table counts 0.
QString TDM::classCountText() { return QStringLiteral("共开了%1个班次").arg(kaibanjihua_table->recordCount()); }
