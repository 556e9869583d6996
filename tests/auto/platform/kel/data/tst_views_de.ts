<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>DevicesList</name>
    <message>
        <source>Send speed</source>
        <translation>Sendegeschwindigkeit</translation>
    </message>
</context>
</TS>
