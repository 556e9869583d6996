INSERT INTO notes (body, origin) VALUES ('before the comment', 'unterminated');
/* the comment never ends; INSERT INTO notes (body) VALUES ('hidden');
