-- The outer script: a table, rows whose text holds the script's own
-- markers, and a nested file found in this file's folder.
/* A block comment
   spread over lines; with a ";" inside. */
CREATE TABLE notes (id INTEGER PRIMARY KEY auto_increment, body VARCHAR(200), origin VARCHAR(40));
INSERT INTO notes (body, origin) VALUES ('semi;colon', 'main');
INSERT INTO notes (body, origin) VALUES ('dash -- dash', 'main'); -- a comment after the statement
INSERT INTO notes (body, origin) VALUES ('slash /* star */ end', 'main');
INSERT INTO notes (body, origin) VALUES ('it''s "quoted"', 'main');
exec 'sub/nested.sql';
