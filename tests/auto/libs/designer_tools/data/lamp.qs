// The lamp room: the lamp follows the switch on the form, the level is kept
// in a project variable, and the hall sensor dims it at night.
include("lib/util.qs")

var level = 0;
const step = 10;
let names = ["hall", "stair"];
var greeting = 'Lamp room';
var blink = TQL.newTimer();
var once = TQL.newSingleTimer(function () { Lamp.on(0); });

// Turns the lamp to a level between 0 and 100.
function setLevel(value) {
    var clamped = clamp(value, 0, 100);
    level = clamped;
    Lamp.on(clamped);
    TQL.setVariable("lamp_level", clamped);
}

function on_Lamp_changed(value) {
    ui.levelLabel.text = `Level ${value} %`;
    if (value > 80)
        console.log("bright");
}

function on_button1_clicked() {
    setLevel(level > 0 ? 0 : 100);
}

/* The night mode: from ten to six the lamp
   stays below the night level. */
class NightMode {
    constructor(limit) {
        this.limit = limit;
    }
}

function server_started() {
    blink.start(500);
}
