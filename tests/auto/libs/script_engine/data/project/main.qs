// Test project: a lamp with a command and a sensor event, a form with
// buttons, helpers in included files.
include("handlers")

var startedCount = 0;
function server_started() {
    startedCount++;
}

Lamp.Sensor.changed.connect(function(value) { seen.push("first:" + value); });
Lamp.Sensor.changed.connect(function(value) { seen.push("second:" + value); });
