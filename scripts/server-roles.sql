-- Operators on the school's PostgreSQL server: three group roles and what
-- each may do, held by the server itself (a 前台 account cannot delete a
-- student even from psql). Run once, after the program has made its tables,
-- by the database's owner with the CREATEROLE attribute (or a superuser):
--
--     psql "service=tessaly" -v ON_ERROR_STOP=1 -f scripts/server-roles.sql
--
-- Safe to run again. Afterwards 系统设置 → 操作员管理, used by an administrator
-- account with CREATEROLE, makes each operator a login role in one group.
DO $$
BEGIN
  IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'tessaly_admin') THEN CREATE ROLE tessaly_admin NOLOGIN; END IF;
  IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'tessaly_finance') THEN CREATE ROLE tessaly_finance NOLOGIN; END IF;
  IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'tessaly_desk') THEN CREATE ROLE tessaly_desk NOLOGIN; END IF;
END $$;

-- Everyone reads everything, records what they do, and keeps their own
-- choice of columns and the count of wrong passwords.
GRANT USAGE ON SCHEMA tessaly TO tessaly_admin, tessaly_finance, tessaly_desk;
GRANT SELECT ON ALL TABLES IN SCHEMA tessaly TO tessaly_admin, tessaly_finance, tessaly_desk;
GRANT SELECT ON ALL TABLES IN SCHEMA public TO tessaly_admin, tessaly_finance, tessaly_desk;
GRANT USAGE ON ALL SEQUENCES IN SCHEMA tessaly TO tessaly_admin, tessaly_finance, tessaly_desk;
GRANT INSERT ON tessaly."操作日志" TO tessaly_admin, tessaly_finance, tessaly_desk;
GRANT UPDATE ("连续失败", "最后失败") ON tessaly."操作员" TO tessaly_admin, tessaly_finance, tessaly_desk;
GRANT INSERT, UPDATE, DELETE ON tessaly."显示字段", tessaly."可选字段" TO tessaly_admin, tessaly_finance, tessaly_desk;

-- 前台: enrolment and student edits (numbers from the counter), the school
-- list, payments without refunds or voids (the guard below).
GRANT INSERT, UPDATE ON tessaly."学员基本信息", tessaly."记数" TO tessaly_desk;
GRANT INSERT, UPDATE, DELETE ON tessaly."学校列表" TO tessaly_desk;
GRANT INSERT, UPDATE ON tessaly."缴费记录" TO tessaly_desk;

-- 财务: expenses (never deleted) and payments with refunds and voids.
GRANT INSERT, UPDATE ON tessaly."支出" TO tessaly_finance;
GRANT INSERT, UPDATE ON tessaly."缴费记录" TO tessaly_finance;

-- 管理员: everything, but the record is only ever added to.
GRANT INSERT, UPDATE, DELETE ON ALL TABLES IN SCHEMA tessaly TO tessaly_admin;
REVOKE UPDATE, DELETE, TRUNCATE ON tessaly."操作日志" FROM tessaly_admin, tessaly_finance, tessaly_desk, PUBLIC;

-- A refund (a negative amount) or a void needs 财务 or 管理员.
CREATE OR REPLACE FUNCTION tessaly.payment_needs_role() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
  IF (NEW."金额分" < 0 OR TG_OP = 'UPDATE')
     AND NOT pg_has_role(session_user, 'tessaly_finance', 'MEMBER')
     AND NOT pg_has_role(session_user, 'tessaly_admin', 'MEMBER')
     AND NOT pg_has_role(session_user, (SELECT nspowner FROM pg_namespace WHERE nspname = 'tessaly'), 'MEMBER') THEN
    RAISE EXCEPTION 'tessaly: refunds and voids need 财务' USING ERRCODE = 'insufficient_privilege';
  END IF;
  RETURN NEW;
END $$;
DROP TRIGGER IF EXISTS payment_needs_role ON tessaly."缴费记录";
CREATE TRIGGER payment_needs_role BEFORE INSERT OR UPDATE ON tessaly."缴费记录"
  FOR EACH ROW EXECUTE FUNCTION tessaly.payment_needs_role();
