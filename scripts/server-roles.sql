-- Operators on the school's PostgreSQL server, set up once by the server's
-- administrator (a superuser: the "postgres" account), in the school's
-- database, after the program has made its tables there:
--
--     sudo -u postgres psql -d tessaly -v ON_ERROR_STOP=1 -v gate_password='…' \
--          -f /usr/share/tessaly/server-roles.sql
--
-- Safe to run again; it also mends a server set up by an earlier version.
--
-- What it makes:
--   tessaly_admin, tessaly_finance, tessaly_desk  the three groups: what each
--       role may do, held by the server itself (a 前台 login cannot delete a
--       student even from psql). Each operator is a login role in one group.
--   tessaly_gate  the only account the front desks keep: it may learn whether
--       operators are on and the school's name, and count a wrong password;
--       nothing else. Its password is the one given above.
--   tessaly_manager  holds the right to create roles, for the functions
--       through which an administrator adds operators, sets their passwords
--       and roles and disables them; nobody logs in as it, no operator holds
--       CREATEROLE, and no operator reaches any predefined role
--       (pg_execute_server_program and the like).
-- The owner's own password stays with the owner: no desk needs it.
\set ON_ERROR_STOP 1

SELECT rolsuper AS is_superuser FROM pg_roles WHERE rolname = current_user \gset
\if :is_superuser
\else
  DO $$ BEGIN RAISE EXCEPTION 'server-roles.sql must be run by a superuser (sudo -u postgres psql …)'; END $$;
\endif
SELECT EXISTS (SELECT 1 FROM pg_namespace WHERE nspname = 'tessaly') AS has_tables,
       coalesce((SELECT r.rolname FROM pg_namespace n JOIN pg_roles r ON r.oid = n.nspowner WHERE n.nspname = 'tessaly'), '') AS schema_owner \gset
\if :has_tables
\else
  DO $$ BEGIN RAISE EXCEPTION 'the program has not made its tables in this database yet: start it once with the owner''s account first'; END $$;
\endif

-- The program's functions, made as the owner (the record is written only by
-- them), so that a server made by an earlier version has them too.
SET ROLE :"schema_owner";
\ir server-functions.sql
RESET ROLE;

-- The server's own log is what says a password was refused: the program
-- counts a wrong password only when the log shows that connection. The log
-- must be written as JSON by the logging collector (postgresql.conf:
-- logging_collector = on, log_destination = 'stderr,jsonlog'); without it
-- no wrong password is counted or recorded by the program, and the
-- server's auth_delay alone slows guessing.
SELECT current_setting('logging_collector') = 'on' AND current_setting('log_destination') ~ 'jsonlog' AS log_ready \gset
\if :log_ready
\else
  \echo 'WARNING: the server does not write its log as JSON (logging_collector = on, log_destination = ''stderr,jsonlog'' in postgresql.conf, then restart): wrong passwords will not be counted or recorded.'
\endif
DO $$
BEGIN
  IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'tessaly_logreader') THEN CREATE ROLE tessaly_logreader NOLOGIN; END IF;
END $$;
ALTER ROLE tessaly_logreader NOLOGIN NOSUPERUSER NOCREATEDB NOCREATEROLE NOREPLICATION NOBYPASSRLS;
GRANT pg_read_server_files TO tessaly_logreader;
GRANT EXECUTE ON FUNCTION pg_current_logfile(text), pg_stat_file(text, boolean),
  pg_read_binary_file(text, bigint, bigint, boolean) TO tessaly_logreader;
GRANT USAGE ON SCHEMA tessaly TO tessaly_logreader;

-- The refusals (SQLSTATE 28P01: wrong password; 28000: a disabled role)
-- of one role since a time, as the server's current JSON log has them: its
-- time, the refused process and the address the server saw. The log is
-- read as bytes and matched line by line on its keys, so nothing a client
-- put into a message (a name, stray bytes) can pass for a refusal.
CREATE OR REPLACE FUNCTION tessaly.refused_logins(login text, code text, since timestamptz)
RETURNS TABLE (at timestamptz, pid integer, address text)
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE
  f text := pg_current_logfile('jsonlog');
  size bigint;
  start bigint;
  who text := '"user":' || encode(convert_to(to_json(login)::text, 'UTF8'), 'escape');
  line text;
  m text[];
BEGIN
  IF f IS NULL OR login IS NULL OR code IS NULL OR code NOT IN ('28P01', '28000') THEN
    RETURN;
  END IF;
  size := (pg_stat_file(f, true)).size;
  IF size IS NULL OR size = 0 THEN
    RETURN;
  END IF;
  start := greatest(0, size - 1048576);
  FOR line IN SELECT l FROM regexp_split_to_table(encode(pg_read_binary_file(f, start, size - start, true), 'escape'), E'\n') AS l
               WHERE strpos(l, '"state_code":"' || code || '"') > 0 AND strpos(l, who || ',') > 0
                 AND strpos(l, '"error_severity":"FATAL"') > 0 LOOP
    m := regexp_match(line, '^\{,?"timestamp":"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d(\.\d+)?)[^"]*",.*"pid":(\d+),');
    CONTINUE WHEN m IS NULL;
    at := m[1]::timestamp AT TIME ZONE current_setting('log_timezone');
    CONTINUE WHEN at <= since;
    pid := m[3]::integer;
    address := (regexp_match(line, '"remote_host":"([0-9A-Za-z.:%\[\]-]{1,100})"'))[1];
    address := nullif(address, '[local]');
    RETURN NEXT;
  END LOOP;
END $$;
ALTER FUNCTION tessaly.refused_logins(text, text, timestamptz) OWNER TO tessaly_logreader;
REVOKE ALL ON FUNCTION tessaly.refused_logins(text, text, timestamptz) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION tessaly.refused_logins(text, text, timestamptz) TO :"schema_owner";

-- An operator may change their own password at psql (ALTER ROLE), which
-- the server does not let anyone forbid. A print of each operator's
-- verifier, kept where only the server's administrator reads it, tells the
-- next login that it changed outside the program, and the record gets it.
CREATE TABLE IF NOT EXISTS tessaly."口令指纹" ("登录名" text PRIMARY KEY, "指纹" text NOT NULL);
REVOKE ALL ON tessaly."口令指纹" FROM PUBLIC;
CREATE OR REPLACE FUNCTION tessaly.password_prints(login text)
RETURNS TABLE (role_name text, print text, known text)
LANGUAGE sql STABLE SET search_path = pg_catalog, pg_temp AS $$
  SELECT a.rolname::text, encode(sha256(convert_to(coalesce(a.rolpassword, ''), 'UTF8')), 'hex'), k."指纹"
    FROM pg_authid a LEFT JOIN tessaly."口令指纹" k ON k."登录名" = a.rolname
   WHERE (login IS NULL OR a.rolname = login)
     AND EXISTS (SELECT 1 FROM pg_auth_members m JOIN pg_roles g ON g.oid = m.roleid
                  WHERE m.member = a.oid AND g.rolname IN ('tessaly_admin', 'tessaly_finance', 'tessaly_desk'))
$$;
-- The operators whose password changed since last looked at; looked at now.
CREATE OR REPLACE FUNCTION tessaly.passwords_changed_outside() RETURNS SETOF text
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp SET lock_timeout = '1s' AS $$
DECLARE r record;
BEGIN
  FOR r IN SELECT * FROM tessaly.password_prints(NULL) p WHERE p.known IS DISTINCT FROM p.print LOOP
    BEGIN
      INSERT INTO tessaly."口令指纹" VALUES (r.role_name, r.print)
      ON CONFLICT ("登录名") DO UPDATE SET "指纹" = EXCLUDED."指纹";
      IF r.known IS NOT NULL THEN
        RETURN NEXT r.role_name;
      END IF;
    EXCEPTION WHEN lock_not_available THEN
      NULL; -- another login is recording it
    END;
  END LOOP;
END $$;
-- A password set through the program (recorded there): known from now on.
CREATE OR REPLACE FUNCTION tessaly.password_noted(login text) RETURNS void
LANGUAGE sql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
  INSERT INTO tessaly."口令指纹" SELECT role_name, print FROM tessaly.password_prints(login)
  ON CONFLICT ("登录名") DO UPDATE SET "指纹" = EXCLUDED."指纹"
$$;
REVOKE ALL ON FUNCTION tessaly.password_prints(text), tessaly.passwords_changed_outside(), tessaly.password_noted(text) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION tessaly.passwords_changed_outside() TO :"schema_owner";
-- Today's passwords are the known ones.
SELECT count(*) AS passwords_known FROM tessaly.passwords_changed_outside() \gset

DO $$
BEGIN
  IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'tessaly_admin') THEN CREATE ROLE tessaly_admin NOLOGIN; END IF;
  IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'tessaly_finance') THEN CREATE ROLE tessaly_finance NOLOGIN; END IF;
  IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'tessaly_desk') THEN CREATE ROLE tessaly_desk NOLOGIN; END IF;
  IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'tessaly_gate') THEN CREATE ROLE tessaly_gate LOGIN NOINHERIT; END IF;
  IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'tessaly_manager') THEN CREATE ROLE tessaly_manager NOLOGIN CREATEROLE; END IF;
END $$;
ALTER ROLE tessaly_admin NOLOGIN NOSUPERUSER NOCREATEDB NOCREATEROLE NOREPLICATION NOBYPASSRLS;
ALTER ROLE tessaly_finance NOLOGIN NOSUPERUSER NOCREATEDB NOCREATEROLE NOREPLICATION NOBYPASSRLS;
ALTER ROLE tessaly_desk NOLOGIN NOSUPERUSER NOCREATEDB NOCREATEROLE NOREPLICATION NOBYPASSRLS;
ALTER ROLE tessaly_gate LOGIN NOINHERIT NOSUPERUSER NOCREATEDB NOCREATEROLE NOREPLICATION NOBYPASSRLS;
ALTER ROLE tessaly_manager NOLOGIN CREATEROLE NOSUPERUSER NOCREATEDB NOREPLICATION NOBYPASSRLS;
\if :{?gate_password}
  ALTER ROLE tessaly_gate PASSWORD :'gate_password';
\endif
-- The gate's sessions stay short: nothing it may call takes long, and an
-- open transaction of its own is ended by the server. (Its functions hold
-- no lock that a login or a password change waits on, whatever it sets.)
ALTER ROLE tessaly_gate SET statement_timeout = '5s';
ALTER ROLE tessaly_gate SET lock_timeout = '1s';
ALTER ROLE tessaly_gate SET idle_in_transaction_session_timeout = '5s';
ALTER ROLE tessaly_gate SET idle_session_timeout = '10min';

-- An earlier version gave administrators CREATEROLE; on PostgreSQL 15 that
-- reaches every predefined role. Nobody of ours keeps it, nor any
-- membership besides the one group.
DO $$
DECLARE r record;
BEGIN
  FOR r IN SELECT m.rolname FROM pg_roles m
            WHERE EXISTS (SELECT 1 FROM pg_auth_members a JOIN pg_roles g ON g.oid = a.roleid
                           WHERE a.member = m.oid AND g.rolname IN ('tessaly_admin', 'tessaly_finance', 'tessaly_desk'))
              AND NOT m.rolsuper
  LOOP
    EXECUTE format('ALTER ROLE %I NOCREATEROLE NOCREATEDB NOREPLICATION NOBYPASSRLS', r.rolname);
  END LOOP;
  FOR r IN SELECT g.rolname AS grp, m.rolname AS member FROM pg_auth_members a
             JOIN pg_roles g ON g.oid = a.roleid JOIN pg_roles m ON m.oid = a.member
            WHERE (g.rolname LIKE 'pg\_%' OR g.rolname IN ('tessaly_manager', 'tessaly_gate'))
              AND (m.rolname IN ('tessaly_admin', 'tessaly_finance', 'tessaly_desk', 'tessaly_gate')
                   OR EXISTS (SELECT 1 FROM pg_auth_members a2 JOIN pg_roles g2 ON g2.oid = a2.roleid
                               WHERE a2.member = m.oid AND g2.rolname IN ('tessaly_admin', 'tessaly_finance', 'tessaly_desk')))
  LOOP
    EXECUTE format('REVOKE %I FROM %I', r.grp, r.member);
  END LOOP;
END $$;

-- No password hash on the server: the roles' SCRAM verifiers are the
-- server's own, and no group can read those.
UPDATE tessaly."操作员" SET "密码" = NULL WHERE "密码" IS NOT NULL;
DO $$
BEGIN
  IF NOT EXISTS (SELECT 1 FROM pg_constraint WHERE conname = '操作员_密码在服务器上' AND conrelid = 'tessaly."操作员"'::regclass) THEN
    ALTER TABLE tessaly."操作员" ADD CONSTRAINT "操作员_密码在服务器上" CHECK ("密码" IS NULL);
  END IF;
END $$;

-- Everyone reads the school's data (a backup takes all of it) and keeps
-- their own choice of columns. Nobody writes the record or the operators
-- but the functions above and below.
REVOKE ALL ON ALL TABLES IN SCHEMA tessaly FROM tessaly_admin, tessaly_finance, tessaly_desk, tessaly_gate, PUBLIC;
REVOKE ALL ON ALL TABLES IN SCHEMA public FROM tessaly_admin, tessaly_finance, tessaly_desk, tessaly_gate, PUBLIC;
REVOKE UPDATE ("连续失败", "最后失败") ON tessaly."操作员" FROM tessaly_admin, tessaly_finance, tessaly_desk, PUBLIC;
GRANT USAGE ON SCHEMA tessaly TO tessaly_admin, tessaly_finance, tessaly_desk, tessaly_gate;
GRANT SELECT ON ALL TABLES IN SCHEMA tessaly TO tessaly_admin, tessaly_finance, tessaly_desk;
GRANT SELECT ON ALL TABLES IN SCHEMA public TO tessaly_admin, tessaly_finance, tessaly_desk;
GRANT USAGE ON ALL SEQUENCES IN SCHEMA tessaly TO tessaly_admin, tessaly_finance, tessaly_desk;
GRANT INSERT, UPDATE, DELETE ON tessaly."显示字段", tessaly."可选字段" TO tessaly_admin, tessaly_finance, tessaly_desk;
-- The prints of the operators' passwords are the server administrator's.
REVOKE ALL ON tessaly."口令指纹" FROM tessaly_admin, tessaly_finance, tessaly_desk, tessaly_gate, PUBLIC;

-- 前台: enrolment and student edits (numbers from the counter), the school
-- list, payments without refunds or voids (the guard below).
GRANT INSERT, UPDATE ON tessaly."学员基本信息", tessaly."记数" TO tessaly_desk;
GRANT INSERT, UPDATE, DELETE ON tessaly."学校列表" TO tessaly_desk;
GRANT INSERT, UPDATE ON tessaly."缴费记录" TO tessaly_desk;

-- 财务: expenses (never deleted) and payments with refunds and voids.
GRANT INSERT, UPDATE ON tessaly."支出" TO tessaly_finance;
GRANT INSERT, UPDATE ON tessaly."缴费记录" TO tessaly_finance;

-- 管理员: the school's data and the settings; operators only through the
-- functions below, the record never.
GRANT INSERT, UPDATE, DELETE ON tessaly."学员基本信息", tessaly."记数", tessaly."学校列表", tessaly."开班计划",
  tessaly."支出", tessaly."系统参数" TO tessaly_admin;
-- A payment is never deleted, only voided; a restore replaces them all
-- through the program's function, recorded row by row.
GRANT INSERT, UPDATE ON tessaly."缴费记录" TO tessaly_admin;
GRANT EXECUTE ON FUNCTION tessaly.restore_clear(text) TO tessaly_admin;
-- 管理员: imports (the old program's database, spreadsheets) are recorded a
-- batch at a time; every row they wrote is kept once in 导入行 by the
-- server's own trigger (nobody writes there, as nobody writes the record),
-- an undo marks its batch, and a restore keeps both as it keeps the record.
-- A database made before imports gets the tables from the program first.
DO $$
BEGIN
  IF to_regclass('tessaly."导入行"') IS NOT NULL THEN
    GRANT INSERT, UPDATE ON tessaly."导入批次" TO tessaly_admin;
  END IF;
END $$;

-- The teaching side: 管理员 arranges subjects, teachers, rooms, closed days
-- and lessons; 前台 and 管理员 take the rolls; 财务 reads. Marks are never
-- deleted (a mark is changed, and a late change is recorded). A database
-- made before these tables gets them from the program first.
DO $$
BEGIN
  IF to_regclass('tessaly."课程"') IS NOT NULL THEN
    GRANT INSERT, UPDATE, DELETE ON tessaly."课程科目", tessaly."教师", tessaly."教室", tessaly."停课日", tessaly."课程"
      TO tessaly_admin;
    GRANT INSERT, UPDATE ON tessaly."考勤" TO tessaly_admin, tessaly_desk;
  END IF;
END $$;

-- Scores: 前台 and 管理员 type them; completion rules are 管理员's.
DO $$
BEGIN
  IF to_regclass('tessaly."成绩"') IS NOT NULL THEN
    GRANT INSERT, UPDATE, DELETE ON tessaly."成绩" TO tessaly_admin, tessaly_desk;
    GRANT INSERT, UPDATE, DELETE ON tessaly."结业规则" TO tessaly_admin;
  END IF;
  -- Certificates: issued, reprinted and voided by 管理员; never deleted.
  IF to_regclass('tessaly."证书"') IS NOT NULL THEN
    GRANT INSERT, UPDATE ON tessaly."证书" TO tessaly_admin;
  END IF;
END $$;

-- Students' photos: 管理员 and 前台 set and remove them (前台 enrols and
-- changes students, and a photo is part of the record it keeps; removing a
-- wrong one is recorded like any change); 财务 reads. A database made before
-- photos gets the table from the program first.
DO $$
BEGIN
  IF to_regclass('tessaly."学员照片"') IS NOT NULL THEN
    GRANT INSERT, UPDATE, DELETE ON tessaly."学员照片" TO tessaly_admin, tessaly_desk;
  END IF;
END $$;

-- Before a login and for it: the gate, and every operator (switching).
GRANT EXECUTE ON FUNCTION tessaly.operators_on(), tessaly.school_name(), tessaly.login_wait(text), tessaly.login_failed(text, boolean)
  TO tessaly_gate, tessaly_admin, tessaly_finance, tessaly_desk;
GRANT EXECUTE ON FUNCTION tessaly.login_succeeded(), tessaly.record_event(text, text, text, text)
  TO tessaly_admin, tessaly_finance, tessaly_desk;

-- A refund (a negative amount) or a void needs 财务 or 管理员.
CREATE OR REPLACE FUNCTION tessaly.payment_needs_role() RETURNS trigger
LANGUAGE plpgsql SET search_path = pg_catalog, pg_temp AS $$
BEGIN
  IF (NEW."金额分" < 0 OR TG_OP = 'UPDATE')
     AND NOT pg_has_role(session_user, 'tessaly_finance', 'MEMBER')
     AND NOT pg_has_role(session_user, 'tessaly_admin', 'MEMBER')
     AND NOT pg_has_role(session_user, (SELECT nspowner FROM pg_namespace WHERE nspname = 'tessaly'), 'MEMBER') THEN
    RAISE EXCEPTION 'tessaly: refunds and voids need 财务' USING ERRCODE = 'insufficient_privilege';
  END IF;
  RETURN NEW;
END $$;
ALTER FUNCTION tessaly.payment_needs_role() OWNER TO :"schema_owner";
CREATE OR REPLACE TRIGGER payment_needs_role BEFORE INSERT OR UPDATE ON tessaly."缴费记录"
  FOR EACH ROW EXECUTE FUNCTION tessaly.payment_needs_role();

-- Operators are managed here: each is a login role in exactly one of the
-- three groups, and these functions touch no other role. The caller must be
-- an administrator (or the owner, who adds the first one).
GRANT USAGE ON SCHEMA tessaly TO tessaly_manager;
GRANT SELECT, INSERT, UPDATE ON tessaly."操作员" TO tessaly_manager;
GRANT SELECT ON tessaly."系统参数" TO tessaly_manager;
GRANT USAGE ON ALL SEQUENCES IN SCHEMA tessaly TO tessaly_manager;
GRANT EXECUTE ON FUNCTION tessaly.record_event(text, text, text, text), tessaly.operators_on() TO tessaly_manager;
GRANT INSERT, UPDATE, SELECT ON tessaly."登录清零" TO tessaly_manager;
GRANT EXECUTE ON FUNCTION tessaly.password_noted(text) TO tessaly_manager;

CREATE OR REPLACE FUNCTION tessaly.operator_group(role_name text) RETURNS text
LANGUAGE sql IMMUTABLE SET search_path = pg_catalog, pg_temp AS $$
  SELECT CASE role_name WHEN '管理员' THEN 'tessaly_admin' WHEN '财务' THEN 'tessaly_finance'
                        WHEN '前台' THEN 'tessaly_desk' END
$$;

-- Whether `login` names a role these functions may manage: a plain login
-- role whose only memberships are our groups (and at least one of them).
CREATE OR REPLACE FUNCTION tessaly.operator_role_ours(login text) RETURNS boolean
LANGUAGE sql STABLE SET search_path = pg_catalog, pg_temp AS $$
  SELECT EXISTS (
    SELECT 1 FROM pg_roles r
     WHERE r.rolname = login AND NOT r.rolsuper AND NOT r.rolcreaterole AND NOT r.rolcreatedb
       AND NOT r.rolreplication AND NOT r.rolbypassrls
       AND r.rolname NOT IN ('tessaly_admin', 'tessaly_finance', 'tessaly_desk', 'tessaly_gate', 'tessaly_manager')
       AND r.oid <> (SELECT nspowner FROM pg_namespace WHERE nspname = 'tessaly')
       AND r.oid <> (SELECT datdba FROM pg_database WHERE datname = current_database())
       AND EXISTS (SELECT 1 FROM pg_auth_members a JOIN pg_roles g ON g.oid = a.roleid
                    WHERE a.member = r.oid AND g.rolname IN ('tessaly_admin', 'tessaly_finance', 'tessaly_desk'))
       AND NOT EXISTS (SELECT 1 FROM pg_auth_members a JOIN pg_roles g ON g.oid = a.roleid
                        WHERE a.member = r.oid AND g.rolname NOT IN ('tessaly_admin', 'tessaly_finance', 'tessaly_desk'))
       AND NOT EXISTS (SELECT 1 FROM pg_auth_members a WHERE a.roleid = r.oid))
$$;

CREATE OR REPLACE FUNCTION tessaly.operator_check_caller() RETURNS void
LANGUAGE plpgsql STABLE SET search_path = pg_catalog, pg_temp AS $$
BEGIN
  IF NOT pg_has_role(session_user, 'tessaly_admin', 'MEMBER')
     AND NOT pg_has_role(session_user, (SELECT nspowner FROM pg_namespace WHERE nspname = 'tessaly'), 'MEMBER') THEN
    RAISE EXCEPTION 'tessaly: only 管理员 manage operators' USING ERRCODE = 'insufficient_privilege';
  END IF;
END $$;

CREATE OR REPLACE FUNCTION tessaly.operator_check_verifier(verifier text) RETURNS void
LANGUAGE plpgsql IMMUTABLE SET search_path = pg_catalog, pg_temp AS $$
BEGIN
  -- Only a SCRAM verifier computed on the desk: the password itself never
  -- reaches the server, nor its log.
  IF verifier IS NULL OR verifier !~ '^SCRAM-SHA-256\$[0-9]+:[A-Za-z0-9+/=]+\$[A-Za-z0-9+/=]+:[A-Za-z0-9+/=]+$' THEN
    RAISE EXCEPTION 'tessaly: a password is given as a SCRAM verifier' USING ERRCODE = 'invalid_parameter_value';
  END IF;
END $$;

-- The last enabled 管理员 stays while operators are on. The administrators'
-- rows are locked first, so that two administrators disabling or demoting
-- each other at once are taken one after the other: the second sees the
-- first's change (or, in a stricter isolation, fails to serialize).
CREATE OR REPLACE FUNCTION tessaly.operator_check_admins(login text, staying boolean) RETURNS void
LANGUAGE plpgsql VOLATILE SET search_path = pg_catalog, pg_temp AS $$
BEGIN
  IF staying THEN
    RETURN;
  END IF;
  PERFORM 1 FROM tessaly."操作员" WHERE "角色" = '管理员' FOR UPDATE;
  IF tessaly.operators_on()
     AND EXISTS (SELECT 1 FROM tessaly."操作员" WHERE "登录名" = login AND "角色" = '管理员' AND coalesce("停用", 0) = 0)
     AND NOT EXISTS (SELECT 1 FROM tessaly."操作员" WHERE "登录名" <> login AND "角色" = '管理员' AND coalesce("停用", 0) = 0) THEN
    RAISE EXCEPTION 'tessaly: the last 管理员 stays' USING ERRCODE = 'check_violation';
  END IF;
END $$;

CREATE OR REPLACE FUNCTION tessaly.operator_set_group(login text, grp text) RETURNS void
LANGUAGE plpgsql SET search_path = pg_catalog, pg_temp AS $$
DECLARE g text;
BEGIN
  FOREACH g IN ARRAY ARRAY['tessaly_admin', 'tessaly_finance', 'tessaly_desk'] LOOP
    IF g <> grp AND pg_has_role(login, g, 'MEMBER') THEN EXECUTE format('REVOKE %I FROM %I', g, login); END IF;
  END LOOP;
  IF NOT EXISTS (SELECT 1 FROM pg_auth_members a JOIN pg_roles g2 ON g2.oid = a.roleid JOIN pg_roles m ON m.oid = a.member
                  WHERE g2.rolname = grp AND m.rolname = login) THEN
    EXECUTE format('GRANT %I TO %I', grp, login);
  END IF;
END $$;

CREATE OR REPLACE FUNCTION tessaly.operator_add(login text, display_name text, role_name text, verifier text) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE grp text := tessaly.operator_group(role_name);
BEGIN
  PERFORM tessaly.operator_check_caller();
  PERFORM tessaly.operator_check_verifier(verifier);
  IF grp IS NULL THEN
    RAISE EXCEPTION 'tessaly: % is no role of the program', role_name USING ERRCODE = 'invalid_parameter_value';
  END IF;
  IF login IS NULL OR login = '' OR length(login) > 63 THEN
    RAISE EXCEPTION 'tessaly: a login name of 1 to 63 characters' USING ERRCODE = 'invalid_parameter_value';
  END IF;
  IF EXISTS (SELECT 1 FROM tessaly."操作员" WHERE "登录名" = login) THEN
    RAISE EXCEPTION 'tessaly: operator % exists', login USING ERRCODE = 'unique_violation';
  END IF;
  IF EXISTS (SELECT 1 FROM pg_roles WHERE rolname = login) THEN
    -- An operator's role left from before (its row restored away) is taken
    -- up again; any other role of the server is never touched.
    IF NOT tessaly.operator_role_ours(login) THEN
      RAISE EXCEPTION 'tessaly: role % is not an operator''s', login USING ERRCODE = 'insufficient_privilege';
    END IF;
    EXECUTE format('ALTER ROLE %I LOGIN INHERIT PASSWORD %L', login, verifier);
  ELSE
    EXECUTE format('CREATE ROLE %I LOGIN INHERIT NOSUPERUSER NOCREATEDB NOCREATEROLE NOREPLICATION NOBYPASSRLS PASSWORD %L',
                   login, verifier);
  END IF;
  PERFORM tessaly.operator_set_group(login, grp);
  INSERT INTO tessaly."操作员"("登录名", "姓名", "角色", "密码", "停用", "连续失败")
  VALUES (login, coalesce(nullif(display_name, ''), login), role_name, NULL, 0, 0);
  PERFORM tessaly.password_noted(login);
END $$;

CREATE OR REPLACE FUNCTION tessaly.operator_set_password(login text, verifier text) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
BEGIN
  PERFORM tessaly.operator_check_caller();
  PERFORM tessaly.operator_check_verifier(verifier);
  IF NOT tessaly.operator_role_ours(login) OR NOT EXISTS (SELECT 1 FROM tessaly."操作员" WHERE "登录名" = login) THEN
    RAISE EXCEPTION 'tessaly: % is no operator', login USING ERRCODE = 'insufficient_privilege';
  END IF;
  EXECUTE format('ALTER ROLE %I PASSWORD %L', login, verifier);
  PERFORM tessaly.password_noted(login);
  INSERT INTO tessaly."登录清零"("登录名", "时间") VALUES (login, clock_timestamp())
  ON CONFLICT ("登录名") DO UPDATE SET "时间" = EXCLUDED."时间";
  PERFORM tessaly.record_event('修改密码', '操作员', login, NULL);
END $$;

CREATE OR REPLACE FUNCTION tessaly.operator_set_role(login text, role_name text) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE grp text := tessaly.operator_group(role_name);
BEGIN
  PERFORM tessaly.operator_check_caller();
  IF grp IS NULL THEN
    RAISE EXCEPTION 'tessaly: % is no role of the program', role_name USING ERRCODE = 'invalid_parameter_value';
  END IF;
  IF NOT tessaly.operator_role_ours(login) OR NOT EXISTS (SELECT 1 FROM tessaly."操作员" WHERE "登录名" = login) THEN
    RAISE EXCEPTION 'tessaly: % is no operator', login USING ERRCODE = 'insufficient_privilege';
  END IF;
  PERFORM tessaly.operator_check_admins(login, role_name = '管理员');
  PERFORM tessaly.operator_set_group(login, grp);
  UPDATE tessaly."操作员" SET "角色" = role_name WHERE "登录名" = login;
END $$;

CREATE OR REPLACE FUNCTION tessaly.operator_set_disabled(login text, disabled boolean) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
BEGIN
  PERFORM tessaly.operator_check_caller();
  IF NOT tessaly.operator_role_ours(login) OR NOT EXISTS (SELECT 1 FROM tessaly."操作员" WHERE "登录名" = login) THEN
    RAISE EXCEPTION 'tessaly: % is no operator', login USING ERRCODE = 'insufficient_privilege';
  END IF;
  IF disabled THEN PERFORM tessaly.operator_check_admins(login, false); END IF;
  EXECUTE format('ALTER ROLE %I %s', login, CASE WHEN disabled THEN 'NOLOGIN' ELSE 'LOGIN' END);
  UPDATE tessaly."操作员" SET "停用" = CASE WHEN disabled THEN 1 ELSE 0 END WHERE "登录名" = login;
END $$;

ALTER FUNCTION tessaly.operator_group(text) OWNER TO tessaly_manager;
ALTER FUNCTION tessaly.operator_role_ours(text) OWNER TO tessaly_manager;
ALTER FUNCTION tessaly.operator_check_caller() OWNER TO tessaly_manager;
ALTER FUNCTION tessaly.operator_check_verifier(text) OWNER TO tessaly_manager;
ALTER FUNCTION tessaly.operator_check_admins(text, boolean) OWNER TO tessaly_manager;
ALTER FUNCTION tessaly.operator_set_group(text, text) OWNER TO tessaly_manager;
ALTER FUNCTION tessaly.operator_add(text, text, text, text) OWNER TO tessaly_manager;
ALTER FUNCTION tessaly.operator_set_password(text, text) OWNER TO tessaly_manager;
ALTER FUNCTION tessaly.operator_set_role(text, text) OWNER TO tessaly_manager;
ALTER FUNCTION tessaly.operator_set_disabled(text, boolean) OWNER TO tessaly_manager;
REVOKE ALL ON FUNCTION tessaly.operator_group(text), tessaly.operator_role_ours(text), tessaly.operator_check_caller(),
  tessaly.operator_check_verifier(text), tessaly.operator_check_admins(text, boolean), tessaly.operator_set_group(text, text),
  tessaly.operator_add(text, text, text, text), tessaly.operator_set_password(text, text),
  tessaly.operator_set_role(text, text), tessaly.operator_set_disabled(text, boolean) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION tessaly.operator_add(text, text, text, text), tessaly.operator_set_password(text, text),
  tessaly.operator_set_role(text, text), tessaly.operator_set_disabled(text, boolean) TO tessaly_admin, :"schema_owner";
