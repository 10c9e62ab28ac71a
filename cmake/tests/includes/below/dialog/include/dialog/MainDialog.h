#pragma once
#include "host/Plugin.h"
