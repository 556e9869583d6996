INSERT INTO notes (body, origin) VALUES ('from deeper', 'deeper');
