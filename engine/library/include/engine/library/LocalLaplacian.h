// Two local-Laplacian drivers on float images over a planar byte image
// (plane k at k * width * height, rows of width bytes), changed in place.
#pragma once

namespace tonquil::imagelib {

// The enhancement on the pyramids of FloatPyramids.h, step for step as the
// live engine takes it: for every level the whole luminance is remapped
// around that level's Gaussian value at each pixel's position (tone range
// toneValue / 10, growing up to 3.5 times towards the finest level when the
// run frame's growth switch is set) and a Gaussian pyramid of the remapped
// image gives that level of the output's Laplacian pyramid; the collapse is
// written back as the new luminance. Needs 3 planes or more; reports
// progress and ends at once, leaving the image, when the stop flag is raised.
void ProcessUpdamples(unsigned char* image, int width, int height, int planes, int rowBytes, int requestedLevels,
                      float toneValue, float exponent, float unused);

// Every Laplacian coefficient from its own remapped neighbourhood; each
// level is left behind as the grey BMP file "laplacian_layer<level>.bmp" in
// the current directory. Below 3 planes plane 0 is the grey image. Meant
// for small images; polls no stop flag.
void ProcessUpdamplesOld(unsigned char* image, int width, int height, int planes, int rowBytes, int requestedLevels,
                         float toneRange, float exponent, float unused);

}  // namespace tonquil::imagelib
