// Uses the server data given on the command line.
include("helpers")
if (Room1.level !== 5)
    throw new Error("server data not loaded");
function server_started() { console.log("started " + twice(Room1.level)); }
