// Running with administrator rights: the privileged relaunch of a program
// and the user who asked for it.
#pragma once

#include <functional>
#include <string>
#include <vector>

// Whether this process already has administrator rights.
bool HasAdministratorRights();

// The resolved path of this process's own executable ("" when unknown).
std::string OwnExecutablePath();

// Outcome of a privileged relaunch.
enum class RelaunchResult {
    Finished,      // the privileged copy ran (whatever it then did)
    Refused,       // the user cancelled or was not authorised
    NotStarted     // the helper could not be started at all
};

// Runs `executable` with `arguments` with administrator rights through the
// privilege helper and waits until that copy has ended. The helper gets the
// display settings of this session, the executable and the arguments.
RelaunchResult RunWithAdministratorRights(const std::string& executable,
                                          const std::vector<std::string>& arguments);

// The helper program used by RunWithAdministratorRights ("pkexec" by
// default, looked up on the search path); tests put a fake in its place.
void SetPrivilegeHelper(const std::string& program);
// Replaces the rights query (tests: pretend not to be administrator);
// an empty function restores the real query.
void SetAdministratorCheck(std::function<bool()> check);

// The ordinary user on whose behalf a privileged process runs.
struct InvokingUser {
    bool known = false;   // running with rights on behalf of another user
    unsigned uid = 0;
    unsigned gid = 0;
    std::string home;     // that user's home folder
};
InvokingUser GetInvokingUser();
// Tests name the invoking user; null restores the real one.
void SetInvokingUserForTesting(const InvokingUser* user);

// Gives the item at `path` (a link itself, not what it points to) to `user`.
// Returns false with `error` set when that fails.
bool GiveToUser(const std::string& path, const InvokingUser& user, std::string* error);
