// Test project: the button's command counts presses on the label.
var presses = 0;
var started = 0;

function pressed() {
    presses++;
    status.text = "pressed " + presses;
}

function server_started() {
    started++;
}
