// The About dialog, the manual and the web pages opened in the browser, and
// the main dialog's About, Help and cross-promotion buttons.
#pragma once

// The About dialog behind ShowAboutDlg (host/Interface.h): runs it modally
// (creating its controller when none exists) and returns its modal code;
// where no window can reach a user it prints the version instead.
int RunAboutDialog();
// Opens the HTML manual in the browser; F1 passes 777 and the Help button 0.
void ShowHelp(int topic);
// Opens a URL with the system's default application; text that is no valid
// URL opens nothing.
void ShowURL(const char* url);
// Opens the maker's update page in the browser; nothing without an update
// server.
void ShowGetUpdateURL();
// Gives the main dialog's About button its plain or new-version look, when
// the main dialog exists. Called after every update reply.
void HideShowNewVersion();

// The web pages of the About dialog and the cross-promotion button.
#define kKestrovaHomeURL "https://www.kestrova.invalid/"
#define kCrossPromotionURL "https://www.kestrova.invalid/quorvex/"
// The manual's file name in the help folder.
#define kManualFileName "TonquilManual.html"
