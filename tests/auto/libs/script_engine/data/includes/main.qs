// Test project: includes nested two deep.
var before = 1;
function failMainTop() { return null.top; }
include("util")

var after = 2;

// the last function
function failMainEnd() { return null.end; }
