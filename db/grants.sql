-- The least privileges of the database role that runs Tenvo: reading the tables it reads, and adding and
-- deleting rows of the two it writes, the run log GRT003 and the work table GST018. Nothing else: no
-- UPDATE, no TRUNCATE, no CREATE. Run it as the tables' owner (or a superuser) in the suite's database,
-- naming the role, which must exist already:
--
--   psql -v ON_ERROR_STOP=1 -v role=tenvo -d lumbra_prd -f /usr/share/tenvo/grants.sql
--
-- Besides these, a run calls pg_try_advisory_lock and hashtextextended (one run at a time per
-- workstation) and opens cursors; both need no grant, as PUBLIC may execute those functions unless
-- the database's owner revoked that.
\if :{?role}
\else
  \warn 'grants.sql: name the role with -v role=NAME'
\endif

GRANT CONNECT ON DATABASE :"DBNAME" TO :"role";
GRANT USAGE ON SCHEMA public TO :"role";

-- Settings, parameters and holidays; loans, copies and borrowers; documents, authors and letter templates.
GRANT SELECT ON GST017, CPT005, CPT004, ABT019, EMT012, T0049, T0050, ABT021, T0048, EMT011, T0008, T0001,
  T0039, T0038, MAT001, MAT012, MAT013, ABT0311 TO :"role";

-- The purge and the clearing of the work table delete rows they first select.
GRANT SELECT, INSERT, DELETE ON GRT003, GST018 TO :"role";
