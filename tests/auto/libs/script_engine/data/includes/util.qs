// Helpers of the test project.
var utilLoaded = true;

function failUtil() { return null.util; }
include("deep")

function failUtilLate() { return null.late; }
