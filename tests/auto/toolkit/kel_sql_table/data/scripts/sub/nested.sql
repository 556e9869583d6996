-- Runs from sub/, and names its own neighbour without a folder.
INSERT INTO notes (body, origin) VALUES ('from nested', 'nested');
EXECUTE "deeper.sql";
