#pragma once
// What the server harness's project and its seeds share: the project's
// access key, the administrator's pass phrase (the server keeps a verifier
// of its hash, as an installed server does), the project's variable and the
// full path of its one device.

namespace TqlFuzz {
namespace Server {

constexpr char AccessKey[] = "fuzz key";
constexpr char AdminPhrase[] = "fuzz admin";
constexpr char Variable[] = "counter";
constexpr char Device[] = "file:///dev/null";

}  // namespace Server
}  // namespace TqlFuzz
