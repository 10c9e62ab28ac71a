// The window-geometry file KestrovaTonquil.ini in the product data folder:
// read into / written from the eight window slots of the locked parameter
// record. Nothing happens without a locked record; a file that cannot be
// opened changes nothing.
#pragma once

void LoadIni();
void SaveIni();
