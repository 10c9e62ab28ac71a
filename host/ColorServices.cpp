/*
 * Asks the host for a colour through its colour-services procedure and converts colours between
 * modes. Both pickers fill a request with ChooseInfo and send it with CallColorServices, writing
 * to the caller's colour only after the host reports no error. Components travel as 0 to 255
 * values in 16-bit fields, so 16-bit RGB is scaled on the way in and out.
 */
#include "host/ColorServices.h"

#include <cstring>

#include "host/Layers.h"
#include "host/Pixmap.h"
#include "host/Plugin.h"

namespace {

// The record's colour-services procedure, or the host's "cannot" as an error.
OSErr CallColorServices(ColorServicesInfo* info) {
    if (!gFilterRecord || !gFilterRecord->colorServices) return errPlugInHostInsufficient;
    return gFilterRecord->colorServices(info);
}

// The request starts zeroed, so fields not set here reach the host as 0. The prompt is stored as a
// pointer and must outlive the call.
ColorServicesInfo ChooseInfo(const char* prompt, int16_t resultSpace) {
    ColorServicesInfo info{};
    info.infoSize = int32_t(sizeof info);
    info.selector = plugIncolorServicesChooseColor;
    info.sourceSpace = plugIncolorServicesRGBSpace;
    info.resultSpace = resultSpace;
    info.pickerPrompt = prompt;
    return info;
}

}  // namespace

bool PSDColorPicker(int16_t& r, int16_t& g, int16_t& b) {
    ColorServicesInfo info = ChooseInfo("Select Ink Color", plugIncolorServicesRGBSpace);
    info.colorComponents[0] = r;
    info.colorComponents[1] = g;
    info.colorComponents[2] = b;
    info.colorComponents[3] = 255;
    if (CallColorServices(&info) != noErr) return false;
    r = info.colorComponents[0];
    g = info.colorComponents[1];
    b = info.colorComponents[2];
    return true;
}

// Lets the user choose in any colour space, then makes a second request if the answer is not RGB.
// An error from either request is returned and leaves color unchanged.
int16_t PickAColor(RGBColor& color) {
    ColorServicesInfo info = ChooseInfo("", plugIncolorServicesChosenSpace);
    // Keeps the high byte: 0x8040 goes in as 0x80 and, if picked unchanged, comes back as 0x8000.
    info.colorComponents[0] = int16_t(color.red >> 8);
    info.colorComponents[1] = int16_t(color.green >> 8);
    info.colorComponents[2] = int16_t(color.blue >> 8);
    OSErr err = CallColorServices(&info);
    if (err != noErr) return err;
    if (info.resultSpace != plugIncolorServicesRGBSpace) {
        ColorServicesInfo convert{};
        convert.infoSize = int32_t(sizeof convert);
        convert.selector = plugIncolorServicesConvertColor;
        convert.sourceSpace = info.resultSpace;
        convert.resultSpace = plugIncolorServicesRGBSpace;
        std::memcpy(convert.colorComponents, info.colorComponents, sizeof convert.colorComponents);
        err = CallColorServices(&convert);
        if (err != noErr) return err;
        std::memcpy(info.colorComponents, convert.colorComponents, sizeof info.colorComponents);
    }
    color.red = uint16_t(uint16_t(info.colorComponents[0] & 0xFF) << 8);
    color.green = uint16_t(uint16_t(info.colorComponents[1] & 0xFF) << 8);
    color.blue = uint16_t(uint16_t(info.colorComponents[2] & 0xFF) << 8);
    return noErr;
}

// RGB needs no conversion and returns at once. For other modes the work is done on a copy, so
// color keeps its old bytes when ConvertColor fails.
bool ConvertRGBColorToMode(int16_t mode, uint8_t color[4]) {
    if (!color) return false;
    if (mode == plugInModeRGBColor) return true;
    int16_t comps[4] = {color[0], color[1], color[2], color[3]};
    if (!ConvertColor(comps, plugInModeRGBColor, mode)) return false;
    for (int i = 0; i < 4; ++i) color[i] = uint8_t(comps[i] & 0xFF);
    return true;
}
