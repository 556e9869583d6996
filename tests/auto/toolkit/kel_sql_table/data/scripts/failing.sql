-- The nested file fails half way: nothing of either file may stay.
INSERT INTO notes (body, origin) VALUES ('outer before', 'failing');
exec 'sub/broken.sql';
INSERT INTO notes (body, origin) VALUES ('outer after', 'failing');
