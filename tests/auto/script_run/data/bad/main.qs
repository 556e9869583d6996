var first = 1;
include("lib")
var never = 2;
