var first = 1;
include("nope")
