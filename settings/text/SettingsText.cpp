#include "settings/SettingsText.h"
