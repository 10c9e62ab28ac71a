// The host's colour services beyond the conversions of host/Layers.h: its
// colour picker, and an RGB colour brought to a document's mode.
#pragma once

#include <cstdint>

struct RGBColor;

// Opens the host's colour picker with the prompt "Select Ink Color" at
// (r, g, b) (0..255 each); true with the chosen colour in r, g, b, false with
// them unchanged when the user cancels or the host cannot pick.
bool PSDColorPicker(int16_t& r, int16_t& g, int16_t& b);
// Opens the host's colour picker without a prompt at the colour's high bytes;
// a colour picked in another space is converted to RGB. The components come
// back in the high bytes. 0, or the host's error with the colour unchanged.
int16_t PickAColor(RGBColor& color);
// The four bytes of an RGB colour converted to the colour space of an image
// mode by the host (the low byte of each component); nothing for RGB mode.
// False, the bytes unchanged, when the host cannot convert.
bool ConvertRGBColorToMode(int16_t mode, uint8_t color[4]);
