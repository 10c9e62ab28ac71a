// Includes of the layers below, its own and of no layer.
#include <QString>
#include <opencv2/core.hpp>
#include "host/Plugin.h"
#include "../platform/include/platform/PIFilter.h"
#include <platform/PIFilter.h>
#include "ui_Tonquil.h"
