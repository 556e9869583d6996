#pragma once
// Names and limits of the HTTP server plug-in library.

namespace HTTPConstants {

inline constexpr char PluginName[] = "HTTP";
// The image served for "/favicon.ico" when the www folder has none, from
// the common library's resource bundle.
inline constexpr char FaviconResource[] = ":/icons/TQ_panor_remote.png";

// A request body above this is answered 413 and not kept.
inline constexpr long long MaxBodyBytes = 1024 * 1024;
// The daemon waits this long for a route's script function, then answers
// 400: a script that hangs holds the daemon up no longer.
inline constexpr int RouteWaitMs = 30000;
// Files of the www folder above this size are not served (a file is read
// whole into memory for its reply).
inline constexpr long long MaxFileBytes = 64 * 1024 * 1024;
// MIME types of files kept at once (the www folder's files, usually).
inline constexpr int MimeCacheEntries = 1024;
// Connections idle this long are closed, and no more than this many are
// served at once.
inline constexpr unsigned ConnectionTimeoutSeconds = 60;
inline constexpr unsigned ConnectionLimit = 256;
// A request's head must be in within this many seconds of the connection
// (or of its last request), and one address may hold no more than this
// many of the connections: one host cannot take the service offline. The
// keys of the server's configuration file "server" that set them.
inline constexpr int HeadTimeoutSeconds = 10;
// A request's body must be whole within this many head time-outs of its
// head, and come at this rate at least once one head time-out has passed
// since its head (a body that says nothing has the time a head has);
// else it is answered 408 and its connection closed. A body that keeps
// up cannot hold a connection longer than a slow loris's head.
inline constexpr int BodyTimeoutHeads = 6;
inline constexpr int MinBodyBytesPerSecond = 1024;
inline constexpr int ConnectionsPerAddress = 32;
inline constexpr char SettingHeadTimeout[] = "http_head_timeout";
inline constexpr char SettingConnectionsPerAddress[] = "http_connections_per_address";

}  // namespace HTTPConstants
