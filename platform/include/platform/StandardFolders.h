// The standard folders the installer looks in. They lie under one root
// folder ("/" normally) which tests move into a temporary folder:
//   <root>/Applications                    the local Applications folder
//   <root>/Library/Application Support     the local Application Support folder
// The user's Library folder is "Library" in the user's home folder; with a
// moved root the home folder is <root>/Home.
#pragma once

#include <string>

// "" restores the real root.
void SetStandardFoldersRoot(const std::string& root);
std::string StandardFoldersRoot();   // "" for the real root

// Each answers "" when the system names no such folder.
std::string LocalApplicationsFolder();
std::string LocalApplicationSupportFolder();
std::string UserHomeFolder();        // the invoking user's home when running with rights
std::string UserLibraryFolder();
