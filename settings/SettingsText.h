// The settings text format: lines of a four-character key, a value and a
// ';' comment, and the routines that read and write them.
#pragma once
