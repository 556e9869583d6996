// Event handlers of the test project.
include("util")
var seen = [];

function on_Lamp_Sensor_changed(value) {
    seen.push("handler:" + describe(value));
}
