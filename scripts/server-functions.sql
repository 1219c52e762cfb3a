-- The program's own functions on a school's PostgreSQL server. The program
-- runs this file as the database's owner when it makes its tables or finds
-- them made by an earlier version; server-roles.sql runs it too, as that
-- owner, so that a server set up before these functions gets them at once.
-- Safe to run again.
--
-- The record (操作日志) is written only here: by the trigger on every
-- watched table and by the functions below, each stamping the login role
-- (session_user), the server's clock and the desk itself. They run with the
-- owner's rights (SECURITY DEFINER), so no operator needs, or has, the right
-- to write the record or the count of wrong passwords.

ALTER TABLE tessaly."操作日志" ADD COLUMN IF NOT EXISTS "操作员姓名" text;
-- How a subject is examined (a score, or 合格/不合格), added to an earlier
-- version's subjects.
DO $$
BEGIN
  IF to_regclass('tessaly."课程科目"') IS NOT NULL THEN
    ALTER TABLE tessaly."课程科目" ADD COLUMN IF NOT EXISTS "评分方式" text;
    CREATE OR REPLACE VIEW public."课程科目" AS
      SELECT "班次名称", "科目", "课时", "任课教师", "是否考试", "及格分", "顺序", "评分方式" FROM tessaly."课程科目";
  END IF;
END $$;
CREATE OR REPLACE VIEW public."操作日志" AS
  SELECT "时间", "操作员", "电脑", "表名", "键", "操作", "修改前", "修改后", "操作员姓名" FROM tessaly."操作日志";

-- An import keeps each row it wrote once, in 导入行 (its batch, table, row,
-- the key the record names it by, and the row before and after as JSON
-- arrays of the table's columns), written only by the trigger below; the
-- record's one entry of the import points at them (表名 导入行, 键 the batch).
-- No group writes them, as no group writes the record.
DO $$
BEGIN
  IF to_regclass('tessaly."导入行"') IS NOT NULL THEN
    ALTER TABLE tessaly."导入行" ADD COLUMN IF NOT EXISTS "键" text;
    CREATE OR REPLACE VIEW public."导入行" AS
      SELECT "批次号", "表名", "行", "修改前", "修改后", "键" FROM tessaly."导入行";
    CREATE INDEX IF NOT EXISTS "导入行_键" ON tessaly."导入行" ("键");
    IF EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'tessaly_admin') THEN
      REVOKE INSERT, UPDATE, DELETE, TRUNCATE ON tessaly."导入行" FROM tessaly_admin, tessaly_finance, tessaly_desk;
      REVOKE DELETE, TRUNCATE ON tessaly."导入批次" FROM tessaly_admin, tessaly_finance, tessaly_desk;
    END IF;
  END IF;
END $$;

-- The record's time is the server's clock in the server's own zone
-- (log_timezone, which only the server's configuration sets), whatever time
-- zone a session chose: nobody moves their rows by hours with SET TimeZone.
CREATE OR REPLACE FUNCTION tessaly.server_time() RETURNS text
LANGUAGE sql VOLATILE SET search_path = pg_catalog, pg_temp AS $$
  SELECT to_char(clock_timestamp() AT TIME ZONE current_setting('log_timezone'), 'YYYY-MM-DD HH24:MI:SS.MS')
$$;

-- The desk: the address the server sees (本机 over the server's own
-- socket), then the name the program gives, marked as the desk's own word.
CREATE OR REPLACE FUNCTION tessaly.desk_name() RETURNS text
LANGUAGE sql STABLE SET search_path = pg_catalog, pg_temp AS $$
  SELECT left(coalesce(host(inet_client_addr()), '本机')
              || coalesce('（自称“' || nullif(current_setting('tessaly.desk', true), '') || '”）', ''), 200)
$$;

CREATE OR REPLACE FUNCTION tessaly.operator_name(login text) RETURNS text
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
  SELECT "姓名" FROM tessaly."操作员" WHERE "登录名" = login LIMIT 1
$$;

-- The rows each statement changed, as the server sees them: the login role
-- that changed them, the desk, each row's key (the trigger's argument),
-- before and after without the server's own key and without secrets. A
-- statement's rows go into the record together, so a copy of a hundred
-- thousand rows (an import) is one insert there, not a hundred thousand.
-- A bulk copy (a restore or a move by the schema's owner) is not recorded
-- row by row.
CREATE OR REPLACE FUNCTION tessaly.audit() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE
  stamp text := tessaly.server_time();
  who text := session_user;
  who_name text;
  at_desk text;
  batch bigint;
  cols_o text;
  cols_n text;
BEGIN
  IF coalesce(current_setting('tessaly.bulk', true), '') = 'on'
     AND pg_has_role(session_user, (SELECT nspowner FROM pg_namespace WHERE nspname = 'tessaly'), 'MEMBER') THEN
    RETURN NULL;
  END IF;
  -- An import (tessaly.batch names its batch, made by this very transaction
  -- and by this login): each row it writes or replaces is kept once, in
  -- 导入行, where the import's entry in the record points.
  batch := CASE WHEN current_setting('tessaly.batch', true) ~ '^[0-9]{1,18}$' THEN current_setting('tessaly.batch', true)::bigint END;
  IF batch IS NOT NULL AND TG_OP <> 'DELETE' AND TG_TABLE_NAME IN ('学员基本信息', '开班计划', '学校列表', '支出')
     AND EXISTS (SELECT 1 FROM tessaly."导入批次" b WHERE b."批次号" = batch AND b.xmin = pg_current_xact_id()::xid
                  AND b."撤销时间" IS NULL AND b."操作员" = session_user) THEN
    SELECT string_agg('o.' || quote_ident(a.attname), ', ' ORDER BY a.attnum),
           string_agg('n.' || quote_ident(a.attname), ', ' ORDER BY a.attnum)
      INTO cols_o, cols_n
      FROM pg_attribute a WHERE a.attrelid = TG_RELID AND a.attnum > 0 AND NOT a.attisdropped AND a.attname <> 'tessaly_key';
    IF TG_OP = 'INSERT' THEN
      EXECUTE format('INSERT INTO tessaly."导入行"("批次号", "表名", "行", "键", "修改后") '
                     'SELECT $1, $2, n.tessaly_key, n.%I::text, json_build_array(%s)::text FROM new_rows n ORDER BY n.tessaly_key',
                     TG_ARGV[0], cols_n) USING batch, TG_TABLE_NAME;
    ELSE
      EXECUTE format('INSERT INTO tessaly."导入行"("批次号", "表名", "行", "键", "修改前", "修改后") '
                     'SELECT $1, $2, n.tessaly_key, n.%I::text, json_build_array(%s)::text, json_build_array(%s)::text '
                     'FROM old_rows o JOIN new_rows n ON n.tessaly_key = o.tessaly_key ORDER BY n.tessaly_key',
                     TG_ARGV[0], cols_o, cols_n) USING batch, TG_TABLE_NAME;
    END IF;
    RETURN NULL;
  END IF;
  who_name := tessaly.operator_name(session_user);
  at_desk := tessaly.desk_name();
  IF TG_OP = 'INSERT' THEN
    INSERT INTO tessaly."操作日志"("时间", "操作员", "电脑", "表名", "键", "操作", "修改前", "修改后", "操作员姓名")
    SELECT stamp, who, at_desk, TG_TABLE_NAME, j ->> TG_ARGV[0], '新增', NULL,
           (j - '{tessaly_key,密码,连续失败,最后失败}'::text[])::text, who_name
      FROM new_rows n, LATERAL to_jsonb(n) j ORDER BY n.tessaly_key;
  ELSIF TG_OP = 'DELETE' THEN
    INSERT INTO tessaly."操作日志"("时间", "操作员", "电脑", "表名", "键", "操作", "修改前", "修改后", "操作员姓名")
    SELECT stamp, who, at_desk, TG_TABLE_NAME, j ->> TG_ARGV[0], '删除',
           (j - '{tessaly_key,密码,连续失败,最后失败}'::text[])::text, NULL, who_name
      FROM old_rows o, LATERAL to_jsonb(o) j ORDER BY o.tessaly_key;
  ELSE
    -- Rows are paired by the hidden key, which no operator may change; a row
    -- that still finds no partner (the owner changed a key) is recorded on
    -- its own side, never dropped. A change of nothing but secrets (a count
    -- of wrong passwords) is no change to record.
    IF NOT EXISTS (SELECT 1 FROM old_rows o FULL JOIN new_rows n ON n.tessaly_key = o.tessaly_key
                    WHERE (to_jsonb(o) - '{tessaly_key,密码,连续失败,最后失败}'::text[])
                          IS DISTINCT FROM (to_jsonb(n) - '{tessaly_key,密码,连续失败,最后失败}'::text[])) THEN
      RETURN NULL;
    END IF;
    INSERT INTO tessaly."操作日志"("时间", "操作员", "电脑", "表名", "键", "操作", "修改前", "修改后", "操作员姓名")
    SELECT stamp, who, at_desk, TG_TABLE_NAME, x.row_key, '修改', x.before::text, x.after::text, who_name
      FROM (SELECT coalesce(n.tessaly_key, o.tessaly_key) AS k,
                   coalesce(to_jsonb(n) ->> TG_ARGV[0], to_jsonb(o) ->> TG_ARGV[0]) AS row_key,
                   to_jsonb(o) - '{tessaly_key,密码,连续失败,最后失败}'::text[] AS before,
                   to_jsonb(n) - '{tessaly_key,密码,连续失败,最后失败}'::text[] AS after
              FROM old_rows o FULL JOIN new_rows n ON n.tessaly_key = o.tessaly_key) x
     WHERE x.before IS DISTINCT FROM x.after ORDER BY x.k;
  END IF;
  RETURN NULL;
END $$;

-- The hidden key pairs a row's before and after in the record: nobody but
-- the owner (a restore, a move) changes it. (A column grant would not do:
-- the program locks the tables it numbers, which takes the table's right.)
CREATE OR REPLACE FUNCTION tessaly.key_stays() RETURNS trigger
LANGUAGE plpgsql SET search_path = pg_catalog, pg_temp AS $$
BEGIN
  IF NEW.tessaly_key IS DISTINCT FROM OLD.tessaly_key
     AND NOT pg_has_role(session_user, (SELECT nspowner FROM pg_namespace WHERE nspname = 'tessaly'), 'MEMBER') THEN
    RAISE EXCEPTION 'tessaly: a row''s key is not changed' USING ERRCODE = 'insufficient_privilege';
  END IF;
  RETURN NEW;
END $$;

-- Three triggers a table (a trigger with the rows of its statement has one
-- event); the row by row one of earlier versions goes.
DO $$
DECLARE t record;
BEGIN
  FOR t IN SELECT * FROM (VALUES ('学员基本信息', '编号'), ('开班计划', '班次名称'), ('支出', 'tessaly_key'),
                                 ('学校列表', '学校'), ('缴费记录', '收据号'), ('操作员', '登录名'),
                                 ('课程科目', '科目'), ('教师', '姓名'), ('教室', '名称'), ('停课日', '日期'),
                                 ('课程', '课号'), ('成绩', '编号'), ('结业规则', '班次名称'), ('证书', '证书号')) AS w(tbl, key)
            WHERE to_regclass(format('tessaly.%I', w.tbl)) IS NOT NULL LOOP
    EXECUTE format('DROP TRIGGER IF EXISTS audit ON tessaly.%I', t.tbl);
    EXECUTE format('CREATE OR REPLACE TRIGGER audit_insert AFTER INSERT ON tessaly.%I REFERENCING NEW TABLE AS new_rows '
                   'FOR EACH STATEMENT EXECUTE FUNCTION tessaly.audit(%L)', t.tbl, t.key);
    EXECUTE format('CREATE OR REPLACE TRIGGER audit_update AFTER UPDATE ON tessaly.%I REFERENCING OLD TABLE AS old_rows '
                   'NEW TABLE AS new_rows FOR EACH STATEMENT EXECUTE FUNCTION tessaly.audit(%L)', t.tbl, t.key);
    EXECUTE format('CREATE OR REPLACE TRIGGER audit_delete AFTER DELETE ON tessaly.%I REFERENCING OLD TABLE AS old_rows '
                   'FOR EACH STATEMENT EXECUTE FUNCTION tessaly.audit(%L)', t.tbl, t.key);
    EXECUTE format('CREATE OR REPLACE TRIGGER key_stays BEFORE UPDATE OF tessaly_key ON tessaly.%I '
                   'FOR EACH ROW EXECUTE FUNCTION tessaly.key_stays()', t.tbl);
  END LOOP;
END $$;

-- A roll is marked as the lesson goes: a mark made or changed after the
-- lesson's day (by the server's calendar) is what the record keeps, with who
-- and what, keyed by the lesson's number and the student's 编号.
CREATE OR REPLACE FUNCTION tessaly.audit_marks() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE
  today date := (clock_timestamp() AT TIME ZONE current_setting('log_timezone'))::date;
BEGIN
  IF coalesce(current_setting('tessaly.bulk', true), '') = 'on'
     AND pg_has_role(session_user, (SELECT nspowner FROM pg_namespace WHERE nspname = 'tessaly'), 'MEMBER') THEN
    RETURN NULL;
  END IF;
  IF TG_OP = 'INSERT' THEN
    INSERT INTO tessaly."操作日志"("时间", "操作员", "电脑", "表名", "键", "操作", "修改前", "修改后", "操作员姓名")
    SELECT tessaly.server_time(), session_user, tessaly.desk_name(), '考勤', n."课号" || '/' || n."编号", '新增', NULL,
           jsonb_build_object('课号', n."课号", '编号', n."编号", '状态', n."状态", '备注', n."备注")::text,
           tessaly.operator_name(session_user)
      FROM new_rows n JOIN tessaly."课程" l ON l."课号" = n."课号"
     WHERE l."日期" < today ORDER BY n.tessaly_key;
  ELSE
    INSERT INTO tessaly."操作日志"("时间", "操作员", "电脑", "表名", "键", "操作", "修改前", "修改后", "操作员姓名")
    SELECT tessaly.server_time(), session_user, tessaly.desk_name(), '考勤', n."课号" || '/' || n."编号", '修改',
           jsonb_build_object('课号', o."课号", '编号', o."编号", '状态', o."状态", '备注', o."备注")::text,
           jsonb_build_object('课号', n."课号", '编号', n."编号", '状态', n."状态", '备注', n."备注")::text,
           tessaly.operator_name(session_user)
      FROM new_rows n JOIN old_rows o ON o.tessaly_key = n.tessaly_key JOIN tessaly."课程" l ON l."课号" = n."课号"
     WHERE l."日期" < today AND (o."状态", o."备注", o."课号", o."编号") IS DISTINCT FROM (n."状态", n."备注", n."课号", n."编号")
     ORDER BY n.tessaly_key;
  END IF;
  RETURN NULL;
END $$;
DO $$
BEGIN
  IF to_regclass('tessaly."考勤"') IS NOT NULL THEN
    CREATE OR REPLACE TRIGGER audit_insert AFTER INSERT ON tessaly."考勤" REFERENCING NEW TABLE AS new_rows
      FOR EACH STATEMENT EXECUTE FUNCTION tessaly.audit_marks();
    CREATE OR REPLACE TRIGGER audit_update AFTER UPDATE ON tessaly."考勤" REFERENCING OLD TABLE AS old_rows NEW TABLE AS new_rows
      FOR EACH STATEMENT EXECUTE FUNCTION tessaly.audit_marks();
    CREATE OR REPLACE TRIGGER key_stays BEFORE UPDATE OF tessaly_key ON tessaly."考勤"
      FOR EACH ROW EXECUTE FUNCTION tessaly.key_stays();
  END IF;
END $$;

-- What the attendance figures read instead of every mark: each lesson's
-- marks counted by kind, and each student's longest run of 缺勤 in each
-- class with the day it ended. The server keeps them by its own triggers,
-- whoever writes a mark or moves a lesson; nobody writes them otherwise.
-- Every writer of marks or lessons first takes the runs' lock, so a run is
-- counted again only after the other desks' marks are in.
CREATE OR REPLACE FUNCTION tessaly.absence_runs(nums text[], classes text[]) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE
  -- A run is the 缺勤 marks with as many other marks before them; of two
  -- runs as long, the later.
  runs constant text := 'INSERT INTO tessaly."缺勤连续" ("编号", "班次名称", "最长", "最后日期") '
    'SELECT DISTINCT ON ("编号", "班次名称") "编号", "班次名称", n, last FROM ('
    'SELECT "编号", "班次名称", count(*) AS n, max("日期") AS last FROM ('
    'SELECT k."编号", l."班次名称", l."日期", k."状态", '
    'sum(CASE WHEN k."状态" IS NOT DISTINCT FROM ''缺勤'' THEN 0 ELSE 1 END) OVER (PARTITION BY k."编号", l."班次名称" '
    'ORDER BY l."日期", l."开始", l."课号" ROWS UNBOUNDED PRECEDING) AS g FROM %s '
    'WHERE coalesce(l."停课", 0) = 0 AND k."编号" IS NOT NULL AND l."班次名称" IS NOT NULL) x '
    'WHERE "状态" = ''缺勤'' GROUP BY 1, 2, g) y ORDER BY "编号", "班次名称", n DESC, last DESC';
BEGIN
  IF nums IS NULL OR cardinality(nums) > 20000 THEN
    -- Everybody's (a whole school copied in, or marks of that many
    -- students and classes at once: one pass over all is cheaper).
    DELETE FROM tessaly."缺勤连续";
    EXECUTE format(runs, 'tessaly."考勤" k JOIN tessaly."课程" l ON l."课号" = k."课号"');
  ELSE
    DELETE FROM tessaly."缺勤连续" r USING unnest(nums, classes) AS p(n, c) WHERE r."编号" = p.n AND r."班次名称" = p.c;
    EXECUTE format(runs, 'unnest($1, $2) AS p(n, c) JOIN tessaly."课程" l ON l."班次名称" = p.c '
                         'JOIN tessaly."考勤" k ON k."课号" = l."课号" AND k."编号" = p.n') USING nums, classes;
  END IF;
END $$;

CREATE OR REPLACE FUNCTION tessaly.attendance_lock() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
BEGIN
  LOCK TABLE tessaly."缺勤连续" IN SHARE ROW EXCLUSIVE MODE;
  RETURN NULL;
END $$;

CREATE OR REPLACE FUNCTION tessaly.marks_summed() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE
  nums text[];
  classes text[];
BEGIN
  IF TG_OP <> 'DELETE' THEN
    INSERT INTO tessaly."出勤汇总" AS s ("课号", "到", "迟到", "请假", "缺勤")
    SELECT "课号", count(*) FILTER (WHERE "状态" = '到'), count(*) FILTER (WHERE "状态" = '迟到'),
           count(*) FILTER (WHERE "状态" = '请假'), count(*) FILTER (WHERE "状态" = '缺勤')
      FROM new_rows WHERE "课号" IS NOT NULL GROUP BY "课号" ORDER BY "课号"
    ON CONFLICT ("课号") DO UPDATE SET "到" = s."到" + excluded."到", "迟到" = s."迟到" + excluded."迟到",
      "请假" = s."请假" + excluded."请假", "缺勤" = s."缺勤" + excluded."缺勤";
  END IF;
  IF TG_OP <> 'INSERT' THEN
    UPDATE tessaly."出勤汇总" s SET "到" = s."到" - o."到", "迟到" = s."迟到" - o."迟到", "请假" = s."请假" - o."请假",
           "缺勤" = s."缺勤" - o."缺勤"
      FROM (SELECT "课号", count(*) FILTER (WHERE "状态" = '到') AS "到", count(*) FILTER (WHERE "状态" = '迟到') AS "迟到",
                   count(*) FILTER (WHERE "状态" = '请假') AS "请假", count(*) FILTER (WHERE "状态" = '缺勤') AS "缺勤"
              FROM old_rows WHERE "课号" IS NOT NULL GROUP BY "课号") o
     WHERE s."课号" = o."课号";
  END IF;
  -- The students and classes of the marks the statement touched.
  EXECUTE format('SELECT array_agg(n), array_agg(c) FROM (SELECT DISTINCT k."编号" AS n, l."班次名称" AS c '
                 'FROM %s k JOIN tessaly."课程" l ON l."课号" = k."课号") p',
                 CASE TG_OP WHEN 'INSERT' THEN 'new_rows' WHEN 'DELETE' THEN 'old_rows'
                   ELSE '(SELECT "编号", "课号" FROM new_rows UNION SELECT "编号", "课号" FROM old_rows)' END)
    INTO nums, classes;
  IF nums IS NOT NULL THEN
    PERFORM tessaly.absence_runs(nums, classes);
  END IF;
  RETURN NULL;
END $$;

-- A lesson moved, cancelled, held again, added or taken away changes the
-- order or the set of its students' marks in their class.
CREATE OR REPLACE FUNCTION tessaly.lessons_summed() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE
  nums text[];
  classes text[];
BEGIN
  IF TG_OP <> 'UPDATE' THEN
    EXECUTE format('SELECT array_agg(n), array_agg(c) FROM (SELECT DISTINCT k."编号" AS n, l."班次名称" AS c '
                   'FROM %s l JOIN tessaly."考勤" k ON k."课号" = l."课号") p',
                   CASE TG_OP WHEN 'INSERT' THEN 'new_rows' ELSE 'old_rows' END)
      INTO nums, classes;
  ELSE
    SELECT array_agg(n), array_agg(c) INTO nums, classes FROM (SELECT DISTINCT k."编号" AS n, l.c
      FROM (SELECT x."课号", x."班次名称" AS c FROM old_rows o JOIN new_rows n ON n.tessaly_key = o.tessaly_key,
                   LATERAL (VALUES (o."课号", o."班次名称"), (n."课号", n."班次名称")) AS x("课号", "班次名称")
             WHERE (o."课号", o."班次名称", o."日期", o."开始", coalesce(o."停课", 0))
                   IS DISTINCT FROM (n."课号", n."班次名称", n."日期", n."开始", coalesce(n."停课", 0))) l
      JOIN tessaly."考勤" k ON k."课号" = l."课号") p;
  END IF;
  IF nums IS NOT NULL THEN
    PERFORM tessaly.absence_runs(nums, classes);
  END IF;
  RETURN NULL;
END $$;

DO $$
DECLARE
  made boolean := to_regclass('tessaly."缺勤连续"') IS NULL;
BEGIN
  IF to_regclass('tessaly."考勤"') IS NULL OR to_regclass('tessaly."课程"') IS NULL THEN
    RETURN;
  END IF;
  CREATE TABLE IF NOT EXISTS tessaly."出勤汇总" ("课号" integer PRIMARY KEY, "到" integer NOT NULL DEFAULT 0,
    "迟到" integer NOT NULL DEFAULT 0, "请假" integer NOT NULL DEFAULT 0, "缺勤" integer NOT NULL DEFAULT 0);
  CREATE TABLE IF NOT EXISTS tessaly."缺勤连续" ("编号" text NOT NULL, "班次名称" text NOT NULL, "最长" integer NOT NULL,
    "最后日期" date, PRIMARY KEY ("编号", "班次名称"));
  CREATE INDEX IF NOT EXISTS "缺勤连续_最长" ON tessaly."缺勤连续" ("最长");
  CREATE INDEX IF NOT EXISTS "缺勤连续_班次" ON tessaly."缺勤连续" ("班次名称", "最长");
  CREATE INDEX IF NOT EXISTS "课程_出勤" ON tessaly."课程" ("日期") INCLUDE ("停课", "课号");
  CREATE OR REPLACE TRIGGER summary_lock BEFORE INSERT OR UPDATE OR DELETE ON tessaly."考勤"
    FOR EACH STATEMENT EXECUTE FUNCTION tessaly.attendance_lock();
  CREATE OR REPLACE TRIGGER summary_insert AFTER INSERT ON tessaly."考勤" REFERENCING NEW TABLE AS new_rows
    FOR EACH STATEMENT EXECUTE FUNCTION tessaly.marks_summed();
  CREATE OR REPLACE TRIGGER summary_update AFTER UPDATE ON tessaly."考勤" REFERENCING OLD TABLE AS old_rows NEW TABLE AS new_rows
    FOR EACH STATEMENT EXECUTE FUNCTION tessaly.marks_summed();
  CREATE OR REPLACE TRIGGER summary_delete AFTER DELETE ON tessaly."考勤" REFERENCING OLD TABLE AS old_rows
    FOR EACH STATEMENT EXECUTE FUNCTION tessaly.marks_summed();
  CREATE OR REPLACE TRIGGER summary_lock BEFORE INSERT OR UPDATE OR DELETE ON tessaly."课程"
    FOR EACH STATEMENT EXECUTE FUNCTION tessaly.attendance_lock();
  CREATE OR REPLACE TRIGGER summary_insert AFTER INSERT ON tessaly."课程" REFERENCING NEW TABLE AS new_rows
    FOR EACH STATEMENT EXECUTE FUNCTION tessaly.lessons_summed();
  CREATE OR REPLACE TRIGGER summary_update AFTER UPDATE ON tessaly."课程" REFERENCING OLD TABLE AS old_rows NEW TABLE AS new_rows
    FOR EACH STATEMENT EXECUTE FUNCTION tessaly.lessons_summed();
  CREATE OR REPLACE TRIGGER summary_delete AFTER DELETE ON tessaly."课程" REFERENCING OLD TABLE AS old_rows
    FOR EACH STATEMENT EXECUTE FUNCTION tessaly.lessons_summed();
  IF made THEN
    LOCK TABLE tessaly."缺勤连续" IN SHARE ROW EXCLUSIVE MODE;
    DELETE FROM tessaly."出勤汇总";
    INSERT INTO tessaly."出勤汇总" ("课号", "到", "迟到", "请假", "缺勤")
    SELECT "课号", count(*) FILTER (WHERE "状态" = '到'), count(*) FILTER (WHERE "状态" = '迟到'),
           count(*) FILTER (WHERE "状态" = '请假'), count(*) FILTER (WHERE "状态" = '缺勤')
      FROM tessaly."考勤" WHERE "课号" IS NOT NULL GROUP BY "课号";
    PERFORM tessaly.absence_runs(NULL, NULL);
  END IF;
  IF EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'tessaly_admin') THEN
    GRANT SELECT ON tessaly."出勤汇总", tessaly."缺勤连续" TO tessaly_admin, tessaly_finance, tessaly_desk;
  END IF;
END $$;

-- A certificate keeps its number, its student, class and day, and stays
-- in the register: nobody deletes one, nor makes a voided one valid again.
CREATE OR REPLACE FUNCTION tessaly.certificate_stays() RETURNS trigger
LANGUAGE plpgsql SET search_path = pg_catalog, pg_temp AS $$
BEGIN
  IF TG_OP = 'DELETE' THEN
    RAISE EXCEPTION 'tessaly: a certificate stays in the register' USING ERRCODE = 'restrict_violation';
  END IF;
  IF (OLD."证书号", OLD."年份", OLD."序号", OLD."编号", OLD."班次名称", OLD."发证日期")
       IS DISTINCT FROM (NEW."证书号", NEW."年份", NEW."序号", NEW."编号", NEW."班次名称", NEW."发证日期")
     OR (coalesce(OLD."作废", 0) <> 0 AND coalesce(NEW."作废", 0) = 0) THEN
    RAISE EXCEPTION 'tessaly: a certificate keeps its number' USING ERRCODE = 'restrict_violation';
  END IF;
  RETURN NEW;
END $$;
DO $$
BEGIN
  IF to_regclass('tessaly."证书"') IS NOT NULL THEN
    CREATE OR REPLACE TRIGGER certificate_stays BEFORE UPDATE OR DELETE ON tessaly."证书"
      FOR EACH ROW EXECUTE FUNCTION tessaly.certificate_stays();
  END IF;
END $$;

-- A student's photo (学员照片) is recorded as the other rows are, keyed by the
-- student's 编号, but without the picture's bytes: its size, its SHA-256
-- (摘要) and the file it came from stand for them. A change of the bytes
-- alone is still a change.
CREATE OR REPLACE FUNCTION tessaly.audit_photos() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE
  stamp text := tessaly.server_time();
  who_name text;
  at_desk text;
BEGIN
  IF coalesce(current_setting('tessaly.bulk', true), '') = 'on'
     AND pg_has_role(session_user, (SELECT nspowner FROM pg_namespace WHERE nspname = 'tessaly'), 'MEMBER') THEN
    RETURN NULL;
  END IF;
  who_name := tessaly.operator_name(session_user);
  at_desk := tessaly.desk_name();
  IF TG_OP = 'INSERT' THEN
    INSERT INTO tessaly."操作日志"("时间", "操作员", "电脑", "表名", "键", "操作", "修改前", "修改后", "操作员姓名")
    SELECT stamp, session_user, at_desk, TG_TABLE_NAME, n."编号", '新增', NULL,
           (to_jsonb(n) - '{tessaly_key,照片}'::text[])::text, who_name
      FROM new_rows n ORDER BY n.tessaly_key;
  ELSIF TG_OP = 'DELETE' THEN
    INSERT INTO tessaly."操作日志"("时间", "操作员", "电脑", "表名", "键", "操作", "修改前", "修改后", "操作员姓名")
    SELECT stamp, session_user, at_desk, TG_TABLE_NAME, o."编号", '删除',
           (to_jsonb(o) - '{tessaly_key,照片}'::text[])::text, NULL, who_name
      FROM old_rows o ORDER BY o.tessaly_key;
  ELSE
    INSERT INTO tessaly."操作日志"("时间", "操作员", "电脑", "表名", "键", "操作", "修改前", "修改后", "操作员姓名")
    SELECT stamp, session_user, at_desk, TG_TABLE_NAME, coalesce(n."编号", o."编号"), '修改',
           (to_jsonb(o) - '{tessaly_key,照片}'::text[])::text, (to_jsonb(n) - '{tessaly_key,照片}'::text[])::text, who_name
      FROM old_rows o FULL JOIN new_rows n ON n.tessaly_key = o.tessaly_key
     WHERE o.tessaly_key IS NULL OR n.tessaly_key IS NULL OR (to_jsonb(o) - 'tessaly_key') IS DISTINCT FROM (to_jsonb(n) - 'tessaly_key')
     ORDER BY coalesce(n.tessaly_key, o.tessaly_key);
  END IF;
  RETURN NULL;
END $$;
REVOKE ALL ON FUNCTION tessaly.audit_photos() FROM PUBLIC;
DO $$
BEGIN
  IF to_regclass('tessaly."学员照片"') IS NOT NULL THEN
    CREATE OR REPLACE TRIGGER audit_insert AFTER INSERT ON tessaly."学员照片" REFERENCING NEW TABLE AS new_rows
      FOR EACH STATEMENT EXECUTE FUNCTION tessaly.audit_photos();
    CREATE OR REPLACE TRIGGER audit_update AFTER UPDATE ON tessaly."学员照片" REFERENCING OLD TABLE AS old_rows NEW TABLE AS new_rows
      FOR EACH STATEMENT EXECUTE FUNCTION tessaly.audit_photos();
    CREATE OR REPLACE TRIGGER audit_delete AFTER DELETE ON tessaly."学员照片" REFERENCING OLD TABLE AS old_rows
      FOR EACH STATEMENT EXECUTE FUNCTION tessaly.audit_photos();
    CREATE OR REPLACE TRIGGER key_stays BEFORE UPDATE OF tessaly_key ON tessaly."学员照片"
      FOR EACH ROW EXECUTE FUNCTION tessaly.key_stays();
  END IF;
END $$;

-- An event that is no row change (a login, a backup, a restore …), in the
-- name of whoever is logged in: nobody can put an event on someone else, nor
-- set its time. Only the program's own kinds of event.
CREATE OR REPLACE FUNCTION tessaly.record_event(action text, tbl text, row_key text, detail text) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
BEGIN
  IF action IS NULL OR action NOT IN ('登录', '切换操作员', '启用操作员', '停用操作员', '修改密码', '备份', '自动备份',
                                      '恢复', '导入', '撤销导入', '学校信息', '证书编号前缀', '结业要求', '证书纸张') THEN
    RAISE EXCEPTION 'tessaly: % is not an event', action USING ERRCODE = 'invalid_parameter_value';
  END IF;
  -- A change of the school's settings is told only by one who may make it.
  IF action IN ('学校信息', '证书编号前缀', '结业要求', '证书纸张')
     AND NOT has_table_privilege(session_user, 'tessaly."系统参数"', 'UPDATE') THEN
    RAISE EXCEPTION 'tessaly: % may not tell of a change of the settings', session_user USING ERRCODE = 'insufficient_privilege';
  END IF;
  -- An import's entry points at its rows: only at the batch this very
  -- transaction made, and once.
  IF tbl = '导入行' AND (action <> '导入' OR row_key !~ '^[0-9]{1,18}$'
     OR NOT EXISTS (SELECT 1 FROM tessaly."导入批次" b WHERE b."批次号" = row_key::bigint AND b.xmin = pg_current_xact_id()::xid)
     OR EXISTS (SELECT 1 FROM tessaly."操作日志" l WHERE l."表名" = '导入行' AND l."键" = row_key AND l."操作" = '导入')) THEN
    RAISE EXCEPTION 'tessaly: no import % of this transaction to record', row_key USING ERRCODE = 'insufficient_privilege';
  END IF;
  INSERT INTO tessaly."操作日志"("时间", "操作员", "电脑", "表名", "键", "操作", "修改后", "操作员姓名")
  VALUES (tessaly.server_time(), session_user, tessaly.desk_name(),
          left(tbl, 100), left(row_key, 200), action, left(detail, 4000), tessaly.operator_name(session_user));
END $$;

-- An import's rows are in the record only through its entry: a batch that
-- kept rows is refused at commit without one.
CREATE OR REPLACE FUNCTION tessaly.import_recorded() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
BEGIN
  IF EXISTS (SELECT 1 FROM tessaly."导入行" r WHERE r."批次号" = NEW."批次号" AND r."键" IS NOT NULL)
     AND NOT EXISTS (SELECT 1 FROM tessaly."操作日志" l WHERE l."表名" = '导入行' AND l."键" = NEW."批次号"::text
                      AND l."操作" = '导入')
     AND NOT (coalesce(current_setting('tessaly.bulk', true), '') = 'on'
              AND pg_has_role(session_user, (SELECT nspowner FROM pg_namespace WHERE nspname = 'tessaly'), 'MEMBER')) THEN
    RAISE EXCEPTION 'tessaly: import % kept rows without its entry in the record', NEW."批次号" USING ERRCODE = 'insufficient_privilege';
  END IF;
  RETURN NULL;
END $$;
DO $$
BEGIN
  IF to_regclass('tessaly."导入批次"') IS NOT NULL THEN
    DROP TRIGGER IF EXISTS import_recorded ON tessaly."导入批次";
    CREATE CONSTRAINT TRIGGER import_recorded AFTER INSERT ON tessaly."导入批次" DEFERRABLE INITIALLY DEFERRED
      FOR EACH ROW EXECUTE FUNCTION tessaly.import_recorded();
  END IF;
END $$;

-- Whether the program asks for an operator: readable before a login.
CREATE OR REPLACE FUNCTION tessaly.operators_on() RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
  SELECT coalesce((SELECT "值" = '1' FROM tessaly."系统参数" WHERE "名称" = '启用操作员' LIMIT 1), false)
$$;

-- The school's name, for the login window before anyone is logged in.
CREATE OR REPLACE FUNCTION tessaly.school_name() RETURNS text
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
  SELECT "值" FROM tessaly."系统参数" WHERE "名称" = '学校名称' LIMIT 1
$$;

-- Wrong passwords are counted only as the server itself saw them: each is
-- a connection as that role that the server refused, read from the
-- server's own log (server-roles.sql makes tessaly.refused_logins, which
-- alone may read it). Whoever calls login_failed adds nothing the log does
-- not show, so the gate alone can neither make anyone wait nor write a
-- failure into the record. Each refusal is kept once (its time and process),
-- and nothing here is a row that a caller's open transaction could hold
-- against a login or a password change.
CREATE TABLE IF NOT EXISTS tessaly."登录失败" (
  "登录名" text NOT NULL, "时间" timestamptz NOT NULL, "进程" integer NOT NULL, "地址" text,
  "停用" boolean NOT NULL DEFAULT false,
  PRIMARY KEY ("登录名", "时间", "进程"));
-- Since when each login's count runs: its last login, or the password an
-- administrator gave it.
CREATE TABLE IF NOT EXISTS tessaly."登录清零" ("登录名" text PRIMARY KEY, "时间" timestamptz NOT NULL);
REVOKE ALL ON tessaly."登录失败", tessaly."登录清零" FROM PUBLIC;

-- After two wrong passwords in a row, each further one makes the next try
-- wait longer (1, 2, 4 … 60 seconds), by the server's clock.
CREATE OR REPLACE FUNCTION tessaly.login_delay(failures integer) RETURNS integer
LANGUAGE sql IMMUTABLE SET search_path = pg_catalog, pg_temp AS $$
  SELECT CASE WHEN coalesce(failures, 0) < 3 THEN 0 ELSE least(60, (2 ^ least(failures - 3, 6))::integer) END
$$;

CREATE OR REPLACE FUNCTION tessaly.login_failures(login text, OUT failures integer, OUT last_failure timestamptz)
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
  SELECT count(*)::integer, max(f."时间") FROM tessaly."登录失败" f
   WHERE f."登录名" = login AND NOT f."停用"
     AND f."时间" > coalesce((SELECT c."时间" FROM tessaly."登录清零" c WHERE c."登录名" = login), '-infinity')
$$;

CREATE OR REPLACE FUNCTION tessaly.login_wait(login text) RETURNS integer
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
  SELECT coalesce(greatest(0, ceil(tessaly.login_delay(f.failures)
                                   - extract(epoch FROM clock_timestamp() - f.last_failure))::integer), 0)
    FROM tessaly.login_failures(login) f
$$;

-- A login the server refused: the refusals of that role the server's log
-- shows and nobody has counted yet are counted and recorded, each with the
-- address the server saw. The log is written a moment after the refusal,
-- so it is looked at for up to a second. A disabled operator's right
-- password (refused as NOLOGIN) is recorded, not counted. Returns the count
-- of wrong passwords in a row.
CREATE OR REPLACE FUNCTION tessaly.login_failed(login text, disabled boolean) RETURNS integer
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp SET lock_timeout = '1s' AS $$
DECLARE
  r record;
  seen integer := 0;
  n integer;
  known boolean := EXISTS (SELECT 1 FROM tessaly."操作员" WHERE "登录名" = login);
BEGIN
  IF login IS NULL OR to_regprocedure('tessaly.refused_logins(text,text,timestamp with time zone)') IS NULL THEN
    RETURN (tessaly.login_failures(login)).failures;
  END IF;
  FOR attempt IN 1..20 LOOP
    -- A name that is no operator may be refused either way (no such role).
    FOR r IN SELECT * FROM tessaly.refused_logins(login, CASE WHEN disabled THEN '28000' ELSE '28P01' END,
                                                  now() - interval '2 minutes')
             UNION SELECT * FROM tessaly.refused_logins(login, '28000', now() - interval '2 minutes') WHERE NOT known LOOP
      BEGIN
        INSERT INTO tessaly."登录失败"("登录名", "时间", "进程", "地址", "停用")
        VALUES (login, r.at, r.pid, r.address, disabled) ON CONFLICT DO NOTHING;
        IF FOUND THEN
          seen := seen + 1;
          n := (tessaly.login_failures(login)).failures;
          INSERT INTO tessaly."操作日志"("时间", "操作员", "电脑", "表名", "键", "操作", "修改后", "操作员姓名")
          VALUES (to_char(r.at AT TIME ZONE current_setting('log_timezone'), 'YYYY-MM-DD HH24:MI:SS.MS'),
                  session_user, left(coalesce(r.address, '本机'), 200), '操作员', left(login, 200), '登录失败',
                  CASE WHEN NOT known THEN '没有这个操作员' WHEN disabled THEN '已停用'
                       ELSE '密码不对（连续第' || n || '次）' END,
                  tessaly.operator_name(session_user));
        END IF;
      EXCEPTION WHEN lock_not_available THEN
        NULL; -- another session holds this very refusal: it counts it
      END;
    END LOOP;
    EXIT WHEN seen > 0;
    PERFORM pg_sleep(0.05);
  END LOOP;
  RETURN (tessaly.login_failures(login)).failures;
END $$;

-- A login that succeeded clears the count of the one who logged in, and
-- nobody else's; a password changed outside the program since the last
-- look (ALTER ROLE at psql) is recorded now, in its owner's name.
CREATE OR REPLACE FUNCTION tessaly.login_succeeded() RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE changed text;
BEGIN
  INSERT INTO tessaly."登录清零"("登录名", "时间") VALUES (session_user, clock_timestamp())
  ON CONFLICT ("登录名") DO UPDATE SET "时间" = EXCLUDED."时间";
  UPDATE tessaly."操作员" SET "连续失败" = 0 WHERE "登录名" = session_user AND coalesce("连续失败", 0) <> 0;
  IF to_regprocedure('tessaly.passwords_changed_outside()') IS NOT NULL THEN
    FOR changed IN SELECT * FROM tessaly.passwords_changed_outside() LOOP
      INSERT INTO tessaly."操作日志"("时间", "操作员", "电脑", "表名", "键", "操作", "修改后", "操作员姓名")
      VALUES (tessaly.server_time(), changed, '服务器', '操作员', changed, '修改密码',
              '在本程序以外修改（如 psql），发现于 ' || session_user || ' 登录时', tessaly.operator_name(changed));
    END LOOP;
  END IF;
END $$;

-- A restore replaces the school's payments and the rolls' marks with the
-- backup's. Nobody deletes those otherwise (a payment is voided, a mark
-- changed), so the groups have no DELETE on them; an administrator's
-- restore clears them here, a payment's rows going into the record as its
-- trigger writes them.
DROP FUNCTION IF EXISTS tessaly.restore_clear_payments();
CREATE OR REPLACE FUNCTION tessaly.restore_clear(tbl text) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
BEGIN
  IF tbl IS NULL OR tbl NOT IN ('缴费记录', '考勤') THEN
    RAISE EXCEPTION 'tessaly: % is not cleared by a restore', tbl USING ERRCODE = 'invalid_parameter_value';
  END IF;
  IF NOT pg_has_role(session_user, (SELECT nspowner FROM pg_namespace WHERE nspname = 'tessaly'), 'MEMBER')
     AND NOT (EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'tessaly_admin')
              AND pg_has_role(session_user, 'tessaly_admin', 'MEMBER')) THEN
    RAISE EXCEPTION 'tessaly: only 管理员 restore' USING ERRCODE = 'insufficient_privilege';
  END IF;
  EXECUTE format('DELETE FROM tessaly.%I', tbl);
END $$;

REVOKE ALL ON FUNCTION tessaly.school_name(), tessaly.desk_name(), tessaly.server_time(), tessaly.login_failures(text),
  tessaly.restore_clear(text), tessaly.key_stays(), tessaly.import_recorded(), tessaly.audit_marks(), tessaly.absence_runs(text[], text[]),
  tessaly.attendance_lock(), tessaly.marks_summed(), tessaly.lessons_summed(), tessaly.certificate_stays(), tessaly.operator_name(text),
  tessaly.audit(), tessaly.record_event(text, text, text, text),
  tessaly.operators_on(), tessaly.login_delay(integer), tessaly.login_wait(text), tessaly.login_failed(text, boolean),
  tessaly.login_succeeded() FROM PUBLIC;
