/*
 * Hands the command line to InstallerMain and returns its exit status.
 */
#include "installer/Installer.h"

int main(int argc, char** argv) { return InstallerMain(argc, argv); }
