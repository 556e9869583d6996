INSERT INTO notes (body, origin) VALUES ('inner before', 'broken');
INSERT INTO no_such_table (body) VALUES ('never');
