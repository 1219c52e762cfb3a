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
  tessaly."支出", tessaly."缴费记录", tessaly."系统参数" TO tessaly_admin;
-- 管理员: imports (the old program's database, spreadsheets) are recorded a
-- batch at a time with every row they wrote; an undo marks its batch, a
-- restore brings the backup's back with its data. A database made before
-- imports gets the tables from the program first.
DO $$
BEGIN
  IF to_regclass('tessaly."导入行"') IS NOT NULL THEN
    GRANT INSERT, UPDATE, DELETE ON tessaly."导入批次", tessaly."导入行" TO tessaly_admin;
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

-- The last enabled 管理员 stays while operators are on.
CREATE OR REPLACE FUNCTION tessaly.operator_check_admins(login text, staying boolean) RETURNS void
LANGUAGE plpgsql STABLE SET search_path = pg_catalog, pg_temp AS $$
BEGIN
  IF NOT staying AND tessaly.operators_on()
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
  UPDATE tessaly."操作员" SET "连续失败" = 0 WHERE "登录名" = login;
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
