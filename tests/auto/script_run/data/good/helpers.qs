// Helpers.
function twice(v) { return 2 * v; }
