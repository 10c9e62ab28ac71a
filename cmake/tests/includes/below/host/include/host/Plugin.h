#pragma once
#include "platform/PIFilter.h"
