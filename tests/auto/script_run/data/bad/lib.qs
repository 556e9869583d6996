// A library that fails while it loads.
var ok = 1;
missingFunction();
