<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>RemoteClient</name>
    <message>
        <source>No package on server</source>
        <translation>Kein Paket auf dem Server</translation>
    </message>
</context>
</TS>
