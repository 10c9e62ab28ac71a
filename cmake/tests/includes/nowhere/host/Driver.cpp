// A "../" that leads to no file, and one that leads out of the tree.
#include "../nowhere/Missing.h"
#include "../../below/host/include/host/Plugin.h"
