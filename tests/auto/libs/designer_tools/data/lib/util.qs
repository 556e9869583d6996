// Small helpers shared by the project's scripts.

var utilVersion = "1.2";

// Keeps v between lo and hi.
function clamp(v, lo, hi) {
    return Math.min(Math.max(v, lo), hi);
}

// A value that remembers its last change.
class Tracked {
    constructor(value) {
        this.value = value;
        this.changed = new Date();
    }
}

function formatLevel(level,
                     unit) {
    return level + " " + unit;
}
