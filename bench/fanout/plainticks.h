#pragma once
// The floor under the server's idle ready panels: one thread writes a frame
// of the tick's size to each of n loopback TCP sockets ten times a second,
// as the state tick must, and a reader thread per socket takes it, as each
// panel's read thread does. Nothing else runs. The writer's processor time
// over the window (its sends and the reader wake-ups the kernel does for
// them) is what any server that sends every ready panel a frame per tick
// pays at least.

#include <QString>

// False (and *error) when the sockets cannot be made.
bool plainTicks(int sockets, int windowMs, int frameBytes, double *seconds, QString *error);
