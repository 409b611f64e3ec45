// The attacker of the tests that need two users: a child process that has
// become the user nobody (uid and gid 65534, no other groups) makes what a
// user other than the tool's would make. Root only.
#pragma once

#include <functional>
#include <string>

namespace kivo::test {

constexpr unsigned kNobody = 65534;

// Runs `action` in a forked child as the user nobody and waits for it.
// Empty when the action returned true, else what went wrong ("could not
// become the user nobody", or `action`'s own failure).
std::string AsNobody(const std::function<bool()>& action);

}  // namespace kivo::test
