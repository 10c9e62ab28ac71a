#pragma once
#include "../include/dialog/MainDialog.h"
