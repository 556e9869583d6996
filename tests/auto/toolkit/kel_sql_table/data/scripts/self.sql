-- A file that runs itself would never end.
INSERT INTO notes (body, origin) VALUES ('before self', 'self');
exec 'self.sql';
