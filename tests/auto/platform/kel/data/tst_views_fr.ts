<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr_FR">
<context>
    <name>DevicesList</name>
    <message>
        <source>Send speed</source>
        <translation>Vitesse d&apos;envoi</translation>
    </message>
</context>
</TS>
