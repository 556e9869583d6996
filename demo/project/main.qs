// The demo project: a lamp and a temperature sensor on one RS-485 line.
// Without hardware the demo's device simulator answers on a pseudo-terminal.
//
// Frames (hex): lamp command "A1 01 <level>", lamp report "B1 01 <level>";
// sensor request "A2 02", sensor report "B2 02 <degrees>".
// The form's buttons run their command text (Lamp.set(...), Sensor.read());
// the reports raise the events handled below, which update the form, the
// variables and, when it gets warm, the operators' messages.

var warm = false;

function on_Lamp_State_changed(level) {
    lampLight.level = level;
    lampState.text = level > 0 ? "Lamp is on (" + level + " %)" : "Lamp is off";
    TQL.setVariable("lamp_level", level);
}

function on_Sensor_Temperature_changed(degrees) {
    thermometer.value = degrees;
    temperatureLabel.text = degrees + " °C";
    TQL.setVariable("temperature", degrees);
    if (degrees >= 24 && !warm)
        TQL.message("It is getting warm: " + degrees + " °C", 2);
    warm = degrees >= 24;
}

// The sensor is asked every five seconds.
var poll = TQL.newTimer();
poll.timeout.connect(function() { Sensor.read(); });

function server_started() {
    TQL.log("Demo project running", 1);
    Sensor.read();
    poll.start(5000);
}
