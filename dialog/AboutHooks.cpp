// The main dialog's About, Help and cross-promotion buttons.
#include "dialog/AboutHooks.h"


#include "dialog/About.h"
#include "dialog/ImgButton.h"
#include "dialog/MainDialog.h"
#include "settings/Paths.h"
#include "settings/update/Update.h"

// Routes the main dialog's button clicks to the update, About, help and web page functions.
// gUpdateFlags.NewVersion decides both what the About button does and which pictures it wears, so
// HideShowNewVersionHook has to run again after the flag changes, or picture and action no longer
// match.
void AboutPressedHook(dialogmainTNQ*) {
    if (gUpdateFlags.NewVersion != 0) {
        ShowGetUpdateURL();
        CHECKUPDATES();
    } else {
        RunAboutDialog();
    }
}

void HelpPressedHook(dialogmainTNQ*) { ShowHelp(0); }

void QXPressedHook(dialogmainTNQ*) { ShowURL(kCrossPromotionURL); }

void HideShowNewVersionHook(dialogmainTNQ* dialog) {
    if (!dialog || !dialog->iAboutBtn) return;
    if (gUpdateFlags.NewVersion != 0)
        dialog->iAboutBtn->SetImages(pluginBundle, "quorvex_passive_new", "quorvex_active_new", "quorvex_passive_new",
                                     nullptr);
    else
        dialog->iAboutBtn->SetImages(pluginBundle, "quorvex_passive", "quorvex_active", "quorvex_passive", nullptr);
    dialog->iAboutBtn->update();
}
