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
CREATE OR REPLACE VIEW public."操作日志" AS
  SELECT "时间", "操作员", "电脑", "表名", "键", "操作", "修改前", "修改后", "操作员姓名" FROM tessaly."操作日志";

-- The desk's name as the program sets it (information, not proof), else the
-- client's address.
CREATE OR REPLACE FUNCTION tessaly.desk_name() RETURNS text
LANGUAGE sql STABLE SET search_path = pg_catalog, pg_temp AS $$
  SELECT left(coalesce(nullif(current_setting('tessaly.desk', true), ''), host(inet_client_addr()), 'local'), 200)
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
  stamp text := to_char(clock_timestamp(), 'YYYY-MM-DD HH24:MI:SS.MS');
  who text := session_user;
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
    SELECT stamp, who, at_desk, TG_TABLE_NAME, j ->> TG_ARGV[0], '新增', NULL,
           (j - '{tessaly_key,密码,连续失败,最后失败}'::text[])::text, who_name
      FROM new_rows n, LATERAL to_jsonb(n) j ORDER BY n.tessaly_key;
  ELSIF TG_OP = 'DELETE' THEN
    INSERT INTO tessaly."操作日志"("时间", "操作员", "电脑", "表名", "键", "操作", "修改前", "修改后", "操作员姓名")
    SELECT stamp, who, at_desk, TG_TABLE_NAME, j ->> TG_ARGV[0], '删除',
           (j - '{tessaly_key,密码,连续失败,最后失败}'::text[])::text, NULL, who_name
      FROM old_rows o, LATERAL to_jsonb(o) j ORDER BY o.tessaly_key;
  ELSE
    -- A change of nothing but secrets (a count of wrong passwords) is no
    -- change to record.
    IF NOT EXISTS (SELECT 1 FROM old_rows o JOIN new_rows n ON n.tessaly_key = o.tessaly_key
                    WHERE to_jsonb(o) - '{tessaly_key,密码,连续失败,最后失败}'::text[]
                          <> to_jsonb(n) - '{tessaly_key,密码,连续失败,最后失败}'::text[]) THEN
      RETURN NULL;
    END IF;
    INSERT INTO tessaly."操作日志"("时间", "操作员", "电脑", "表名", "键", "操作", "修改前", "修改后", "操作员姓名")
    SELECT stamp, who, at_desk, TG_TABLE_NAME, x.row_key, '修改', x.before::text, x.after::text, who_name
      FROM (SELECT n.tessaly_key, to_jsonb(n) ->> TG_ARGV[0] AS row_key,
                   to_jsonb(o) - '{tessaly_key,密码,连续失败,最后失败}'::text[] AS before,
                   to_jsonb(n) - '{tessaly_key,密码,连续失败,最后失败}'::text[] AS after
              FROM old_rows o JOIN new_rows n ON n.tessaly_key = o.tessaly_key) x
     WHERE x.before <> x.after ORDER BY x.tessaly_key;
  END IF;
  RETURN NULL;
END $$;

-- Three triggers a table (a trigger with the rows of its statement has one
-- event); the row by row one of earlier versions goes.
DO $$
DECLARE t record;
BEGIN
  FOR t IN SELECT * FROM (VALUES ('学员基本信息', '编号'), ('开班计划', '班次名称'), ('支出', 'tessaly_key'),
                                 ('学校列表', '学校'), ('缴费记录', '收据号'), ('操作员', '登录名')) AS w(tbl, key) LOOP
    EXECUTE format('DROP TRIGGER IF EXISTS audit ON tessaly.%I', t.tbl);
    EXECUTE format('CREATE OR REPLACE TRIGGER audit_insert AFTER INSERT ON tessaly.%I REFERENCING NEW TABLE AS new_rows '
                   'FOR EACH STATEMENT EXECUTE FUNCTION tessaly.audit(%L)', t.tbl, t.key);
    EXECUTE format('CREATE OR REPLACE TRIGGER audit_update AFTER UPDATE ON tessaly.%I REFERENCING OLD TABLE AS old_rows '
                   'NEW TABLE AS new_rows FOR EACH STATEMENT EXECUTE FUNCTION tessaly.audit(%L)', t.tbl, t.key);
    EXECUTE format('CREATE OR REPLACE TRIGGER audit_delete AFTER DELETE ON tessaly.%I REFERENCING OLD TABLE AS old_rows '
                   'FOR EACH STATEMENT EXECUTE FUNCTION tessaly.audit(%L)', t.tbl, t.key);
  END LOOP;
END $$;

-- An event that is no row change (a login, a backup, a restore …), in the
-- name of whoever is logged in: nobody can put an event on someone else, nor
-- set its time. Only the program's own kinds of event.
CREATE OR REPLACE FUNCTION tessaly.record_event(action text, tbl text, row_key text, detail text) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
BEGIN
  IF action IS NULL OR action NOT IN ('登录', '切换操作员', '启用操作员', '停用操作员', '修改密码', '备份', '自动备份',
                                      '恢复', '导入', '撤销导入', '学校信息') THEN
    RAISE EXCEPTION 'tessaly: % is not an event', action USING ERRCODE = 'invalid_parameter_value';
  END IF;
  INSERT INTO tessaly."操作日志"("时间", "操作员", "电脑", "表名", "键", "操作", "修改后", "操作员姓名")
  VALUES (to_char(clock_timestamp(), 'YYYY-MM-DD HH24:MI:SS.MS'), session_user, tessaly.desk_name(),
          left(tbl, 100), left(row_key, 200), action, left(detail, 4000), tessaly.operator_name(session_user));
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

-- Wrong passwords in a row, counted at the server: after two, each further
-- one makes the next try wait longer (1, 2, 4 … 60 seconds). The wait is
-- judged by the server's clock in UTC, which no client's time zone moves.
CREATE OR REPLACE FUNCTION tessaly.login_delay(failures integer) RETURNS integer
LANGUAGE sql IMMUTABLE SET search_path = pg_catalog, pg_temp AS $$
  SELECT CASE WHEN coalesce(failures, 0) < 3 THEN 0 ELSE least(60, (2 ^ least(failures - 3, 6))::integer) END
$$;

CREATE OR REPLACE FUNCTION tessaly.login_wait(login text) RETURNS integer
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
  SELECT coalesce((
    -- The failure is kept to the second and may have come at its end: the
    -- time since is counted from there, so no wait is cut short.
    SELECT greatest(0, tessaly.login_delay("连续失败")
                       - greatest(0, floor(extract(epoch FROM (now() AT TIME ZONE 'UTC')
                                                   - to_timestamp("最后失败", 'YYYY-MM-DD HH24:MI:SS')::timestamp))::integer - 1))
    FROM tessaly."操作员" WHERE "登录名" = login AND "最后失败" ~ '^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$'
      AND to_timestamp("最后失败", 'YYYY-MM-DD HH24:MI:SS')::timestamp <= (now() AT TIME ZONE 'UTC')
    LIMIT 1), 0)
$$;

-- A login the server refused: one more in the count, and the record.
-- Returns the count (0 for a name that is no operator). A disabled
-- operator's right password is recorded, not counted.
CREATE OR REPLACE FUNCTION tessaly.login_failed(login text, disabled boolean) RETURNS integer
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE n integer;
BEGIN
  IF disabled THEN
    SELECT coalesce("连续失败", 0) INTO n FROM tessaly."操作员" WHERE "登录名" = login;
  ELSE
    UPDATE tessaly."操作员" SET "连续失败" = coalesce("连续失败", 0) + 1,
                                  "最后失败" = to_char(now() AT TIME ZONE 'UTC', 'YYYY-MM-DD HH24:MI:SS')
     WHERE "登录名" = login RETURNING "连续失败" INTO n;
  END IF;
  INSERT INTO tessaly."操作日志"("时间", "操作员", "电脑", "表名", "键", "操作", "修改后", "操作员姓名")
  VALUES (to_char(clock_timestamp(), 'YYYY-MM-DD HH24:MI:SS.MS'), session_user, tessaly.desk_name(), '操作员',
          left(login, 200), '登录失败',
          CASE WHEN n IS NULL THEN '没有这个操作员' WHEN disabled THEN '已停用'
               ELSE '密码不对（连续第' || n || '次）' END,
          tessaly.operator_name(session_user));
  RETURN coalesce(n, 0);
END $$;

-- A login that succeeded clears the count of the one who logged in, and
-- nobody else's.
CREATE OR REPLACE FUNCTION tessaly.login_succeeded() RETURNS void
LANGUAGE sql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
  UPDATE tessaly."操作员" SET "连续失败" = 0 WHERE "登录名" = session_user AND coalesce("连续失败", 0) <> 0
$$;

REVOKE ALL ON FUNCTION tessaly.school_name(), tessaly.desk_name(), tessaly.operator_name(text), tessaly.audit(), tessaly.record_event(text, text, text, text),
  tessaly.operators_on(), tessaly.login_delay(integer), tessaly.login_wait(text), tessaly.login_failed(text, boolean),
  tessaly.login_succeeded() FROM PUBLIC;
